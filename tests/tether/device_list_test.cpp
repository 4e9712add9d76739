// Wpd.deviceIds and Wpd.describe against the fake's devices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "wpd_exports.h"

namespace tavimero::testing {

namespace {

using fakewpd::Value;
using DeviceList = TetherTest;

// Keeps three outcomes apart: an empty optional when the export returned null, an empty vector
// when there are no devices, and an empty element where the array itself holds null.
std::optional<std::vector<std::optional<std::u16string>>> deviceIds(FakeJvm& jvm) {
    const jobjectArray ids = wpd().deviceIds(jvm.env(), nullptr);
    if (ids == nullptr) return std::nullopt;
    EXPECT_EQ(jvm.className(ids), "[Ljava/lang/String;");
    std::vector<std::optional<std::u16string>> texts;
    const std::vector<jobject> elements = *jvm.elements(ids);
    for (const jobject id : elements) texts.push_back(id == nullptr ? std::nullopt : jvm.text(id));
    return texts;
}

std::optional<std::u16string> describe(FakeJvm& jvm, const std::u16string& id) {
    const jstring text = wpd().describe(jvm.env(), nullptr, jvm.string(id));
    return text == nullptr ? std::nullopt : jvm.text(text);
}

long count(const std::vector<std::string>& calls, const std::string& call) {
    return static_cast<long>(std::count(calls.begin(), calls.end(), call));
}

// GetDevices is first asked for the number of devices. When that is zero there is nothing to
// fetch, so the second call must not happen.
TEST_F(DeviceList, NoDevicesGiveAnEmptyArrayAfterOneCount) {
    EXPECT_EQ(deviceIds(jvm), std::vector<std::optional<std::u16string>>{});
    EXPECT_EQ(fakewpd::calls(), (std::vector<std::string>{"RefreshDeviceList", "GetDevices"}));
}

// The accented letter in the second identifier shows that text outside ASCII reaches Java
// unchanged.
TEST_F(DeviceList, IdentifiersInTheManagersOrder) {
    for (const wchar_t* id : {L"\\\\?\\usb#vid_04b0&pid_0441#1", L"\\\\?\\usb#vid_054c&pid_0994#\u00e9"})
        fakewpd::addDevice(camera(id));
    EXPECT_EQ(deviceIds(jvm), (std::vector<std::optional<std::u16string>>{u"\\\\?\\usb#vid_04b0&pid_0441#1",
                                                                           u"\\\\?\\usb#vid_054c&pid_0994#\u00e9"}));
    // One call for the count and one that fills in the identifiers.
    EXPECT_EQ(count(fakewpd::calls(), "GetDevices"), 2);
}

// The number in each case is how many calls of the step succeed before one fails. GetDevices with
// 0 fails while counting, with 1 while fetching the identifiers, and both must give the same error
// text: the step and its HRESULT in hexadecimal.
TEST_F(DeviceList, FailuresOfTheManagerAndOfEitherCount) {
    fakewpd::addDevice(camera(L"one"));
    struct Case {
        const char* step;
        unsigned after;
        const char16_t* error;
    };
    const Case cases[] = {{"create:Manager", 0, u"PortableDeviceManager (0x80040154)"},
                          {"GetDevices", 0, u"GetDevices (0x80040154)"},
                          {"GetDevices", 1, u"GetDevices (0x80040154)"}};
    for (const Case& c : cases) {
        fakewpd::failStep(c.step, REGDB_E_CLASSNOTREG, c.after);
        EXPECT_EQ(deviceIds(jvm), std::nullopt) << c.step << c.after;
        EXPECT_EQ(lastError(), c.error) << c.step << c.after;
    }
}

// The identifiers that the manager handed out are freed also when the JVM cannot take them.
TEST_F(DeviceList, ArrayRefusedByTheJvmGivesNullAndFreesTheIdentifiers) {
    fakewpd::addDevice(camera(L"one"));
    fakewpd::addDevice(camera(L"two"));
    jvm.failNextCreation();
    EXPECT_EQ(wpd().deviceIds(jvm.env(), nullptr), nullptr);
    // The exception raised by the JVM stays pending for the Java caller, and the export returns
    // null without replacing it.
    EXPECT_EQ(jvm.pendingException(), "java/lang/OutOfMemoryError");
    jvm.clearException();
}

// A description has five fields, the type first and the friendly name last. A field that is
// missing, empty or of another type becomes empty text, and the type becomes 0, so the first four
// tabs are there in each case. A tab inside the friendly name is not escaped: the reader has to
// split at the first four tabs only. The largest type shows that the number is printed unsigned,
// not as -1.
TEST_F(DeviceList, DescriptionForms) {
    struct Case {
        const char* name;
        fakewpd::Values properties;
        std::u16string description;
    };
    const Case cases[] = {
        {"all fields", camera(L"d").properties, u"1\tMTP: 1.00\tOrvanel\tT-1\tStudio camera"},
        {"none", {}, u"0\t\t\t\t"},
        {"a tab in the name, a large type",
         {{WPD_DEVICE_TYPE, Value::ui4(4294967295u)}, {WPD_DEVICE_FRIENDLY_NAME, Value::string(L"Left\tRight")}},
         u"4294967295\t\t\t\tLeft\tRight"},
        {"values of other types",
         {{WPD_DEVICE_TYPE, Value::string(L"1")}, {WPD_DEVICE_MODEL, Value::ui4(7)},
          {WPD_DEVICE_MANUFACTURER, Value::string(L"")}},
         u"0\t\t\t\t"},
    };
    for (const Case& c : cases) {
        // Each case reuses the identifier d and counts calls from zero, so the devices and the
        // call log of the case before must be gone.
        fakewpd::reset();
        fakewpd::FakeDevice device;
        device.id = L"d";
        device.properties = c.properties;
        fakewpd::addDevice(device);
        EXPECT_EQ(describe(jvm, u"d"), c.description) << c.name;
        const std::vector<std::string> calls = fakewpd::calls();
        EXPECT_EQ(count(calls, "Close"), 1) << c.name;
        // The release of the device is the last thing logged, so nothing touches the connection
        // after it was closed.
        EXPECT_EQ(calls.back(), "~Device") << c.name;
    }
}

TEST_F(DeviceList, DescribeOpensReadOnlyDevicesAndFailsAsOpenWould) {
    auto device = camera(L"read-only");
    device.readOnly = true;
    fakewpd::addDevice(device);
    EXPECT_EQ(describe(jvm, u"read-only"), u"1\tMTP: 1.00\tOrvanel\tT-1\tStudio camera");
    // Checked before the next describe, so that both sets of client information belong to the
    // read-only device: one description of it takes two attempts at opening.
    EXPECT_EQ(fakewpd::clientInformation().size(), 2u);
    // This identifier was never added, and the code is the HRESULT form of the Windows error for a
    // device that is not connected.
    EXPECT_EQ(describe(jvm, u"unplugged"), std::nullopt);
    EXPECT_EQ(lastError(), u"Open (0x8007048F)");
    // A null identifier is reported under the name of the export with E_POINTER, not as a failed
    // Open.
    EXPECT_EQ(wpd().describe(jvm.env(), nullptr, nullptr), nullptr);
    EXPECT_EQ(lastError(), u"describe (0x80004003)");
}

// Whichever of the four steps fails, the caller reads the same message, which names the outcome
// and not the step.
TEST_F(DeviceList, PropertiesThatCannotBeHadGiveNoDeviceProperties) {
    fakewpd::addDevice(camera(L"d"));
    for (const char* step : {"Content", "Properties", "create:Keys", "GetValues"}) {
        fakewpd::failStep(step, E_FAIL);
        EXPECT_EQ(describe(jvm, u"d"), std::nullopt) << step;
        EXPECT_EQ(lastError(), u"no device properties") << step;
        const std::vector<std::string> calls = fakewpd::calls();
        // Only the tail is compared, since the calls before it depend on how far the description
        // came.
        EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()), (std::vector<std::string>{"Close", "~Device"}))
            << "the connection is closed after a failure too: " << step;
    }
}

TEST_F(DeviceList, ExhaustedMemoryAnywhereGivesNullAndKeepsNothing) {
    // The identifiers are too long for the small buffer inside a string object, so copies of them
    // have to allocate and those allocations can be made to fail as well.
    fakewpd::addDevice(camera(L"\\\\?\\usb#vid_04b0&pid_0441#a camera with a long identifier"));
    fakewpd::addDevice(camera(L"\\\\?\\usb#vid_054c&pid_0994#another camera with a long identifier"));
    const std::pair<const char*, std::function<bool()>> calls[] = {
        {"deviceIds", [&] { return deviceIds(jvm).has_value(); }},
        {"describe", [&] { return describe(jvm, u"\\\\?\\usb#vid_04b0&pid_0441#a camera with a long identifier").has_value(); }},
    };
    for (const auto& [call, succeeds] : calls) failEachAllocation(call, succeeds);
}

}  // namespace

}  // namespace tavimero::testing
