// The event texts, from events that the fake fires on its own threads into a session.
#include <gtest/gtest.h>

#include <functional>

#include "wpd_exports.h"

namespace tavimero::testing {

namespace {

using fakewpd::Value;
using fakewpd::Values;
using EventText = TetherTest;

const std::wstring cameraId = L"camera-events";

// Vendor events share the rest of the GUID and carry their code in the first field, so this is the
// only part that varies.
GUID vendorEvent(std::uint32_t first) {
    GUID id = WPD_EVENT_MTP_VENDOR_EXTENDED_EVENTS;
    id.Data1 = first;
    return id;
}

std::pair<PROPERTYKEY, Value> eventId(const GUID& id) { return {WPD_EVENT_PARAMETER_EVENT_ID, Value::guid(id)}; }

// A PropVariant collection of the fake (through the real CoCreateInstance), filled.
Value collection(const std::vector<Value>& elements) {
    // Needs a thread that has joined an apartment, which the test does before it builds any
    // parameters.
    IPortableDevicePropVariantCollection* made = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_PortableDevicePropVariantCollection, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IPortableDevicePropVariantCollection, reinterpret_cast<void**>(&made)),
              S_OK);
    for (const Value& element : elements) made->Add(&element.get());
    // The Value has to hold the object before the local reference is released below, or the
    // collection would be gone when the event is fired.
    Value held = Value::unknown(made);
    made->Release();
    return held;
}

// Events the library has no name for: they are "other".
constexpr GUID objectUpdated = {0x1445a759, 0x2e01, 0x485d, {0x9f, 0x27, 0xff, 0x07, 0xda, 0xe6, 0x97, 0xab}};
// An object that leaves the camera is not "removed": that text stands for the device itself.
constexpr GUID objectRemoved = {0xbe82ab88, 0xa52c, 0x4823, {0x96, 0xe5, 0xd0, 0x27, 0x26, 0x71, 0xfc, 0x38}};

// The two keys pin how a key is printed: hexadecimal in upper case, bytes padded to two digits (1,
// 2 gives 0102), and the property number in unsigned decimal up to 4294967295.
const PROPERTYKEY firstParameter = {{0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}}, 7};
const PROPERTYKEY secondParameter = {{0xABCDEF01, 0x2345, 0x6789, {0xAB, 0xCD, 0xEF, 0, 1, 2, 3, 4}}, 4294967295u};

// The parameters come from a function, so the COM objects of a case are created when its turn
// comes and the test holds none of them by the time it leaves the apartment.
struct EventCase {
    const char* name;
    std::function<Values()> parameters;
    std::u16string text;  // empty: nothing is queued
};

