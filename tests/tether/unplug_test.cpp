// A camera that goes away in the middle of a session: the call under way fails with its
// step's text and no partial result, the removal still reaches nextEvent, close still
// releases everything, and the camera plugged back in opens afresh.
#include <gtest/gtest.h>

#include <cstdio>

#include "wpd_exports.h"

namespace tavimero::testing {

namespace {

const std::wstring cameraId = L"camera-cable";
const std::u16string cameraId16(cameraId.begin(), cameraId.end());

std::u16string failure(const char* step, HRESULT hr) {
    char text[64];
    std::snprintf(text, sizeof text, "%s (0x%08lX)", step, static_cast<unsigned long>(hr));
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

std::vector<std::uint8_t> bytes(std::size_t size) {
    std::vector<std::uint8_t> made(size);
    for (std::size_t i = 0; i < size; ++i) made[i] = static_cast<std::uint8_t>(i * 13 + i / 509);
    return made;
}

// The losses a disconnected device reports: not connected, removed, a failed transport.
const HRESULT losses[] = {fakewpd::unknownDevice, fakewpd::deviceRemoved, fakewpd::generalFailure};

class Unplug : public TetherTest {
protected:
    void SetUp() override {
        TetherTest::SetUp();
        plugInCamera();
    }

    // The camera with a 1 MB photo read 64 KiB at a time and 1 MB of MTP data in 64 KiB chunks.
    static void plugInCamera() {
        auto device = camera(cameraId);
        fakewpd::FakeObject photo;
        photo.contents = std::make_shared<std::vector<std::uint8_t>>(bytes(1 << 20));
        photo.optimalBufferSize = 0x10000;
        photo.properties = {{WPD_OBJECT_ORIGINAL_FILE_NAME, fakewpd::Value::string(L"IMG_0001.CR3")}};
        device.objects[L"photo"] = photo;
        device.mtp.data = bytes(1 << 20);
        device.mtp.totalSize = fakewpd::Value::ui4(1 << 20);
        device.mtp.optimalChunk = fakewpd::Value::ui4(0x10000);
        fakewpd::addDevice(device);
    }

    jbyteArray download(jlong handle) { return wpd().download(jvm.env(), nullptr, handle, jvm.string(u"photo")); }
    jbyteArray command(jlong handle, bool dataIn, jbyteArray dataOut = nullptr) {
        const jint params[] = {1};
        return wpd().command(jvm.env(), nullptr, handle, 0x9001, jvm.intArray(params), dataIn ? JNI_TRUE : JNI_FALSE,
                             dataOut);
    }
    std::vector<std::u16string> deviceIds() {
        std::vector<std::u16string> ids;
        for (jobject id : jvm.elements(wpd().deviceIds(jvm.env(), nullptr)).value_or(std::vector<jobject>{}))
            ids.push_back(*jvm.text(id));
        return ids;
    }

    // What every later step on the lost connection answers, and what a fresh open answers.
    void expectLost(jlong handle, HRESULT loss) {
        EXPECT_EQ(download(handle), nullptr);
        EXPECT_EQ(lastError(), failure("Content", loss));
        EXPECT_EQ(wpd().objectName(jvm.env(), nullptr, handle, jvm.string(u"photo")), nullptr);
        EXPECT_EQ(lastError(), failure("Content", loss));
        EXPECT_EQ(command(handle, false), nullptr);
        EXPECT_EQ(lastError(), failure("SendCommand", loss));
        EXPECT_EQ(deviceIds(), std::vector<std::u16string>{});
        EXPECT_EQ(open(cameraId16), 0);
        EXPECT_EQ(lastError(), u"Open (0x8007048F)");
    }

    // Closed, and plugged back in: listed again, and a new session downloads the whole photo.
    void closeAndPlugBackIn(jlong handle) {
        close(handle);
        EXPECT_EQ(fakewpd::advisedSinks(), 0);
        fakewpd::plugIn(cameraId);
        EXPECT_EQ(deviceIds(), std::vector<std::u16string>{cameraId16});
        const jlong again = open(cameraId16);
        ASSERT_NE(again, 0);
        const jbyteArray photo = download(again);
        ASSERT_NE(photo, nullptr) << narrow(lastError().value_or(u""));
        EXPECT_EQ(jvm.bytes(photo)->size(), std::size_t{1} << 20);
        close(again);
    }
};

TEST_F(Unplug, InTheMiddleOfADownloadGivesNoPartialObject) {
    for (const HRESULT loss : losses) {
        SCOPED_TRACE(narrow(failure("loss", loss)));
        const jlong handle = open(cameraId16);
        ASSERT_NE(handle, 0);
        fakewpd::atStep("Read", 3, [loss] { fakewpd::unplug(cameraId, loss); });
        EXPECT_EQ(download(handle), nullptr) << "four reads of sixteen were in";
        EXPECT_EQ(lastError(), failure("Read", loss));
        EXPECT_EQ(nextEvent(handle, 1000), u"removed") << "queued before the loss";
        EXPECT_EQ(nextEvent(handle, 0), std::nullopt);
        expectLost(handle, loss);
        closeAndPlugBackIn(handle);
    }
}

TEST_F(Unplug, InTheMiddleOfACommandsDataPhaseGivesNoReply) {
    struct Case {
        const char* step;
        bool dataIn;
        bool dataOut;
        unsigned after;
    };
    // The loss at the fourth read, at the write, and at the end of a read whose data is all in.
    const Case cases[] = {{"SendCommand:ReadData", true, false, 3},
                          {"SendCommand:WriteData", false, true, 0},
                          {"SendCommand:EndDataTransfer", true, false, 0}};
    for (const Case& c : cases) {
        for (const HRESULT loss : {fakewpd::unknownDevice, fakewpd::deviceIsHung}) {
            SCOPED_TRACE(std::string(c.step) + " " + narrow(failure("loss", loss)));
            const jlong handle = open(cameraId16);
            ASSERT_NE(handle, 0);
            fakewpd::atStep(c.step, c.after, [loss] { fakewpd::unplug(cameraId, loss); });
            const std::vector<std::uint8_t> out(1000, 0x5A);
            EXPECT_EQ(command(handle, c.dataIn, c.dataOut ? jvm.byteArray(out) : nullptr), nullptr);
            EXPECT_EQ(lastError(), failure("EndDataTransfer", loss)) << "the data phase is still ended";
            EXPECT_EQ(nextEvent(handle, 1000), u"removed");
            expectLost(handle, loss);
            closeAndPlugBackIn(handle);
        }
    }
}

// Between calls: the session that is left fails its steps; its close, whose Unadvise the
// lost device refuses, still releases the sink, the connection and the queue with its texts.
TEST_F(Unplug, BetweenCallsAndCloseStillReleasesEverything) {
    const jlong handle = open(cameraId16);
    const jlong other = open(cameraId16);
    ASSERT_NE(handle, 0);
    ASSERT_NE(other, 0);
    fakewpd::unplug(cameraId, fakewpd::deviceRemoved);
    expectLost(handle, fakewpd::deviceRemoved);
    EXPECT_EQ(nextEvent(other, 1000), u"removed") << "every session hears it";
    close(other);
    closeAndPlugBackIn(handle);
    const std::vector<std::string> calls = fakewpd::calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Unadvise"), calls.end());
}

}  // namespace

}  // namespace tavimero::testing
