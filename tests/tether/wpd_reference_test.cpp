// The WPD declarations that the library compiles against, held against the reference tables
// of ../shared/wpd-reference (gathered from independent public definitions): a wrong method
// order or identifier would pass against a fake written from the same mistake and crash on a
// real Windows. Covers the project's own declarations and the MinGW-w64 ones it uses.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "wpd_api.h"

namespace tavimero::testing {

namespace {

using Row = std::map<std::string, std::string>;

std::filesystem::path referenceFolder() {
    const char* configured = std::getenv("TAVIMERO_WPD_REFERENCE");
    return configured != nullptr ? std::filesystem::path(configured) : std::filesystem::path("../shared/wpd-reference");
}

// The rows of a tab-separated table, by column name; none when the table is not there.
std::vector<Row> table(const char* name) {
    std::ifstream in(referenceFolder() / name);
    std::vector<Row> rows;
    std::string line;
    if (!std::getline(in, line)) return rows;
    std::vector<std::string> columns;
    for (std::stringstream header(line); std::getline(header, line, '\t');) columns.push_back(line);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Row row;
        std::stringstream fields(line);
        std::string field;
        for (std::size_t i = 0; i < columns.size() && std::getline(fields, field, '\t'); ++i) row[columns[i]] = field;
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string text(const GUID& id) {
    wchar_t wide[39] = {};
    StringFromGUID2(id, wide, 39);
    return std::string(wide, wide + 38);
}

// A pointer to a virtual member function holds 1 + the slot's byte offset in the vtable
// (the Itanium C++ ABI, which GCC follows on this target too).
template <typename Member>
long slotOf(Member member) {
    static_assert(sizeof(Member) == 2 * sizeof(void*));
    std::uintptr_t raw = 0;
    std::memcpy(&raw, &member, sizeof raw);
    if ((raw & 1) == 0) return -1;  // not virtual
    return static_cast<long>((raw - 1) / sizeof(void*));
}

struct Method {
    std::string owner;  // the interface that declares it
    std::string method;
    long slot;
};

#define TAVIMERO_SLOT(I, M) Method{#I, #M, slotOf(&I::M)}

const std::vector<Method>& declaredMethods() {
    using QueryInterface = HRESULT (STDMETHODCALLTYPE IUnknown::*)(REFIID, void**);
    static const std::vector<Method> methods = {
        {"IUnknown", "QueryInterface", slotOf(static_cast<QueryInterface>(&IUnknown::QueryInterface))},
        TAVIMERO_SLOT(IUnknown, AddRef),
        TAVIMERO_SLOT(IUnknown, Release),
        // MinGW-w64's objidl.h
        TAVIMERO_SLOT(ISequentialStream, Read), TAVIMERO_SLOT(ISequentialStream, Write),
        TAVIMERO_SLOT(IStream, Seek), TAVIMERO_SLOT(IStream, SetSize), TAVIMERO_SLOT(IStream, CopyTo),
        TAVIMERO_SLOT(IStream, Commit), TAVIMERO_SLOT(IStream, Revert), TAVIMERO_SLOT(IStream, LockRegion),
        TAVIMERO_SLOT(IStream, UnlockRegion), TAVIMERO_SLOT(IStream, Stat), TAVIMERO_SLOT(IStream, Clone),
        // MinGW-w64's portabledevicetypes.h
        TAVIMERO_SLOT(IPortableDeviceValues, GetCount), TAVIMERO_SLOT(IPortableDeviceValues, GetAt),
        TAVIMERO_SLOT(IPortableDeviceValues, SetValue), TAVIMERO_SLOT(IPortableDeviceValues, GetValue),
        TAVIMERO_SLOT(IPortableDeviceValues, SetStringValue), TAVIMERO_SLOT(IPortableDeviceValues, GetStringValue),
        TAVIMERO_SLOT(IPortableDeviceValues, SetUnsignedIntegerValue),
        TAVIMERO_SLOT(IPortableDeviceValues, GetUnsignedIntegerValue),
        TAVIMERO_SLOT(IPortableDeviceValues, SetSignedIntegerValue),
        TAVIMERO_SLOT(IPortableDeviceValues, GetSignedIntegerValue),
        TAVIMERO_SLOT(IPortableDeviceValues, SetUnsignedLargeIntegerValue),
        TAVIMERO_SLOT(IPortableDeviceValues, GetUnsignedLargeIntegerValue),
        TAVIMERO_SLOT(IPortableDeviceValues, SetSignedLargeIntegerValue),
        TAVIMERO_SLOT(IPortableDeviceValues, GetSignedLargeIntegerValue),
        TAVIMERO_SLOT(IPortableDeviceValues, SetFloatValue), TAVIMERO_SLOT(IPortableDeviceValues, GetFloatValue),
        TAVIMERO_SLOT(IPortableDeviceValues, SetErrorValue), TAVIMERO_SLOT(IPortableDeviceValues, GetErrorValue),
        TAVIMERO_SLOT(IPortableDeviceValues, SetKeyValue), TAVIMERO_SLOT(IPortableDeviceValues, GetKeyValue),
        TAVIMERO_SLOT(IPortableDeviceValues, SetBoolValue), TAVIMERO_SLOT(IPortableDeviceValues, GetBoolValue),
        TAVIMERO_SLOT(IPortableDeviceValues, SetIUnknownValue), TAVIMERO_SLOT(IPortableDeviceValues, GetIUnknownValue),
        TAVIMERO_SLOT(IPortableDeviceValues, SetGuidValue), TAVIMERO_SLOT(IPortableDeviceValues, GetGuidValue),
        TAVIMERO_SLOT(IPortableDeviceValues, SetBufferValue), TAVIMERO_SLOT(IPortableDeviceValues, GetBufferValue),
        TAVIMERO_SLOT(IPortableDeviceValues, SetIPortableDeviceValuesValue),
        TAVIMERO_SLOT(IPortableDeviceValues, GetIPortableDeviceValuesValue),
        TAVIMERO_SLOT(IPortableDeviceValues, SetIPortableDevicePropVariantCollectionValue),
        TAVIMERO_SLOT(IPortableDeviceValues, GetIPortableDevicePropVariantCollectionValue),
        TAVIMERO_SLOT(IPortableDeviceValues, SetIPortableDeviceKeyCollectionValue),
        TAVIMERO_SLOT(IPortableDeviceValues, GetIPortableDeviceKeyCollectionValue),
        TAVIMERO_SLOT(IPortableDeviceValues, SetIPortableDeviceValuesCollectionValue),
        TAVIMERO_SLOT(IPortableDeviceValues, GetIPortableDeviceValuesCollectionValue),
        TAVIMERO_SLOT(IPortableDeviceValues, RemoveValue),
        TAVIMERO_SLOT(IPortableDeviceValues, CopyValuesFromPropertyStore),
        TAVIMERO_SLOT(IPortableDeviceValues, CopyValuesToPropertyStore), TAVIMERO_SLOT(IPortableDeviceValues, Clear),
        TAVIMERO_SLOT(IPortableDeviceKeyCollection, GetCount), TAVIMERO_SLOT(IPortableDeviceKeyCollection, GetAt),
        TAVIMERO_SLOT(IPortableDeviceKeyCollection, Add), TAVIMERO_SLOT(IPortableDeviceKeyCollection, Clear),
        TAVIMERO_SLOT(IPortableDeviceKeyCollection, RemoveAt),
        TAVIMERO_SLOT(IPortableDevicePropVariantCollection, GetCount),
        TAVIMERO_SLOT(IPortableDevicePropVariantCollection, GetAt),
        TAVIMERO_SLOT(IPortableDevicePropVariantCollection, Add),
        TAVIMERO_SLOT(IPortableDevicePropVariantCollection, GetType),
        TAVIMERO_SLOT(IPortableDevicePropVariantCollection, ChangeType),
        TAVIMERO_SLOT(IPortableDevicePropVariantCollection, Clear),
        TAVIMERO_SLOT(IPortableDevicePropVariantCollection, RemoveAt),
        // The project's own (wpd_api.h)
        TAVIMERO_SLOT(IPortableDeviceEventCallback, OnEvent),
        TAVIMERO_SLOT(IPortableDeviceManager, GetDevices), TAVIMERO_SLOT(IPortableDeviceManager, RefreshDeviceList),
        TAVIMERO_SLOT(IPortableDeviceManager, GetDeviceFriendlyName),
        TAVIMERO_SLOT(IPortableDeviceManager, GetDeviceDescription),
        TAVIMERO_SLOT(IPortableDeviceManager, GetDeviceManufacturer),
        TAVIMERO_SLOT(IPortableDeviceManager, GetDeviceProperty),
        TAVIMERO_SLOT(IPortableDeviceManager, GetPrivateDevices),
        TAVIMERO_SLOT(IPortableDevice, Open), TAVIMERO_SLOT(IPortableDevice, SendCommand),
        TAVIMERO_SLOT(IPortableDevice, Content), TAVIMERO_SLOT(IPortableDevice, Capabilities),
        TAVIMERO_SLOT(IPortableDevice, Cancel), TAVIMERO_SLOT(IPortableDevice, Close),
        TAVIMERO_SLOT(IPortableDevice, Advise), TAVIMERO_SLOT(IPortableDevice, Unadvise),
        TAVIMERO_SLOT(IPortableDevice, GetPnPDeviceID),
        TAVIMERO_SLOT(IPortableDeviceContent, EnumObjects), TAVIMERO_SLOT(IPortableDeviceContent, Properties),
        TAVIMERO_SLOT(IPortableDeviceContent, Transfer),
        TAVIMERO_SLOT(IPortableDeviceContent, CreateObjectWithPropertiesOnly),
        TAVIMERO_SLOT(IPortableDeviceContent, CreateObjectWithPropertiesAndData),
        TAVIMERO_SLOT(IPortableDeviceContent, Delete),
        TAVIMERO_SLOT(IPortableDeviceContent, GetObjectIDsFromPersistentUniqueIDs),
        TAVIMERO_SLOT(IPortableDeviceContent, Cancel), TAVIMERO_SLOT(IPortableDeviceContent, Move),
        TAVIMERO_SLOT(IPortableDeviceContent, Copy),
        TAVIMERO_SLOT(IPortableDeviceProperties, GetSupportedProperties),
        TAVIMERO_SLOT(IPortableDeviceProperties, GetPropertyAttributes),
        TAVIMERO_SLOT(IPortableDeviceProperties, GetValues), TAVIMERO_SLOT(IPortableDeviceProperties, SetValues),
        TAVIMERO_SLOT(IPortableDeviceProperties, Delete), TAVIMERO_SLOT(IPortableDeviceProperties, Cancel),
        TAVIMERO_SLOT(IPortableDeviceResources, GetSupportedResources),
        TAVIMERO_SLOT(IPortableDeviceResources, GetResourceAttributes),
        TAVIMERO_SLOT(IPortableDeviceResources, GetStream), TAVIMERO_SLOT(IPortableDeviceResources, Delete),
        TAVIMERO_SLOT(IPortableDeviceResources, Cancel), TAVIMERO_SLOT(IPortableDeviceResources, CreateResource),
    };
    return methods;
}

struct Identifier {
    std::string name;
    GUID value;
};

#define TAVIMERO_ID(name) Identifier{#name, name}
#define TAVIMERO_UUIDOF(I) Identifier{"IID_" #I, __uuidof(I)}

const std::vector<Identifier>& declaredIdentifiers() {
    static const std::vector<Identifier> ids = {
        TAVIMERO_ID(CLSID_PortableDeviceValues),  // MinGW-w64's libportabledeviceguids
        TAVIMERO_ID(IID_IPortableDeviceValues),
        TAVIMERO_ID(IID_IPortableDeviceKeyCollection),
        TAVIMERO_ID(IID_IPortableDevicePropVariantCollection),
        TAVIMERO_ID(CLSID_PortableDeviceManager),
        TAVIMERO_ID(CLSID_PortableDeviceFTM),
        TAVIMERO_ID(CLSID_PortableDeviceKeyCollection),
        TAVIMERO_ID(CLSID_PortableDevicePropVariantCollection),
        TAVIMERO_ID(IID_IPortableDeviceManager),
        TAVIMERO_ID(IID_IPortableDevice),
        TAVIMERO_ID(IID_IPortableDeviceContent),
        TAVIMERO_ID(IID_IPortableDeviceProperties),
        TAVIMERO_ID(IID_IPortableDeviceResources),
        TAVIMERO_ID(IID_IPortableDeviceEventCallback),
        // What __uuidof, and with it ComPtr, finds for each interface.
        TAVIMERO_UUIDOF(IPortableDeviceValues),
        TAVIMERO_UUIDOF(IPortableDeviceKeyCollection),
        TAVIMERO_UUIDOF(IPortableDevicePropVariantCollection),
        TAVIMERO_UUIDOF(IPortableDeviceManager),
        TAVIMERO_UUIDOF(IPortableDevice),
        TAVIMERO_UUIDOF(IPortableDeviceContent),
        TAVIMERO_UUIDOF(IPortableDeviceProperties),
        TAVIMERO_UUIDOF(IPortableDeviceResources),
        TAVIMERO_UUIDOF(IPortableDeviceEventCallback),
        TAVIMERO_ID(WPD_EVENT_OBJECT_ADDED),
        TAVIMERO_ID(WPD_EVENT_DEVICE_REMOVED),
        TAVIMERO_ID(WPD_EVENT_MTP_VENDOR_EXTENDED_EVENTS),
        TAVIMERO_ID(WPD_CATEGORY_MTP_EXT_VENDOR_OPERATIONS),
    };
    return ids;
}

struct Key {
    std::string name;
    PROPERTYKEY value;
};

#define TAVIMERO_KEY(name) Key{#name, name}

const std::vector<Key>& declaredKeys() {
    static const std::vector<Key> keys = {
        TAVIMERO_KEY(WPD_CLIENT_NAME), TAVIMERO_KEY(WPD_CLIENT_MAJOR_VERSION), TAVIMERO_KEY(WPD_CLIENT_MINOR_VERSION),
        TAVIMERO_KEY(WPD_CLIENT_REVISION), TAVIMERO_KEY(WPD_CLIENT_SECURITY_QUALITY_OF_SERVICE),
        TAVIMERO_KEY(WPD_CLIENT_DESIRED_ACCESS), TAVIMERO_KEY(WPD_DEVICE_PROTOCOL),
        TAVIMERO_KEY(WPD_DEVICE_MANUFACTURER), TAVIMERO_KEY(WPD_DEVICE_MODEL), TAVIMERO_KEY(WPD_DEVICE_FRIENDLY_NAME),
        TAVIMERO_KEY(WPD_DEVICE_TYPE), TAVIMERO_KEY(WPD_EVENT_PARAMETER_EVENT_ID),
        TAVIMERO_KEY(WPD_PROPERTY_COMMON_COMMAND_CATEGORY), TAVIMERO_KEY(WPD_PROPERTY_COMMON_COMMAND_ID),
        TAVIMERO_KEY(WPD_PROPERTY_COMMON_HRESULT), TAVIMERO_KEY(WPD_RESOURCE_DEFAULT), TAVIMERO_KEY(WPD_OBJECT_ID),
        TAVIMERO_KEY(WPD_OBJECT_NAME), TAVIMERO_KEY(WPD_OBJECT_SIZE), TAVIMERO_KEY(WPD_OBJECT_ORIGINAL_FILE_NAME),
        TAVIMERO_KEY(WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITHOUT_DATA_PHASE),
        TAVIMERO_KEY(WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_READ),
        TAVIMERO_KEY(WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_WRITE),
        TAVIMERO_KEY(WPD_COMMAND_MTP_EXT_READ_DATA), TAVIMERO_KEY(WPD_COMMAND_MTP_EXT_WRITE_DATA),
        TAVIMERO_KEY(WPD_COMMAND_MTP_EXT_END_DATA_TRANSFER), TAVIMERO_KEY(WPD_PROPERTY_MTP_EXT_OPERATION_CODE),
        TAVIMERO_KEY(WPD_PROPERTY_MTP_EXT_OPERATION_PARAMS), TAVIMERO_KEY(WPD_PROPERTY_MTP_EXT_RESPONSE_CODE),
        TAVIMERO_KEY(WPD_PROPERTY_MTP_EXT_RESPONSE_PARAMS), TAVIMERO_KEY(WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT),
        TAVIMERO_KEY(WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE),
        TAVIMERO_KEY(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_READ),
        TAVIMERO_KEY(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_READ),
        TAVIMERO_KEY(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_WRITE),
        TAVIMERO_KEY(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_WRITTEN),
        TAVIMERO_KEY(WPD_PROPERTY_MTP_EXT_TRANSFER_DATA),
        TAVIMERO_KEY(WPD_PROPERTY_MTP_EXT_OPTIMAL_TRANSFER_BUFFER_SIZE),
    };
    return keys;
}

class WpdReference : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(referenceFolder() / "interfaces.tsv"))
            GTEST_SKIP() << "no reference tables at " << referenceFolder().string();
    }
};

