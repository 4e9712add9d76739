// Wpd.open, Wpd.close and Wpd.lastError against the fake camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "wpd_exports.h"

namespace tavimero::testing {

namespace {

using fakewpd::Value;
using Session = TetherTest;

// Checks the life of a session: opening with its retry, subscribing to events, closing, and the
// error text each failure leaves. Tests add a device to the fake, drive the exports through the
// fixture's helpers, then compare the fake's call log, the client information of each attempt and
// the number of subscribed sinks. The log and devices last until reset, while the error text
// belongs to the calling thread and is not cleared by success. Later tests hold the event sink to
// COM's rules and fail the library's allocations one by one to show that nothing stays behind.
const std::wstring cameraId = L"\\\\?\\usb#vid_04a9&pid_32b4#camera-1";
// Copies code unit by code unit, which is exact because wchar_t is a 16-bit UTF-16 unit on
// Windows.
const std::u16string cameraId16(cameraId.begin(), cameraId.end());

// An earlier failure on this thread, which no success may clear.
void recordMarker(FakeJvm& jvm) { wpd().open(jvm.env(), nullptr, nullptr); }
// What recordMarker leaves behind. A null identifier is refused before WPD is called, so planting
// the marker adds nothing to the call log.
constexpr char16_t marker[] = u"open (0x80004003)";

// The subscription has to end before the connection is closed, and the device is released last.
// The marker must outlive both successful calls.
TEST_F(Session, OpenSubscribesAndCloseUndoesItInOrder) {
    fakewpd::addDevice(camera(cameraId));
    recordMarker(jvm);
    const jlong handle = open(cameraId16);
    ASSERT_NE(handle, 0);
    EXPECT_TRUE(hasEvents(handle));
    EXPECT_EQ(fakewpd::advisedSinks(), 1);
    close(handle);
    EXPECT_EQ(fakewpd::calls(), (std::vector<std::string>{"Open", "Advise", "Unadvise", "Close", "~Device"}));
    EXPECT_EQ(lastError(), marker);
}

TEST_F(Session, ClientInformationInTableOrderWithoutDesiredAccess) {
    fakewpd::addDevice(camera(cameraId));
    close(open(cameraId16));
    const auto infos = fakewpd::clientInformation();
    ASSERT_EQ(infos.size(), 1u);
    const fakewpd::Values& info = infos[0];
    ASSERT_EQ(info.size(), 5u);
    const PROPERTYKEY order[] = {WPD_CLIENT_NAME, WPD_CLIENT_MAJOR_VERSION, WPD_CLIENT_MINOR_VERSION,
                                 WPD_CLIENT_REVISION, WPD_CLIENT_SECURITY_QUALITY_OF_SERVICE};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(fakewpd::sameKey(info[i].first, order[i])) << i;
    EXPECT_EQ(std::wstring(info[0].second.get().pwszVal), L"Tavimero Photo");
    // These belong to the values after the name, so info[i] pairs with numbers[i - 1]: info[1],
    // the major version, is 1, and info[4], the security quality of service, is 0x20000.
    const ULONG numbers[] = {1, 0, 0, 0x20000};
    for (std::size_t i = 1; i < 5; ++i) {
        EXPECT_EQ(info[i].second.type(), VT_UI4) << i;
        EXPECT_EQ(info[i].second.get().ulVal, numbers[i - 1]) << i;
    }
}

// The first attempt names no desired access and is refused; the second adds GENERIC_READ to the
// five values already there, which makes six. The fake records the values as they were at each
// attempt, so the first record still lacks the added one.
TEST_F(Session, ReadOnlyDeviceIsOpenedOnTheSecondAttemptAskingForReading) {
    auto device = camera(cameraId);
    device.readOnly = true;
    fakewpd::addDevice(device);
    const jlong handle = open(cameraId16);
    ASSERT_NE(handle, 0);
    close(handle);
    const auto infos = fakewpd::clientInformation();
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(fakewpd::find(infos[0], WPD_CLIENT_DESIRED_ACCESS), nullptr);
    const Value* access = fakewpd::find(infos[1], WPD_CLIENT_DESIRED_ACCESS);
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->get().ulVal, GENERIC_READ);
    EXPECT_EQ(infos[1].size(), 6u) << "the same collection, one value more";
}

// Only E_ACCESSDENIED earns a second attempt; whatever the last attempt answers is final.
TEST_F(Session, OpenResultsDecideTheRetry) {
    struct Case {
        std::vector<HRESULT> results;
        bool opened;
        int attempts;
        const char* error;
    };
    // Each list holds the device's answers in the order of the attempts. After E_ACCESSDENIED and
    // E_FAIL the text carries E_FAIL, the last answer. A policy refusal is a different code from
    // E_ACCESSDENIED and gets no second attempt, and S_FALSE counts as opened because it is a
    // success code.
    const Case cases[] = {
        {{E_ACCESSDENIED, S_OK}, true, 2, nullptr},
        {{E_ACCESSDENIED, E_ACCESSDENIED}, false, 2, "Open (0x80070005)"},
        {{E_ACCESSDENIED, E_FAIL}, false, 2, "Open (0x80004005)"},
        {{HRESULT_FROM_WIN32(ERROR_ACCESS_DISABLED_BY_POLICY)}, false, 1, "Open (0x800704EC)"},
        {{fakewpd::alreadyOpened}, false, 1, "Open (0x802A0001)"},
        {{S_FALSE}, true, 1, nullptr},
    };
    for (const Case& c : cases) {
        // Clears the client information of the case before, whose entries would otherwise be
        // counted as attempts of this one.
        fakewpd::reset();
        auto device = camera(cameraId);
        device.openResults = c.results;
        fakewpd::addDevice(device);
        const jlong handle = open(cameraId16);
        EXPECT_EQ(handle != 0, c.opened) << c.attempts;
        EXPECT_EQ(static_cast<int>(fakewpd::clientInformation().size()), c.attempts);
        if (c.error) { EXPECT_EQ(lastError(), std::u16string(c.error, c.error + std::strlen(c.error))); }
        // Has to follow the check of the text: after a failed open the handle is 0, and closing 0
        // records an error of its own.
        close(handle);
    }
}

// Creating the values and creating the device are reported under "Open" as well, so only the code
// tells these failures apart.
TEST_F(Session, FailedStepsOfOpeningGiveZeroAndTheirCode) {
    struct Case {
        const char* step;
        HRESULT hr;
        const char* error;
    };
    const Case cases[] = {
        {"create:Values", E_OUTOFMEMORY, "Open (0x8007000E)"},
        {"create:Device", REGDB_E_CLASSNOTREG, "Open (0x80040154)"},
        {"Open", HRESULT_FROM_WIN32(ERROR_DEVICE_IN_USE), "Open (0x80070964)"},
    };
    for (const Case& c : cases) {
        fakewpd::reset();
        fakewpd::addDevice(camera(cameraId));
        fakewpd::failStep(c.step, c.hr);
        EXPECT_EQ(open(cameraId16), 0) << c.step;
        EXPECT_EQ(lastError(), std::u16string(c.error, c.error + std::strlen(c.error))) << c.step;
    }
}

// A connection that never opened is not closed, only released, so the log has no "Close".
TEST_F(Session, MissingDeviceGivesZeroWithTheOpenCode) {
    EXPECT_EQ(open(u"\\\\?\\usb#unplugged"), 0);
    EXPECT_EQ(lastError(), u"Open (0x8007048F)");
    EXPECT_EQ(fakewpd::calls(), (std::vector<std::string>{"Open", "~Device"}));
}

// Events are optional: without them the session still opens, hasEvents says so and nextEvent finds
// nothing. Since no subscription exists, close must leave out Unadvise.
TEST_F(Session, FailedAdviseStillOpensAndCloseSkipsUnadvise) {
    fakewpd::addDevice(camera(cameraId));
    fakewpd::failStep("Advise", E_FAIL);
    recordMarker(jvm);
    const jlong handle = open(cameraId16);
    ASSERT_NE(handle, 0);
    EXPECT_FALSE(hasEvents(handle));
    EXPECT_EQ(nextEvent(handle, 20), std::nullopt);
    EXPECT_EQ(lastError(), marker) << "a failed subscription is no error";
    close(handle);
    EXPECT_EQ(fakewpd::calls(), (std::vector<std::string>{"Open", "Advise", "Close", "~Device"}));
}

// Each open has its own connection, sink and queue. Closing the first must not unsubscribe the
// second, which still receives the removal fired afterwards.
TEST_F(Session, TwoOpensOfOneDeviceAreIndependent) {
    fakewpd::addDevice(camera(cameraId));
    const jlong first = open(cameraId16);
    const jlong second = open(cameraId16);
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(fakewpd::advisedSinks(), 2);
    close(first);
    EXPECT_EQ(fakewpd::advisedSinks(), 1);
    fakewpd::fireEvents(cameraId, {fakewpd::Values{{WPD_EVENT_PARAMETER_EVENT_ID, Value::guid(WPD_EVENT_DEVICE_REMOVED)}}});
    EXPECT_EQ(nextEvent(second, 1000), u"removed");
    close(second);
}

// Every call is refused before it reaches WPD, which the empty log at the end confirms.
TEST_F(Session, NullIdentifierAndZeroHandleAreFailedCalls) {
    EXPECT_EQ(wpd().open(jvm.env(), nullptr, nullptr), 0);
    EXPECT_EQ(lastError(), u"open (0x80004003)");
    close(0);  // nothing to do, and no crash
    EXPECT_EQ(lastError(), u"close (0x80070006)");
    EXPECT_FALSE(hasEvents(0));
    EXPECT_EQ(lastError(), u"hasEvents (0x80070006)");
    EXPECT_EQ(nextEvent(0, 0), std::nullopt);
    EXPECT_EQ(lastError(), u"nextEvent (0x80070006)");
    EXPECT_EQ(fakewpd::calls(), std::vector<std::string>{});
}

TEST_F(Session, ErrorTextIsPerThreadAndSurvivesSuccess) {
    fakewpd::addDevice(camera(cameraId));
    EXPECT_EQ(open(u"nowhere"), 0);
    const jlong handle = open(cameraId16);
    ASSERT_NE(handle, 0);
    EXPECT_EQ(lastError(), u"Open (0x8007048F)") << "a success leaves the text";
    // Both start with a text that no call produces, so a thread that never stored its answer
    // cannot pass for one that found no error.
    std::optional<std::u16string> fresh = u"unset", other = u"unset";
    std::thread([&] { fresh = lastError(); }).join();
    std::thread([&] {
        // Fails two attempts, not one: a single E_ACCESSDENIED would be followed by the retry for
        // reading, and the open would succeed.
        fakewpd::failStep("Open", E_ACCESSDENIED, 0, 2);
        EXPECT_EQ(open(cameraId16), 0);
        other = lastError();
    }).join();
    EXPECT_EQ(fresh, std::nullopt);
    EXPECT_EQ(other, u"Open (0x80070005)");
    EXPECT_EQ(lastError(), u"Open (0x8007048F)");
    close(handle);
}

// CLSID_InProcFreeMarshaler, the unmarshal class of the free-threaded marshaler in-process.
constexpr CLSID inProcessFreeMarshaler = {0x0000033a, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The sink is the library's object; WPD may ask it for any interface on any thread.
TEST_F(Session, SinkAnswersQueryInterfaceAsCom) {
    fakewpd::addDevice(camera(cameraId));
    const jlong handle = open(cameraId16);
    IPortableDeviceEventCallback* sink = fakewpd::sinkOf(cameraId);
    ASSERT_NE(sink, nullptr);
    // AddRef returns the count after raising it, so subtracting one gives the count before this
    // test touches it. The later checks are relative to this base because WPD's side holds
    // references too.
    const ULONG base = sink->AddRef() - 1;
    sink->Release();
    for (const IID* iid : {&IID_IUnknown, &IID_IPortableDeviceEventCallback, &IID_IAgileObject}) {
        // A non-null start value shows that QueryInterface writes the pointer: the sink when it
        // succeeds, null when the interface is not supported.
        void* found = reinterpret_cast<void*>(1);
        EXPECT_EQ(sink->QueryInterface(*iid, &found), S_OK);
        EXPECT_EQ(found, static_cast<void*>(sink));
        // QueryInterface took one reference and this AddRef takes another, hence base + 2. The two
        // releases give both back before the next interface is tried.
        EXPECT_EQ(sink->AddRef(), base + 2) << "raised by one";
        sink->Release();
        sink->Release();
    }
    for (const IID* iid : {&IID_IPortableDeviceValues, &IID_IClassFactory, &IID_IPortableDevice}) {
        void* found = reinterpret_cast<void*>(1);
        EXPECT_EQ(sink->QueryInterface(*iid, &found), E_NOINTERFACE);
        EXPECT_EQ(found, nullptr);
    }
    // Agile: the free-threaded marshaler, aggregated, marshals the sink's own pointer.
    IMarshal* marshal = nullptr;
    ASSERT_EQ(sink->QueryInterface(IID_IMarshal, reinterpret_cast<void**>(&marshal)), S_OK);
    CLSID marshaler{};
    EXPECT_EQ(marshal->GetUnmarshalClass(IID_IPortableDeviceEventCallback, sink, MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL,
                                         &marshaler), S_OK);
    EXPECT_EQ(marshaler, inProcessFreeMarshaler);
    // COM identity: IUnknown asked for through any interface of an object must give the same
    // pointer. An aggregated marshaler therefore passes the question on to the sink instead of
    // answering with itself.
    IUnknown* outer = nullptr;
    ASSERT_EQ(marshal->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&outer)), S_OK);
    EXPECT_EQ(static_cast<void*>(outer), static_cast<void*>(sink)) << "aggregated: the sink is its identity";
    outer->Release();
    marshal->Release();
    EXPECT_EQ(sink->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    // Back at base + 1 only if the marshaler's references were all returned and the refused call
    // with a null target took none. The first release below pairs with this AddRef, the second
    // with the reference that came with sinkOf's pointer.
    EXPECT_EQ(sink->AddRef(), base + 1);
    sink->Release();
    sink->Release();
    close(handle);
}

// WPD may hold the sink beyond Unadvise and still call it: the text lands in a queue that
// nobody reads, and goes with the sink's last reference.
TEST_F(Session, EventAfterCloseReachesNoOneAndLeaksNothing) {
    fakewpd::addDevice(camera(cameraId));
    const fakewpd::Values added{{WPD_EVENT_PARAMETER_EVENT_ID, Value::guid(WPD_EVENT_OBJECT_ADDED)},
                                {WPD_OBJECT_ID, Value::string(L"o1")}};
    // Must exist before open, so that the sink and queue allocated there are counted and their
    // release can be seen.
    AllocationHooks memory(tavimeroRaw().module());
    const jlong handle = open(cameraId16);
    ASSERT_NE(handle, 0);
    // Starts a delivery that waits at the gate with the sink in hand. Closing in the meantime puts
    // the event after Unadvise, and once the gate opens the sink must still answer S_OK and then
    // go with the delivery's reference.
    const unsigned inFlight = fakewpd::startFiring(cameraId, {added}, {}, true);
    close(handle);
    EXPECT_GT(memory.liveAllocations(), 0u) << "the sink and its queue live while WPD holds the sink";
    fakewpd::openGate(inFlight);
    EXPECT_EQ(fakewpd::finishFiring(inFlight), std::vector<HRESULT>{S_OK});
    EXPECT_EQ(memory.liveAllocations(), 0u);
    EXPECT_EQ(fakewpd::fireEvents(cameraId, {added}), std::vector<HRESULT>{}) << "nobody is subscribed any more";
}

// Whichever of its allocations fails, open answers 0 with an error text, keeps nothing and
// leaves the connection closed; the same device opens afterwards.
TEST_F(TetherTest, OpenOutOfMemoryAnywhereGivesZeroAndKeepsNothing) {
    fakewpd::addDevice(camera(L"camera-memory"));
    // A run without failures counts the library's allocations from open to close; the loop then
    // repeats the run once per allocation and fails a different one each time. The count comes
    // from the run itself, so a new allocation in the library is covered without a change here.
    std::size_t allocations = 0;
    {
        AllocationHooks memory(tavimeroRaw().module());
        const jlong handle = open(u"camera-memory");
        ASSERT_NE(handle, 0);
        close(handle);
        allocations = memory.allocations();
        ASSERT_EQ(memory.liveAllocations(), 0u);
    }
    ASSERT_GE(allocations, 4u) << "the identifier, the record, the queue, the sink";
    for (std::size_t n = 0; n < allocations; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        AllocationHooks memory(tavimeroRaw().module());
        memory.failAllocation(n);
        const jlong handle = open(u"camera-memory");
        // A failed allocation need not fail the open, so the text is checked only when the handle
        // is 0. The name is "open", the export's own, unlike the "Open" of a failed WPD step.
        if (memory.allocationFailed() && handle == 0) {
            EXPECT_EQ(lastError(), u"open (0x8007000E)");
            const std::vector<std::string> calls = fakewpd::calls();
            // An early failure comes before the connection is made, and then there is nothing to
            // close.
            if (std::find(calls.begin(), calls.end(), "Open") != calls.end()) {
                EXPECT_EQ(std::vector<std::string>(calls.end() - 2, calls.end()),
                          (std::vector<std::string>{"Close", "~Device"}))
                    << "an opened connection is closed and released";
            }
        }
        // Accepts the 0 of a failed open, but replaces the error text, so the text is checked
        // above. It runs before the leak checks because an open that succeeded still owns its
        // memory.
        close(handle);
        EXPECT_EQ(memory.liveAllocations(), 0u);
        EXPECT_EQ(fakewpd::advisedSinks(), 0);
        // Starts the next round with an empty call log, so that an "Open" found there is its own;
        // the device goes with the reset and is added again.
        fakewpd::reset();
        fakewpd::addDevice(camera(L"camera-memory"));
    }
    const jlong handle = open(u"camera-memory");
    EXPECT_NE(handle, 0);
    close(handle);
}

}  // namespace

}  // namespace tavimero::testing
