// The device's side of the MTP extension commands that SendCommand carries.
#pragma once

#include <mutex>
#include <string>

#include "fake_com.h"

namespace tavimero::fakewpd {

// The state of one connection's data phase: how much of the device's data has gone out.
struct MtpConversation {
    std::mutex mutex;
    std::size_t sent = 0;
    std::size_t reads = 0;
};

// Answers one command of the conversation after the device's script, recording what was sent.
HRESULT answerCommand(const std::wstring& deviceId, MtpConversation& conversation, DWORD flags,
                      IPortableDeviceValues* parameters, IPortableDeviceValues** results);

}  // namespace tavimero::fakewpd
