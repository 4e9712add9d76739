// Wpd.objectName and Wpd.download through a session on the fake camera.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "wpd_exports.h"

namespace tavimero::testing {

namespace {

using fakewpd::Value;

// Checks what a caller gets when an object's name or contents are read from the camera, and which
// error text a failure leaves. The fixture opens one session per test; a test describes an object
// to the fake under an identifier, and the helpers call the exports through the fake JVM and turn
// a null Java result into nullopt. The error text outlasts later successes, so tests read it right
// after the call they check. Several first plant "open (0x80004003)" by opening a null identifier,
// then expect it to be still there.
const std::wstring cameraId = L"camera-objects";

// Fills the buffer from a linear congruential generator with a fixed seed, so equal sizes give
// equal bytes and a lost, repeated or swapped block shows up in a comparison. Only the top 8 bits
// of the 32-bit state are used, as the low bits of such a generator repeat quickly: the first
// state is 3554416254, which gives the byte 211. Unsigned wraparound is intended.
std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = 12345;
    for (auto& b : bytes) b = static_cast<std::uint8_t>((state = state * 1103515245u + 12345u) >> 24);
    return bytes;
}

class ObjectTransfer : public TetherTest {
protected:
    void SetUp() override {
        TetherTest::SetUp();
        fakewpd::addDevice(camera(cameraId));
        // The same identifier as cameraId, spelled as UTF-16 for the Java side; the two must stay
        // equal or the session is opened on a device that was never added.
        handle = open(u"camera-objects");
        ASSERT_NE(handle, 0);
    }
    void TearDown() override {
        // GoogleTest runs this even after the assertion in SetUp has failed. The handle is then 0,
        // which close answers with an error text only.
        close(handle);
        TetherTest::TearDown();
    }

    void put(const std::wstring& id, fakewpd::FakeObject object) { fakewpd::setObject(cameraId, id, object); }

    std::optional<std::u16string> name(const std::u16string& id) {
        return text(wpd().objectName(jvm.env(), nullptr, handle, jvm.string(id)));
    }

    // Null from the export becomes nullopt, while an empty object becomes an empty vector, so the
    // two stay distinct. The write count catches a download that fills the array twice or leaves
    // part of it unwritten, which comparing the contents alone could miss.
    std::optional<std::vector<std::uint8_t>> download(const std::u16string& id) {
        const jbyteArray bytes = wpd().download(jvm.env(), nullptr, handle, jvm.string(id));
        if (bytes == nullptr) return std::nullopt;
        std::optional<std::vector<std::uint8_t>> contents = jvm.bytes(bytes);
        EXPECT_EQ(jvm.elementsWritten(bytes), contents->size()) << "every byte written once";
        return contents;
    }

