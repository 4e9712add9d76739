// Built with tests/tether/partial_sdk on the include path, where the SDK's
// PortableDeviceApi.h is found and its other WPD headers are not: the declarations must
// still be this project's own, complete ones.
#include "wpd_api.h"

static_assert(sizeof(IPortableDevice*) == sizeof(void*));
const IID& partialSdkDeviceInterface = IID_IPortableDevice;
