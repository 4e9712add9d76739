// Property keys, event identifiers and the command category of WPD and of its MTP
// extension, by their SDK names; for compilers without the SDK's headers (see wpd_api.h).
#pragma once

namespace tavimero::wpd_key {

// A property key from the format identifier's fields and the property identifier.
constexpr PROPERTYKEY key(unsigned long data1, unsigned short data2, unsigned short data3,
                          const unsigned char (&data4)[8], DWORD pid) {
    return {{data1, data2, data3, {data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]}},
            pid};
}

inline constexpr unsigned char clientInfoTail[8] = {0x9f, 0x42, 0x40, 0x66, 0x4e, 0x70, 0xf8, 0x59};
inline constexpr unsigned char deviceTail[8] = {0x9e, 0x2b, 0x73, 0x6d, 0xc0, 0xc9, 0x2f, 0xdc};
inline constexpr unsigned char eventTail[8] = {0xa9, 0x21, 0x56, 0x76, 0xe8, 0x38, 0xf6, 0xe0};
inline constexpr unsigned char commonTail[8] = {0xb5, 0xbd, 0x5d, 0xf2, 0x88, 0x35, 0x65, 0x8a};
inline constexpr unsigned char objectTail[8] = {0xaf, 0xfc, 0xda, 0x8b, 0x60, 0xee, 0x4a, 0x3c};
inline constexpr unsigned char resourceTail[8] = {0xb5, 0x3f, 0xf1, 0xa0, 0x6a, 0xe8, 0x78, 0x42};
inline constexpr unsigned char mtpTail[8] = {0xa3, 0x57, 0x77, 0x1e, 0x08, 0x19, 0xfc, 0x56};

constexpr PROPERTYKEY clientInfo(DWORD pid) { return key(0x204d9f0c, 0x2292, 0x4080, clientInfoTail, pid); }
constexpr PROPERTYKEY device(DWORD pid) { return key(0x26d4979a, 0xe643, 0x4626, deviceTail, pid); }
constexpr PROPERTYKEY common(DWORD pid) { return key(0xf0422a9c, 0x5dc8, 0x4440, commonTail, pid); }
constexpr PROPERTYKEY object(DWORD pid) { return key(0xef6b490d, 0x5cd8, 0x437a, objectTail, pid); }
constexpr PROPERTYKEY mtp(DWORD pid) { return key(0x4d545058, 0x1a2e, 0x4106, mtpTail, pid); }

}  // namespace tavimero::wpd_key

inline constexpr PROPERTYKEY WPD_CLIENT_NAME = tavimero::wpd_key::clientInfo(2);
inline constexpr PROPERTYKEY WPD_CLIENT_MAJOR_VERSION = tavimero::wpd_key::clientInfo(3);
inline constexpr PROPERTYKEY WPD_CLIENT_MINOR_VERSION = tavimero::wpd_key::clientInfo(4);
inline constexpr PROPERTYKEY WPD_CLIENT_REVISION = tavimero::wpd_key::clientInfo(5);
inline constexpr PROPERTYKEY WPD_CLIENT_SECURITY_QUALITY_OF_SERVICE = tavimero::wpd_key::clientInfo(8);
inline constexpr PROPERTYKEY WPD_CLIENT_DESIRED_ACCESS = tavimero::wpd_key::clientInfo(9);

inline constexpr PROPERTYKEY WPD_DEVICE_PROTOCOL = tavimero::wpd_key::device(6);
inline constexpr PROPERTYKEY WPD_DEVICE_MANUFACTURER = tavimero::wpd_key::device(7);
inline constexpr PROPERTYKEY WPD_DEVICE_MODEL = tavimero::wpd_key::device(8);
inline constexpr PROPERTYKEY WPD_DEVICE_FRIENDLY_NAME = tavimero::wpd_key::device(12);
inline constexpr PROPERTYKEY WPD_DEVICE_TYPE = tavimero::wpd_key::device(15);

inline constexpr PROPERTYKEY WPD_EVENT_PARAMETER_EVENT_ID =
    tavimero::wpd_key::key(0x15ab1953, 0xf817, 0x4fef, tavimero::wpd_key::eventTail, 3);