    jlong handle = 0;
};

// The original file name wins only if it is a non-empty string. An empty one, or one stored as a
// number, counts as absent and the object name is used; with neither, the answer is null. That
// last case is no failure, so the planted error text has to survive the whole loop.
TEST_F(ObjectTransfer, NameIsTheOriginalFileNameElseTheObjectName) {
    struct Case {
        const char* name;
        fakewpd::Values properties;
        std::optional<std::u16string> result;
    };
    const Case cases[] = {
        {"both", {{WPD_OBJECT_NAME, Value::string(L"IMG_0001")}, {WPD_OBJECT_ORIGINAL_FILE_NAME, Value::string(L"IMG_0001.CR3")}},
         u"IMG_0001.CR3"},
        {"only the name", {{WPD_OBJECT_NAME, Value::string(L"DSC\t0002")}}, u"DSC\t0002"},
        {"an empty original", {{WPD_OBJECT_ORIGINAL_FILE_NAME, Value::string(L"")}, {WPD_OBJECT_NAME, Value::string(L"N")}},
         u"N"},
        {"an original of another type",
         {{WPD_OBJECT_ORIGINAL_FILE_NAME, Value::ui4(3)}, {WPD_OBJECT_NAME, Value::string(L"\u00e9t\u00e9.nef")}},
         u"\u00e9t\u00e9.nef"},
        {"none", {}, std::nullopt},
    };
    wpd().open(jvm.env(), nullptr, nullptr);  // a text that a nameless object leaves alone
    for (const Case& c : cases) {
        fakewpd::FakeObject object;
        object.properties = c.properties;
        put(L"o", object);
        EXPECT_EQ(name(u"o"), c.result) << c.name;
    }
    EXPECT_EQ(lastError(), u"open (0x80004003)");
}

// Each step on the way to the properties reports its own name with the code it got. An injected
// failure is used up by the call that meets it: otherwise "Content" would still fail when
// "Properties" is expected, and the unknown identifier at the end would report E_FAIL instead of
// its own code.
TEST_F(ObjectTransfer, FailedStepsOfTheName) {
    put(L"o", {});
    const std::pair<const char*, const char16_t*> cases[] = {{"Content", u"Content (0x80004005)"},
                                                             {"Properties", u"Properties (0x80004005)"},
                                                             {"create:Keys", u"keys (0x80004005)"},
                                                             {"GetValues", u"GetValues (0x80004005)"}};
    for (const auto& [step, error] : cases) {
        fakewpd::failStep(step, E_FAIL);
        EXPECT_EQ(name(u"o"), std::nullopt) << step;
        EXPECT_EQ(lastError(), error) << step;
    }
    EXPECT_EQ(name(u"missing"), std::nullopt);
    EXPECT_EQ(lastError(), u"GetValues (0x80070490)");
}

// A read may deliver less than was asked for, and may say so with S_FALSE; neither ends the
// download. Only a read that delivers nothing does.
TEST_F(ObjectTransfer, ContentsArriveWholeWhateverTheReads) {
    struct Case {
        const char* name;
        std::size_t size;
        DWORD optimal;
        ULONG readLimit;
        bool shortFalse;
        std::vector<ULONG> requests;  // checked when not empty
    };
    // Without an optimal size the reads ask for 262144 bytes. For 600000 bytes two full reads
    // leave 75712 for the third, and a fourth finds the end, hence four requests. With 4096 the
    // 10000 bytes come as 4096, 4096 and 1808, again followed by one empty read. The request size
    // never shrinks to what is left.
    const Case cases[] = {
        {"empty", 0, 0, 0, false, {262144}},
        {"no optimal size", 600000, 0, 0, false, {262144, 262144, 262144, 262144}},
        {"the device's size", 10000, 4096, 0, false, {4096, 4096, 4096, 4096}},
        {"short reads", 3 * 1024 * 1024 + 17, 65536, 1000, false, {}},
        {"short reads with S_FALSE", 100003, 8192, 77, true, {}},
    };
    for (const Case& c : cases) {
        fakewpd::FakeObject object;
        object.contents = std::make_shared<std::vector<std::uint8_t>>(pattern(c.size));
        object.optimalBufferSize = c.optimal;
        object.readLimit = c.readLimit;
        object.shortReadsGiveFalse = c.shortFalse;
        // Empties the record of read requests, which is compared exactly for each case. It also
        // drops the device, so that has to be added again before the object is put on it; the
        // session from SetUp stays in use.
        fakewpd::reset();
        fakewpd::addDevice(camera(cameraId));
        put(L"photo", object);
        const auto bytes = download(u"photo");
        ASSERT_TRUE(bytes.has_value()) << c.name;
        EXPECT_TRUE(*bytes == *object.contents) << c.name << ": " << bytes->size() << " bytes";
        if (!c.requests.empty()) { EXPECT_EQ(fakewpd::readRequests(), c.requests) << c.name; }
    }
}

// A failure at any step gives null, even when part of the contents has already arrived: the first
// object delivers 40960 bytes before it fails, and none of them may reach the caller.
TEST_F(ObjectTransfer, FailedStepsOfTheDownload) {
    fakewpd::FakeObject object;
    object.contents = std::make_shared<std::vector<std::uint8_t>>(pattern(100000));
    object.optimalBufferSize = 4096;
    // A multiple of the buffer size, so that the failure falls exactly between two reads: 40960 /
    // 4096 = 10 reads succeed and the eleventh fails.
    object.failReadAfter = 40960;
    object.readFailure = HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
    put(L"unplugged", object);
    EXPECT_EQ(download(u"unplugged"), std::nullopt);
    EXPECT_EQ(lastError(), u"Read (0x8007048F)");
    EXPECT_EQ(fakewpd::readRequests().size(), 11u) << "ten that worked, the one that failed";

    put(L"o", {});
    const std::pair<const char*, const char16_t*> cases[] = {{"Content", u"Content (0x80070015)"},
                                                             {"Properties", u"Properties (0x80070015)"},
                                                             {"create:Keys", u"keys (0x80070015)"},
                                                             {"GetValues", u"GetValues (0x80070015)"},
                                                             {"Transfer", u"Transfer (0x80070015)"},
                                                             {"GetStream", u"GetStream (0x80070015)"}};
    for (const auto& [step, error] : cases) {
        fakewpd::failStep(step, HRESULT_FROM_WIN32(ERROR_NOT_READY));
        EXPECT_EQ(download(u"o"), std::nullopt) << step;
        EXPECT_EQ(lastError(), error) << step;
    }
    EXPECT_EQ(download(u"o"), std::vector<std::uint8_t>{}) << "the session goes on";
}

// The object's size comes with the name's steps, before the transfer: one that no Java array
// holds is refused before a byte of it is read.
TEST_F(ObjectTransfer, ObjectsOf2Pow31BytesOrMoreAreRefusedBeforeTheTransfer) {
    struct Case {
        const char* name;
        Value size;
        bool refused;
    };
    // A Java array holds at most 2^31 - 1 elements, so 0x80000000 is the first size refused,
    // whether it comes as a 64-bit or a 32-bit value. 0x7FFFFFFF passes this check and fails only
    // later, because the stream ends after 1000 bytes.
    const Case cases[] = {
        {"3 GB", Value::ui8(3000000000ull), true},
        {"2^31", Value::ui8(0x80000000ull), true},
        {"2^31 as 32 bits", Value::ui4(0x80000000u), true},
        {"2^31 - 1", Value::ui8(0x7FFFFFFFull), false},
    };
    for (const Case& c : cases) {
        fakewpd::FakeObject movie;
        movie.contents = std::make_shared<std::vector<std::uint8_t>>(pattern(1000));
        movie.properties = {{WPD_OBJECT_SIZE, c.size}};
        put(L"movie", movie);
        // Drops the calls made by SetUp and by earlier cases, so that the counts and the exact
        // call list below cover this download alone.
        fakewpd::forgetRecords();
        EXPECT_EQ(download(u"movie"), std::nullopt) << c.name;
        const std::vector<std::string> calls = fakewpd::calls();
        EXPECT_EQ(std::ranges::count(calls, "GetValues"), 1) << c.name;
        if (c.refused) {
            EXPECT_EQ(lastError(), u"download (0x80070216)") << c.name;
            EXPECT_EQ(std::ranges::count(calls, "Transfer"), 0) << c.name;
            EXPECT_EQ(std::ranges::count(calls, "GetStream"), 0) << c.name;
            EXPECT_TRUE(fakewpd::readRequests().empty()) << c.name << ": no Read";
        } else {
            EXPECT_EQ(lastError(), u"Read (0x80070026)") << c.name << ": 1000 bytes of a larger object";
            EXPECT_EQ(calls, (std::vector<std::string>{"Content", "Properties", "GetValues", "Transfer", "GetStream"}))
                << c.name;
        }
    }
}

// A stream that ends before the announced size has cut the object short: no partial object
// comes back. One that delivers more than announced, or an object without a size, is read to
// the stream's end.
TEST_F(ObjectTransfer, ContentsAreHeldToTheAnnouncedSize) {
    struct Case {
        const char* name;
        std::size_t size;
        std::optional<Value> announced;  // none: the fake's own, the contents' size
        bool announces;
        bool whole;
    };
    // Only an announced size above the delivered one fails: 300001 against 300000 gives null,
    // 299999 against 300000 gives all 300000 bytes. A size stored as a string is ignored like a
    // missing one, or "300001" would make the object look cut short.
    const Case cases[] = {
        {"as announced", 300000, std::nullopt, true, true},
        {"empty, as announced", 0, std::nullopt, true, true},
        {"one byte short", 300000, Value::ui8(300001), true, false},
        {"empty, a byte announced", 0, Value::ui8(1), true, false},
        {"longer than announced", 300000, Value::ui8(299999), true, true},
        {"no size", 300000, std::nullopt, false, true},
        {"a size of another type", 300000, Value::string(L"300001"), true, true},
    };
    for (const Case& c : cases) {
        fakewpd::FakeObject object;
        object.contents = std::make_shared<std::vector<std::uint8_t>>(pattern(c.size));
        object.announcesSize = c.announces;
        if (c.announced) object.properties = {{WPD_OBJECT_SIZE, *c.announced}};
        put(L"photo", object);
        // Needed in each round, since a case that fails replaces the text with its "Read" error.
        wpd().open(jvm.env(), nullptr, nullptr);  // a text that a whole object leaves alone
        const auto bytes = download(u"photo");
        if (c.whole) {
            EXPECT_TRUE(bytes == *object.contents) << c.name;
            EXPECT_EQ(lastError(), u"open (0x80004003)") << c.name;
        } else {
            EXPECT_EQ(bytes, std::nullopt) << c.name;
            EXPECT_EQ(lastError(), u"Read (0x80070026)") << c.name;
        }
    }
}

// The JVM's own OutOfMemoryError tells the caller what happened, so no error text is added and the
// earlier one stays.
TEST_F(ObjectTransfer, ArrayRefusedByTheJvmGivesNullWithoutAText) {
    fakewpd::FakeObject object;
    object.contents = std::make_shared<std::vector<std::uint8_t>>(pattern(1000));
    put(L"o", object);
    wpd().open(jvm.env(), nullptr, nullptr);
    jvm.failNextCreation();
    EXPECT_EQ(download(u"o"), std::nullopt);
    EXPECT_EQ(jvm.pendingException(), "java/lang/OutOfMemoryError");
    // Must come before lastError, which makes a Java string: JNI does not allow such calls while
    // an exception is pending.
    jvm.clearException();
    EXPECT_EQ(lastError(), u"open (0x80004003)");
}

// Arguments refused by the export itself are reported under the export's name, with E_POINTER for
// the null identifier and the invalid-handle code for 0; failures of a WPD step carry the step's
// name instead.
TEST_F(ObjectTransfer, ZeroHandleAndNullIdentifierAreFailedCalls) {
    EXPECT_EQ(wpd().objectName(jvm.env(), nullptr, 0, jvm.string(u"o")), nullptr);
    EXPECT_EQ(lastError(), u"objectName (0x80070006)");
    EXPECT_EQ(wpd().download(jvm.env(), nullptr, 0, jvm.string(u"o")), nullptr);
    EXPECT_EQ(lastError(), u"download (0x80070006)");
    EXPECT_EQ(wpd().objectName(jvm.env(), nullptr, handle, nullptr), nullptr);
    EXPECT_EQ(lastError(), u"objectName (0x80004003)");
    EXPECT_EQ(wpd().download(jvm.env(), nullptr, handle, nullptr), nullptr);
    EXPECT_EQ(lastError(), u"download (0x80004003)");
}

// Whichever allocation fails, the call answers null with "<call> (0x8007000E)", keeps nothing,
// and the session works on.
TEST_F(ObjectTransfer, ExhaustedMemoryAnywhereLeavesTheSessionUsable) {
    fakewpd::FakeObject object;
    object.properties = {{WPD_OBJECT_NAME, Value::string(L"a name long enough to need the heap")}};
    object.contents = std::make_shared<std::vector<std::uint8_t>>(pattern(50000));
    // Makes the download take several reads: three full ones cover 49152 bytes and a fourth brings
    // the last 848.
    object.optimalBufferSize = 16384;
    put(L"o", object);
    const std::pair<const char*, std::function<bool()>> calls[] = {
        {"objectName", [&] { return name(u"o").has_value(); }},
        {"download", [&] { return download(u"o").has_value(); }},
    };
    for (const auto& [call, succeeds] : calls) failEachAllocation(call, succeeds);
}

}  // namespace

}  // namespace tavimero::testing
