// A toolchain's lone WPD header, without the others of the SDK: the tethering declarations
// must not take the SDK's way through it.
#error "wpd_api.h took the SDK's headers although some of them are missing"