TEST_F(EventText, EveryFormFollowsTheEvent) {
    // Any success code will do, also S_FALSE for a thread that had joined before; both need the
    // CoUninitialize at the end.
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED) >= 0, true);
    // A vendor code is the upper half of the first GUID field, or the lower half when the upper is
    // zero: 0xC0010000, 0xC0011234 and 0x0000C001 all give 49153. Then come the values of the
    // first parameter that has some, or else a list of the keys, each with its property number and
    // VARTYPE. The event identifier is a parameter too, so the list starts with its own key and
    // 72, VT_CLSID.
    const std::vector<EventCase> cases = {
        {"added with an identifier",
         [] { return Values{eventId(WPD_EVENT_OBJECT_ADDED), {WPD_OBJECT_ID, Value::string(L"o\t1 \u00e9")}}; },
         u"added\to\t1 \u00e9"},
        {"added without an identifier", [] { return Values{eventId(WPD_EVENT_OBJECT_ADDED)}; }, u"added\t"},
        {"added with an identifier of another type",
         [] { return Values{eventId(WPD_EVENT_OBJECT_ADDED), {WPD_OBJECT_ID, Value::ui4(5)}}; }, u"added\t"},
        {"removed", [] { return Values{{WPD_OBJECT_ID, Value::string(L"x")}, eventId(WPD_EVENT_DEVICE_REMOVED)}; },
         u"removed"},
        {"vendor code in the upper half", [] { return Values{eventId(vendorEvent(0xC0010000))}; },
         u"vendor\t49153\tkeys {15AB1953-F817-4FEF-A921-5676E838F6E0}/3:72"},
        {"vendor code in the lower half", [] { return Values{eventId(vendorEvent(0x0000C001))}; },
         u"vendor\t49153\tkeys {15AB1953-F817-4FEF-A921-5676E838F6E0}/3:72"},
        {"vendor code in both halves", [] { return Values{eventId(vendorEvent(0xC0011234))}; },
         u"vendor\t49153\tkeys {15AB1953-F817-4FEF-A921-5676E838F6E0}/3:72"},
        {"vendor code 0", [] { return Values{eventId(vendorEvent(0))}; },
         u"vendor\t0\tkeys {15AB1953-F817-4FEF-A921-5676E838F6E0}/3:72"},
        {"collection of 5, -1 and a string",
         [] {
             // Numbers are printed unsigned, so -1 reads 4294967295. The string has no number but
             // keeps its place as 0.
             return Values{eventId(vendorEvent(0xC0020000)),
                           {firstParameter, collection({Value::ui4(5), Value::i4(-1), Value::string(L"s")})}};
         },
         u"vendor\t49154\t5\t4294967295\t0"},
        {"collection with a 16-bit value and an unreadable element",
         [] {
             // An element that cannot be read is left out rather than printed as 0, so three
             // elements give two numbers.
             return Values{eventId(vendorEvent(0xC0020000)),
                           {firstParameter, collection({Value::ui2(65535), Value::unreadable(), Value::ui4(9)})}};
         },
         u"vendor\t49154\t65535\t9"},
        {"key list when no parameter has values",
         [] {
             // A single number is no list of values: 12 does not appear, only its key with type
             // 19, VT_UI4, and the string's key with 31, VT_LPWSTR.
             return Values{eventId(vendorEvent(0xC0030000)), {firstParameter, Value::ui4(12)},
                           {secondParameter, Value::string(L"text")}};
         },
         u"vendor\t49155\tkeys {15AB1953-F817-4FEF-A921-5676E838F6E0}/3:72 {11111111-2222-3333-0102-030405060708}/7:19"
         u" {ABCDEF01-2345-6789-ABCD-EF0001020304}/4294967295:31"},
        {"an unreadable parameter is missing from the key list",
         [] { return Values{eventId(vendorEvent(0xC0030000)), {firstParameter, Value::unreadable()}}; },
         u"vendor\t49155\tkeys {15AB1953-F817-4FEF-A921-5676E838F6E0}/3:72"},
        {"empty collection, then a vector of 7 and 8",
         [] {
             // An empty collection does not end the search, so the numbers come from the next
             // parameter.
             return Values{eventId(vendorEvent(0xC0040000)), {firstParameter, collection({})},
                           {secondParameter, Value::ui4Vector({7, 8})}};
         },
         u"vendor\t49156\t7\t8"},
        {"only the first parameter with values counts",
         [] {
             // The search stops at the first parameter with values; 2 and 3 are not appended.
             return Values{eventId(vendorEvent(0xC0040000)), {firstParameter, Value::ui4Vector({1})},
                           {secondParameter, Value::ui4Vector({2, 3})}};
         },
         u"vendor\t49156\t1"},
        {"an empty vector gives no values",
         [] { return Values{eventId(vendorEvent(0xC0050000)), {firstParameter, Value::ui4Vector({})}}; },
         u"vendor\t49157\tkeys {15AB1953-F817-4FEF-A921-5676E838F6E0}/3:72 {11111111-2222-3333-0102-030405060708}/7:4115"},
        {"an object that is no collection",
         [] {
             // The parameter holds an interface pointer like a collection does, but the object
             // behind it is of another kind. The text falls back to the key list, with 13 for
             // VT_UNKNOWN.
             IPortableDeviceValues* values = nullptr;
             CoCreateInstance(CLSID_PortableDeviceValues, nullptr, CLSCTX_INPROC_SERVER, IID_IPortableDeviceValues,
                              reinterpret_cast<void**>(&values));
             Values parameters{eventId(vendorEvent(0xC0060000)), {firstParameter, Value::unknown(values)}};
             values->Release();
             return parameters;
         },
         u"vendor\t49158\tkeys {15AB1953-F817-4FEF-A921-5676E838F6E0}/3:72 {11111111-2222-3333-0102-030405060708}/7:13"},
        {"object updated", [] { return Values{eventId(objectUpdated)}; },
         u"other\t{1445A759-2E01-485D-9F27-FF07DAE697AB}"},
        {"object removed", [] { return Values{eventId(objectRemoved)}; },
         u"other\t{BE82AB88-A52C-4823-96E5-D0272671FC38}"},
        {"a near miss of the vendor family",
         [] {
             // Only the last byte departs from the family. All fields except the first must match,
             // otherwise the event is "other" and its full GUID is printed.
             GUID id = vendorEvent(0xC0010000);
             id.Data4[7] = 0x58;
             return Values{eventId(id)};
         },
         u"other\t{C0010000-5738-4FF2-8445-BE3126691058}"},
        {"no event identifier", [] { return Values{{WPD_OBJECT_ID, Value::string(L"o1")}}; }, u""},
        {"an event identifier of another type",
         [] { return Values{{WPD_EVENT_PARAMETER_EVENT_ID, Value::string(L"{A726DA95-E207-4B02-8D44-BEF2E86CBFFC}")}}; },
         u""},
    };

    fakewpd::addDevice(camera(cameraId));
    // One session serves all cases, so each must leave the queue empty or the next would read a
    // text that is not its own.
    const jlong handle = open(u"camera-events");
    ASSERT_NE(handle, 0);
    for (const EventCase& c : cases) {
        // The sink answers S_OK even for an event that queues nothing, such as one without an
        // identifier.
        EXPECT_EQ(fakewpd::fireEvents(cameraId, {c.parameters()}), std::vector<HRESULT>{S_OK}) << c.name;
        // Asks with a wait of 0, so the text has to be in the queue by the time fireEvents
        // returns.
        EXPECT_EQ(nextEvent(handle, 0), c.text.empty() ? std::nullopt : std::optional(c.text)) << c.name;
    }
    EXPECT_EQ(fakewpd::fireEvents(cameraId, {std::nullopt}), std::vector<HRESULT>{S_OK}) << "a null event";
    EXPECT_EQ(nextEvent(handle, 0), std::nullopt);
    // The session is closed while the thread is still in its apartment.
    close(handle);
    CoUninitialize();
}

}  // namespace

}  // namespace tavimero::testing
