// WindowsNative.keepAwake: keeps the machine from sleeping while photos are exported, with
// one power request for the whole process (the display may still turn off).
#include <jni.h>
#include <windows.h>

#include "guarded.h"
#include "keep_awake_switch.h"

namespace tavimero {

namespace {

// The reason that the system shows for the request (powercfg /requests).
wchar_t reasonText[] = L"Tavimero Photo: exporting photos";

struct PowerRequest {
    HANDLE handle;  // the invalid handle value when it could not be made; never made again
    KeepAwakeSwitch keepAwake;
};

HANDLE createPowerRequest() {
    REASON_CONTEXT reason{};
    reason.Version = POWER_REQUEST_CONTEXT_VERSION;
    reason.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
    reason.Reason.SimpleReasonString = reasonText;
    return PowerCreateRequest(&reason);
}

// Made on the first call, once even when threads race to it; kept until the process ends.
PowerRequest& powerRequest() {
    static PowerRequest request{createPowerRequest(), {}};
    return request;
}

jboolean keepAwake(jboolean on) {
    PowerRequest& request = powerRequest();
    if (request.handle == INVALID_HANDLE_VALUE) return JNI_FALSE;
    const bool reached = request.keepAwake.request(on == JNI_TRUE, [&](bool wanted) {
        return (wanted ? PowerSetRequest(request.handle, PowerRequestSystemRequired)
                       : PowerClearRequest(request.handle, PowerRequestSystemRequired)) != FALSE;
    });
    return reached ? JNI_TRUE : JNI_FALSE;
}

}  // namespace

}  // namespace tavimero

extern "C" JNIEXPORT jboolean JNICALL Java_orvanel_tavimero_photo_platform_WindowsNative_keepAwake(JNIEnv*, jclass,
                                                                                                   jboolean on) {
    return tavimero::guarded<jboolean>(JNI_FALSE, [&] { return tavimero::keepAwake(on); });
}