TEST_F(WpdReference, EveryMethodSitsInItsSlot) {
    std::map<std::pair<std::string, std::string>, long> reference;
    for (Row& row : table("interfaces.tsv")) reference[{row["interface"], row["method"]}] = std::stol(row["slot"]);
    std::set<std::string> interfaces;
    std::set<std::pair<std::string, std::string>> declared;
    for (const Method& m : declaredMethods()) {
        interfaces.insert(m.owner);
        declared.insert({m.owner, m.method});
        const auto found = reference.find({m.owner, m.method});
        ASSERT_NE(found, reference.end()) << m.owner << "::" << m.method << " is not in the tables";
        EXPECT_EQ(m.slot, found->second) << m.owner << "::" << m.method;
    }
    // A method left out of a declaration would move every later one.
    for (const auto& [name, slot] : reference)
        if (interfaces.contains(name.first)) {
            EXPECT_TRUE(declared.contains(name)) << name.first << "::" << name.second << " (slot " << slot
                                                 << ") is not checked";
        }
}

TEST_F(WpdReference, EveryIdentifierHasItsValue) {
    std::map<std::string, std::string> reference;
    for (Row& row : table("guids.tsv")) reference[row["name"]] = row["value"];
    for (Row& row : table("interfaces.tsv")) reference["IID_" + row["interface"]] = row["iid"];
    std::set<std::string> checked;
    for (const Identifier& id : declaredIdentifiers()) {
        checked.insert(id.name);
        ASSERT_TRUE(reference.contains(id.name)) << id.name << " is not in the tables";
        EXPECT_EQ(text(id.value), reference[id.name]) << id.name;
    }
    for (Row& row : table("guids.tsv"))
        // The property set's identifier is the object keys' format identifier, checked with them;
        // the updated and removed events are "other" events and have no declaration.
        if (row["used"] == "yes" && row["kind"] != "property-set-fmtid" && row["name"] != "WPD_EVENT_OBJECT_REMOVED" &&
            row["name"] != "WPD_EVENT_OBJECT_UPDATED") {
            EXPECT_TRUE(checked.contains(row["name"])) << row["name"] << " is used but not declared";
        }
}