inline constexpr PROPERTYKEY WPD_PROPERTY_COMMON_COMMAND_CATEGORY = tavimero::wpd_key::common(1001);
inline constexpr PROPERTYKEY WPD_PROPERTY_COMMON_COMMAND_ID = tavimero::wpd_key::common(1002);
inline constexpr PROPERTYKEY WPD_PROPERTY_COMMON_HRESULT = tavimero::wpd_key::common(1003);

inline constexpr PROPERTYKEY WPD_OBJECT_ID = tavimero::wpd_key::object(2);
inline constexpr PROPERTYKEY WPD_OBJECT_NAME = tavimero::wpd_key::object(4);
inline constexpr PROPERTYKEY WPD_OBJECT_SIZE = tavimero::wpd_key::object(11);
inline constexpr PROPERTYKEY WPD_OBJECT_ORIGINAL_FILE_NAME = tavimero::wpd_key::object(12);

inline constexpr PROPERTYKEY WPD_RESOURCE_DEFAULT =
    tavimero::wpd_key::key(0xe81e79be, 0x34f0, 0x41bf, tavimero::wpd_key::resourceTail, 0);

inline constexpr PROPERTYKEY WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITHOUT_DATA_PHASE = tavimero::wpd_key::mtp(12);
inline constexpr PROPERTYKEY WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_READ = tavimero::wpd_key::mtp(13);
inline constexpr PROPERTYKEY WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_WRITE = tavimero::wpd_key::mtp(14);
inline constexpr PROPERTYKEY WPD_COMMAND_MTP_EXT_READ_DATA = tavimero::wpd_key::mtp(15);
inline constexpr PROPERTYKEY WPD_COMMAND_MTP_EXT_WRITE_DATA = tavimero::wpd_key::mtp(16);
inline constexpr PROPERTYKEY WPD_COMMAND_MTP_EXT_END_DATA_TRANSFER = tavimero::wpd_key::mtp(17);
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_OPERATION_CODE = tavimero::wpd_key::mtp(1001);
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_OPERATION_PARAMS = tavimero::wpd_key::mtp(1002);
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_RESPONSE_CODE = tavimero::wpd_key::mtp(1003);
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_RESPONSE_PARAMS = tavimero::wpd_key::mtp(1004);
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT = tavimero::wpd_key::mtp(1006);
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE = tavimero::wpd_key::mtp(1007);
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_READ = tavimero::wpd_key::mtp(1008);
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_READ = tavimero::wpd_key::mtp(1009);
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_WRITE = tavimero::wpd_key::mtp(1010);
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_WRITTEN = tavimero::wpd_key::mtp(1011);
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_TRANSFER_DATA = tavimero::wpd_key::mtp(1012);
inline constexpr PROPERTYKEY WPD_PROPERTY_MTP_EXT_OPTIMAL_TRANSFER_BUFFER_SIZE = tavimero::wpd_key::mtp(1013);

inline constexpr GUID WPD_EVENT_OBJECT_ADDED = {
    0xa726da95, 0xe207, 0x4b02, {0x8d, 0x44, 0xbe, 0xf2, 0xe8, 0x6c, 0xbf, 0xfc}};
inline constexpr GUID WPD_EVENT_DEVICE_REMOVED = {
    0xe4cbca1b, 0x6918, 0x48b9, {0x85, 0xee, 0x02, 0xbe, 0x7c, 0x85, 0x0a, 0xf9}};
// The family's members differ in the first field only (the MTP event code).
inline constexpr GUID WPD_EVENT_MTP_VENDOR_EXTENDED_EVENTS = {
    0x00000000, 0x5738, 0x4ff2, {0x84, 0x45, 0xbe, 0x31, 0x26, 0x69, 0x10, 0x59}};
inline constexpr GUID WPD_CATEGORY_MTP_EXT_VENDOR_OPERATIONS = {
    0x4d545058, 0x1a2e, 0x4106, {0xa3, 0x57, 0x77, 0x1e, 0x08, 0x19, 0xfc, 0x56}};

inline constexpr wchar_t WPD_DEVICE_OBJECT_ID[] = L"DEVICE";