TEST_F(WpdReference, EveryPropertyKeyHasItsFormatAndProperty) {
    std::map<std::string, Row> reference;
    for (Row& row : table("keys.tsv")) reference[row["name"]] = row;
    std::set<std::string> checked;
    for (const Key& key : declaredKeys()) {
        checked.insert(key.name);
        ASSERT_TRUE(reference.contains(key.name)) << key.name << " is not in the tables";
        EXPECT_EQ(text(key.value.fmtid), reference[key.name]["fmtid"]) << key.name;
        EXPECT_EQ(std::to_string(key.value.pid), reference[key.name]["pid"]) << key.name;
    }
    for (const auto& [name, row] : reference)
        if (row.at("used") == "yes") { EXPECT_TRUE(checked.contains(name)) << name << " is used but not declared"; }
}

TEST_F(WpdReference, ConstantsAndLayoutsAgree) {
    std::map<std::string, std::string> hresults;
    for (Row& row : table("hresults.tsv")) hresults[row["name"]] = row["value"];
    const std::pair<const char*, HRESULT> codes[] = {
        {"S_OK", S_OK},
        {"S_FALSE", S_FALSE},
        {"E_NOINTERFACE", E_NOINTERFACE},
        {"E_POINTER", E_POINTER},
        {"E_ACCESSDENIED", E_ACCESSDENIED},
        {"E_OUTOFMEMORY", E_OUTOFMEMORY},
        {"E_INVALIDARG", E_INVALIDARG},
        {"E_HANDLE", E_HANDLE},
        {"E_FAIL", E_FAIL},
        {"E_UNEXPECTED", E_UNEXPECTED},
        {"HRESULT_FROM_WIN32(ERROR_NOT_FOUND)", HRESULT_FROM_WIN32(ERROR_NOT_FOUND)},
        {"HRESULT_FROM_WIN32(ERROR_CANCELLED)", HRESULT_FROM_WIN32(ERROR_CANCELLED)},
    };
    for (const auto& [name, value] : codes) {
        char hex[11];
        std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(value));
        EXPECT_EQ(hresults[name], hex) << name;
    }

    std::map<std::string, std::string> constants;
    for (Row& row : table("consts.tsv")) constants[row["name"]] = row["decimal"];
    const std::pair<const char*, unsigned long> numbers[] = {
        {"CLSCTX_INPROC_SERVER", CLSCTX_INPROC_SERVER},
        {"COINIT_MULTITHREADED", COINIT_MULTITHREADED},
        {"STGM_READ", STGM_READ},
        {"GENERIC_READ", GENERIC_READ},
        {"SECURITY_IMPERSONATION", SECURITY_IMPERSONATION},
        {"VT_I4", VT_I4},
        {"VT_ERROR", VT_ERROR},
        {"VT_UNKNOWN", VT_UNKNOWN},
        {"VT_UI1", VT_UI1},
        {"VT_UI2", VT_UI2},
        {"VT_UI4", VT_UI4},
        {"VT_UI8", VT_UI8},
        {"VT_LPWSTR", VT_LPWSTR},
        {"VT_CLSID", VT_CLSID},
        {"VT_VECTOR", VT_VECTOR},
        {"sizeof(PROPERTYKEY)", sizeof(PROPERTYKEY)},
        {"offsetof(PROPERTYKEY, pid)", offsetof(PROPERTYKEY, pid)},
        {"sizeof(PROPVARIANT) x64", sizeof(PROPVARIANT)},
    };
    for (const auto& [name, value] : numbers) EXPECT_EQ(constants[name], std::to_string(value)) << name;
    EXPECT_STREQ(WPD_DEVICE_OBJECT_ID, L"DEVICE");
}

}  // namespace

}  // namespace tavimero::testing
