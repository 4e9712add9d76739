// The field check's parts that make no Windows call: its options, its lines, the names it
// saves under, its BMP files, its JNI environment and the calls on threads of their own, the
// choice of the camera and the MTP datasets it reads.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "bitmap_file.h"
#include "check_jvm.h"
#include "check_options.h"
#include "device_choice.h"
#include "mtp_data_writer.h"
#include "mtp_dataset.h"
#include "step_report.h"
#include "thread_call.h"

namespace tavimero::check {

namespace {

// The empty list pins the defaults. The full list then gives values that differ from those
// defaults, so an option that is parsed but not stored shows up as a mismatch.
TEST(CheckOptions, TakesEveryOptionAndKeepsDefaultsOtherwise) {
    const ParsedOptions none = parseOptions({});
    // An assertion, not an expectation: the lines below dereference the optional, so the test has
    // to stop here when it is empty.
    ASSERT_TRUE(none.options);
    EXPECT_EQ(none.options->device, u"");
    EXPECT_EQ(none.options->shutterTimeoutSeconds, 60);
    EXPECT_EQ(none.options->outFolder, u".");
    EXPECT_FALSE(none.options->noCamera);

    EXPECT_EQ(none.options->listenSeconds, 10);
    EXPECT_EQ(none.options->callTimeoutSeconds, 120);
    EXPECT_EQ(none.options->vendor, "");
    EXPECT_FALSE(none.options->cancel || none.options->concurrent || none.options->pick);

    // Options without a value stand directly before options with one (--no-camera before --listen,
    // --pick before --call-timeout). A flag that swallowed its neighbour would shift the arguments
    // after it. The space in the image path checks that an argument is taken whole.
    const ParsedOptions all = parseOptions({u"--device", u"2", u"--shutter-timeout", u"15", u"--image", u"C:\\a b.jpg",
                                            u"--video", u"D:\\clip.mp4", u"--out", u"out", u"--size", u"800",
                                            u"--no-camera", u"--listen", u"0", u"--vendor", u"nikon", u"--raw",
                                            u"E:\\x.nef", u"--cancel", u"--concurrent", u"--pick", u"--call-timeout", u"5"});
    ASSERT_TRUE(all.options) << all.error;
    // 0 is the lower end of the range for --listen, while both timeouts start at 1, as the
    // refusals in the next test show.
    EXPECT_EQ(all.options->listenSeconds, 0);
    EXPECT_EQ(all.options->callTimeoutSeconds, 5);
    EXPECT_EQ(all.options->vendor, "nikon");
    EXPECT_EQ(all.options->raw, u"E:\\x.nef");
    EXPECT_TRUE(all.options->cancel && all.options->concurrent && all.options->pick);
    EXPECT_EQ(all.options->device, u"2");
    EXPECT_EQ(all.options->shutterTimeoutSeconds, 15);
    EXPECT_EQ(all.options->image, u"C:\\a b.jpg");
    EXPECT_EQ(all.options->video, u"D:\\clip.mp4");
    EXPECT_EQ(all.options->outFolder, u"out");
    EXPECT_EQ(all.options->sizeLimit, 800);
    EXPECT_TRUE(all.options->noCamera);
}

TEST(CheckOptions, RefusesWhatItCannotUse) {
    // The rows cover a missing value, an empty one, both sides of a range and text after a number.
    // 99999999999 does not fit in 32 bits and has to be refused rather than wrapped into the
    // range. Vendor names match in lower case alone, and a bare file name is an unknown argument
    // because nothing is taken by position.
    const struct {
        std::vector<std::u16string> arguments;
        const char* error;
    } cases[] = {
        {{u"--image"}, "--image needs a value"},
        {{u"--image", u""}, "--image needs a value"},
        {{u"--shutter-timeout", u"0"}, "--shutter-timeout takes 1 to 3600 seconds"},
        {{u"--shutter-timeout", u"-5"}, "--shutter-timeout takes 1 to 3600 seconds"},
        {{u"--shutter-timeout", u"99999999999"}, "--shutter-timeout takes 1 to 3600 seconds"},
        {{u"--size", u"12px"}, "--size takes 1 to 100000 pixels"},
        {{u"--frobnicate", u"1"}, "unknown argument --frobnicate"},
        {{u"--vendor", u"fuji"}, "--vendor takes canon, nikon or sony"},
        {{u"--vendor", u"Canon"}, "--vendor takes canon, nikon or sony"},
        {{u"--listen", u"-1"}, "--listen takes 0 to 3600 seconds"},
        {{u"--call-timeout", u"0"}, "--call-timeout takes 1 to 3600 seconds"},
        {{u"--raw"}, "--raw needs a value"},
        {{u"photo.jpg"}, "unknown argument photo.jpg"},
    };
    for (const auto& c : cases) {
        const ParsedOptions parsed = parseOptions(c.arguments);
        // The expected message doubles as the label of the row in a failure.
        EXPECT_FALSE(parsed.options) << c.error;
        EXPECT_EQ(parsed.error, c.error);
    }
}

// The tally counts the steps that ran: two OK and one failed make 3. The note and the skipped step
// print their lines but do not enter the count.
TEST(StepReport, PrintsOneLineAStepAndTalliesTheFailures) {
    std::string out;
    StepReport report([&](std::string_view text) { out += text; });
    report.ok("open", "camera");
    report.ok("close");
    report.note("Press the camera's shutter now.");
    report.failed("download", "GetStream (0x80070005)");
    report.skipped("wicDecode", "name an image with --image");
    // One failure gives 1, which does not tell a count of failures from a mere flag; a caller
    // should rely on zero or not zero.
    EXPECT_EQ(report.finish(), 1);
    EXPECT_EQ(out,
              "open: OK (camera)\n"
              "close: OK\n"
              "Press the camera's shutter now.\n"
              "download: FAILED: GetStream (0x80070005)\n"
              "wicDecode: SKIPPED (name an image with --image)\n"
              "3 steps, 1 failed\n");

    // A second report checks the singular "1 step", a result of 0 without failures, and that a
    // step without a detail prints no empty brackets.
    std::string clean;
    StepReport passing([&](std::string_view text) { clean += text; });
    passing.ok("exports");
    EXPECT_EQ(passing.finish(), 0);
    EXPECT_EQ(clean, "exports: OK\n1 step, 0 failed\n");
}

TEST(StepReport, ShowsCameraTextsAsUtf8OnOneLine) {
    // Covers the lengths of UTF-8 beyond ASCII: two bytes for the accented letter, three for each
    // of the two ideographs, and four for the last character, which is a surrogate pair in UTF-16.
    EXPECT_EQ(utf8(u"Caf\u00e9 \u65e5\u672c \U0001F4F7"), "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xB7");
    // A lone high and a lone low surrogate each become U+FFFD (EF BF BD), and the letters around
    // them survive. The expected literal is split before the b, because a hex escape would
    // otherwise take that letter in as another digit.
    EXPECT_EQ(utf8(std::u16string{u'a', char16_t(0xD800), u'b', char16_t(0xDC00)}), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    // Tab, carriage return and line feed each turn into one space, so the line break leaves two at
    // the end and a device's text cannot break the report's one line a step.
    EXPECT_EQ(shown(u"other\t{X}\r\n"), "other {X}  ");
}

TEST(StepReport, DescribesTheDeviceLine) {
    // The fields are split at tabs in the order type, protocol, manufacturer, model, name.
    EXPECT_EQ(describedDevice(u"1\tMTP: 1.00\tOrvanel\tT-1\tStudio camera"),
              "type 1, protocol \"MTP: 1.00\", manufacturer \"Orvanel\", model \"T-1\", name \"Studio camera\"");
    // The friendly name comes last and keeps its own tabs; missing fields stay empty.
    EXPECT_EQ(describedDevice(u"0\t\t\t\tA\tB"),
              "type 0, protocol \"\", manufacturer \"\", model \"\", name \"A B\"");
    // Without a tab there are no further fields to describe, so the line stops at the type instead
    // of listing empty ones.
    EXPECT_EQ(describedDevice(u"6"), "type 6");
}

TEST(StepReport, FindsTheAddedObject) {
    EXPECT_EQ(addedObject(u"added\to1"), u"o1");
    // An added event with an empty identifier gives an empty string, which a caller must keep
    // apart from nullopt, the answer for any other kind of event below.
    EXPECT_EQ(addedObject(u"added\t"), u"");
    EXPECT_EQ(addedObject(u"removed"), std::nullopt);
    EXPECT_EQ(addedObject(u"vendor\t49153\t7"), std::nullopt);
}

TEST(SafeFileName, KeepsTheCameraFromWritingOutsideTheFolder) {
    // What comes before the last slash or backslash is dropped, so no folder part survives.
    // Characters that Windows forbids become underscores; the colon matters most, as it would name
    // a drive or an alternate stream. Trailing dots and spaces go, and a name with nothing left
    // becomes "capture". Device names get an underscore in front, in either case and with an
    // extension too, but only when the whole stem matches: "console" and "COM0" pass unchanged.
    const struct {
        std::u16string name;
        std::u16string safe;
    } cases[] = {
        {u"IMG_0001.CR3", u"IMG_0001.CR3"},
        {u"..\\..\\Windows\\win.ini", u"win.ini"},
        {u"DCIM/100CANON/IMG_2.CR3", u"IMG_2.CR3"},
        {u"a:b*c?.nef", u"a_b_c_.nef"},
        {u"C:evil.dng", u"C_evil.dng"},
        {u"tab\there", u"tab_here"},
        {u"shot. . ", u"shot"},
        {u"..", u"capture"},
        {u"", u"capture"},
        {u"con", u"_con"},
        {u"NUL.arw", u"_NUL.arw"},
        {u"com7.dng", u"_com7.dng"},
        {u"COM0.dng", u"COM0.dng"},
        {u"console.dng", u"console.dng"},
    };
    for (const auto& c : cases) EXPECT_EQ(safeFileName(c.name), c.safe) << utf8(c.name);
}

TEST(BitmapFile, WritesRowsFromTheBottomPaddedToFourBytes) {
    // 2 x 2: red, green on top; blue, white below. Rows of 6 bytes padded to 8.
    const std::vector<jint> pixels = {2, 2, 4, 4, static_cast<jint>(0xFFFF0000),
                                              static_cast<jint>(0xFF00FF00), static_cast<jint>(0xFF0000FF),
                                              static_cast<jint>(0xFFFFFFFF)};
    const auto file = bitmapFile(pixels);
    ASSERT_TRUE(file);
    // 14 bytes of file header and 40 of picture header make 54; two rows of 8 bytes make 16.
    ASSERT_EQ(file->size(), 54u + 16u);
    EXPECT_EQ((*file)[0], 'B');
    EXPECT_EQ((*file)[1], 'M');
    // The fields are little-endian, and the values here fit in their lowest byte, the one byte
    // that is compared.
    EXPECT_EQ((*file)[2], 70);   // file size
    EXPECT_EQ((*file)[10], 54);  // pixels at
    EXPECT_EQ((*file)[18], 2);   // width
    // A positive height is what tells a BMP reader that the bottom row comes first; a negative one
    // would mean the opposite order.
    EXPECT_EQ((*file)[22], 2);   // height, bottom row first
    EXPECT_EQ((*file)[28], 24);
    const std::vector<std::uint8_t> rows(file->begin() + 54, file->end());
    // Samples are stored blue, green, red, so the blue pixel reads FF 00 00 and the red one 00 00
    // FF. Two zero bytes end each row of 6.
    EXPECT_EQ(rows, (std::vector<std::uint8_t>{0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0,  // blue, white
                                               0, 0, 0xFF, 0, 0xFF, 0, 0, 0}));       // red, green
}

TEST(BitmapFile, RefusesWhatIsNoPixelArray) {
    // The length has to be exactly 4 plus width times height. In turn: no header at all, a width
    // of 0, a negative height, one pixel too few and one too many.
    EXPECT_FALSE(bitmapFile(std::vector<jint>{}));
    EXPECT_FALSE(bitmapFile(std::vector<jint>{0, 1, 0, 1}));
    EXPECT_FALSE(bitmapFile(std::vector<jint>{1, -1, 1, 1, 0}));
    EXPECT_FALSE(bitmapFile(std::vector<jint>{2, 1, 2, 1, 0}));  // one pixel short
    EXPECT_FALSE(bitmapFile(std::vector<jint>{1, 1, 1, 1, 0, 0}));
}

TEST(CheckJvm, CarriesArraysAndStringsBothWays) {
    CheckJvm jvm;
    JNIEnv* env = jvm.env();
    const jstring in = jvm.string(u"D:\\Fotos\\\u00e9t\u00e9.jpg");
    // The length counts UTF-16 units: the accented letters are one each, where UTF-8 would need 18
    // bytes for this text.
    EXPECT_EQ(env->GetStringLength(in), 16);
    const jchar* chars = env->GetStringChars(in, nullptr);
    ASSERT_NE(chars, nullptr);
    // The length is passed because JNI does not promise a terminating zero after these characters.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(chars), 16), u"D:\\Fotos\\\u00e9t\u00e9.jpg");
    env->ReleaseStringChars(in, chars);

    // 250 lies beyond the range of a signed jbyte, so the comparison below is made on the raw
    // bytes and not on the values.
    const std::vector<std::uint8_t> bytes = {1, 2, 250};
    const jbyteArray file = jvm.byteArray(bytes);
    EXPECT_EQ(env->GetArrayLength(file), 3);
    jbyte copy[3] = {};
    env->GetByteArrayRegion(file, 0, 3, copy);
    EXPECT_EQ(std::memcmp(copy, bytes.data(), 3), 0);

    const jintArray pixels = env->NewIntArray(5);
    const jint header[2] = {7, 8};
    // Writes 2 values from index 3 of 5, ending exactly at the array's end, which is still
    // allowed. The first three elements keep the zeros that a new Java array starts with.
    env->SetIntArrayRegion(pixels, 3, 2, header);
    EXPECT_EQ(jvm.ints(pixels), (std::vector<jint>{0, 0, 0, 7, 8}));
    const jfloatArray colour = env->NewFloatArray(1);
    const jfloat one = 1.5f;
    env->SetFloatArrayRegion(colour, 0, 1, &one);
    EXPECT_EQ(jvm.floats(colour), std::vector<float>{1.5f});

    const jclass stringClass = env->FindClass("java/lang/String");
    const jobjectArray ids = env->NewObjectArray(2, stringClass, nullptr);
    const jstring id = env->NewString(reinterpret_cast<const jchar*>(u"dev"), 3);
    env->SetObjectArrayElement(ids, 1, id);
    // The array holds its own reference: dropping the local one must not take the string away,
    // which is read back from element 1 below. Element 0 was not set and stays null.
    env->DeleteLocalRef(id);
    EXPECT_EQ(env->GetArrayLength(ids), 2);
    const auto elements = jvm.elements(ids);
    ASSERT_TRUE(elements);
    EXPECT_EQ((*elements)[0], nullptr);
    EXPECT_EQ(jvm.text((*elements)[1]), u"dev");
    EXPECT_EQ(jvm.text(env->NewStringUTF("Read (0x800704C7)")), u"Read (0x800704C7)");
    // Checked last, so it covers the calls above: correct use must leave neither a note of misuse
    // nor an exception.
    EXPECT_EQ(jvm.takeMisuse(), std::vector<std::string>{});
    EXPECT_EQ(jvm.takeException(), "");
}

TEST(CheckJvm, NotesMisuseAndPendingExceptions) {
    CheckJvm jvm;
    JNIEnv* env = jvm.env();
    const jintArray pixels = env->NewIntArray(2);
    const jint values[3] = {};
    // The region ends at 1 + 2 = 3 in an array of 2. It leaves two traces: a note of misuse, taken
    // on the next line, and a pending exception, deliberately left for the call after it.
    env->SetIntArrayRegion(pixels, 1, 2, values);  // one past the end
    EXPECT_EQ(jvm.takeMisuse(), std::vector<std::string>{"bad region: SetIntArrayRegion"});
    // With the exception pending, the next call is misuse too.
    EXPECT_EQ(env->NewByteArray(1) != nullptr, true);
    // Taking the notes empties the list, so the bad region from before does not appear again. The
    // creation was noted and still returned an array.
    EXPECT_EQ(jvm.takeMisuse(), std::vector<std::string>{"exception pending: NewByteArray"});
    EXPECT_EQ(jvm.takeException(), "java/lang/ArrayIndexOutOfBoundsException");
    // Taking an exception also clears it; without that, the calls below would be noted as made
    // with one pending.
    EXPECT_EQ(jvm.takeException(), "");

    // A function that a JVM has and this environment lacks: a trap that names it.
    EXPECT_EQ(env->GetPrimitiveArrayCritical(pixels, nullptr), nullptr);
    // An unknown class is both noted and thrown. The missing function before it is noted without
    // an exception, or this call would have added a note of its own for the pending one.
    EXPECT_EQ(env->FindClass("java/lang/Object"), nullptr);
    EXPECT_EQ(jvm.takeMisuse(),
              (std::vector<std::string>{"unimplemented: GetPrimitiveArrayCritical", "unknown class: FindClass"}));
    EXPECT_EQ(jvm.takeException(), "java/lang/NoClassDefFoundError");

    // The cast gets an int array past the compiler as a string; the environment has to find the
    // wrong kind at run time, and answers 0.
    EXPECT_EQ(env->GetStringLength(reinterpret_cast<jstring>(pixels)), 0);
    // A negative length is an ordinary Java exception and not misuse, so the notes below hold just
    // the bad reference.
    EXPECT_EQ(env->NewIntArray(-1), nullptr);
    EXPECT_EQ(jvm.takeMisuse(), std::vector<std::string>{"bad reference: GetStringLength"});
    EXPECT_EQ(jvm.takeException(), "java/lang/NegativeArraySizeException");
}

// What a JVM refuses beyond ranges and kinds: characters given back with another string,
// an object array begun with an element of another class, a null buffer for a region.
TEST(CheckJvm, NotesArgumentsThatDoNotBelongTogether) {
    CheckJvm jvm;
    JNIEnv* env = jvm.env();
    const jstring first = jvm.string(u"a");
    const jstring second = jvm.string(u"b");
    // The characters belong to the first string but are given back with the second.
    env->ReleaseStringChars(second, env->GetStringChars(first, nullptr));
    EXPECT_EQ(jvm.takeMisuse(), std::vector<std::string>{"bad release: ReleaseStringChars"});

    const jintArray pixels = env->NewIntArray(2);
    EXPECT_EQ(env->NewObjectArray(1, env->FindClass("java/lang/String"), pixels), nullptr);
    EXPECT_EQ(jvm.takeMisuse(), std::vector<std::string>{"bad argument: NewObjectArray"});
    // Has to be taken before the next call, which would otherwise be noted for the pending
    // exception as well.
    EXPECT_EQ(jvm.takeException(), "java/lang/ArrayStoreException");

    env->SetIntArrayRegion(pixels, 0, 2, nullptr);
    EXPECT_EQ(jvm.takeMisuse(), std::vector<std::string>{"bad argument: SetIntArrayRegion"});
    // The refused write must leave the array as it was.
    EXPECT_EQ(jvm.ints(pixels), (std::vector<jint>{0, 0}));
}

TEST(CheckJvm, ForgetsAResultItNoLongerNeeds) {
    CheckJvm jvm;
    const jbyteArray file = jvm.byteArray(std::vector<std::uint8_t>(1000, 7));
    ASSERT_TRUE(jvm.bytes(file));
    // After this the handle is no longer known: the helper finds no bytes, and a JNI call on it
    // answers 0 with a note instead of reading the old contents.
    jvm.forget(file);
    EXPECT_FALSE(jvm.bytes(file));
    EXPECT_EQ(jvm.env()->GetArrayLength(file), 0);
    EXPECT_EQ(jvm.takeMisuse(), std::vector<std::string>{"bad reference: GetArrayLength"});
}

// A stand-in for a tethering export: it fails as a JVM out of heap makes it fail, leaving
// the OutOfMemoryError pending on its own thread, and records an error text there.
thread_local const char* standInError = nullptr;

// Reads the text of whichever thread calls it, so it gives the right answer only on the thread
// where the failure happened. It creates a string, which would be misuse while an exception is
// pending; the caller has to clear that first.
jstring JNICALL standInLastError(JNIEnv* env, jclass) {
    return standInError == nullptr ? nullptr : env->NewStringUTF(standInError);
}

TEST(ThreadCall, AsksForThePendingExceptionOnTheCallingThreadAndClearsIt) {
    CheckJvm jvm;
    std::thread::id caller;
    // Armed here, on the test's own thread, and used up by the creation that the call makes on its
    // thread.
    jvm.failNextCreation();
    const auto outcome = callOnThread(jvm, standInLastError, [&] {
        caller = std::this_thread::get_id();
        // Set on the worker's copy of the variable; the copy on the test's thread stays null. The
        // text can therefore reach the outcome only if it is asked for on the worker.
        standInError = "Read (0x8007000E)";
        return jvm.env()->NewByteArray(16);
    });
    EXPECT_NE(caller, std::this_thread::get_id());
    EXPECT_EQ(outcome.result, nullptr);
    EXPECT_EQ(outcome.trouble, "java/lang/OutOfMemoryError pending");
    // The text is read once the exception is out of the way: no call made with it pending.
    EXPECT_EQ(outcome.error, "Read (0x8007000E)");
    // Nothing may stay pending on the worker's thread, and the line after this one checks the same
    // for the test's own thread.
    EXPECT_EQ(jvm.threadsWithPendingException(), 0u);
    EXPECT_EQ(jvm.takeException(), "");

    // A call that leaves nothing: no trouble, and its thread's text is its own (none here).
    const auto clean = callOnThread(jvm, standInLastError, [&] { return jvm.env()->NewByteArray(2); });
    EXPECT_NE(clean.result, nullptr);
    EXPECT_EQ(clean.trouble, "");
    EXPECT_EQ(clean.error, "");
}

TEST(ThreadCall, ReportsMisuseBeforeThePendingException) {
    CheckJvm jvm;
    const jintArray pixels = jvm.intArray(std::vector<jint>{1, 2});
    // Without a function for the last error, the call still runs and reports its trouble. The
    // lambda returns 0 merely to have a result.
    const auto outcome = callOnThread(jvm, nullptr, [&] {
        const jint values[3] = {};
        jvm.env()->SetIntArrayRegion(pixels, 0, 3, values);
        return 0;
    });
    // The misuse caused the exception, so it comes first. Parts are joined by a semicolon, notes
    // carry the prefix "JNI", and the exception ends in "pending".
    EXPECT_EQ(outcome.trouble, "JNI bad region: SetIntArrayRegion; java/lang/ArrayIndexOutOfBoundsException pending");
    // No notes and no exception give an empty text, which is how an outcome says that nothing went
    // wrong.
    EXPECT_EQ(jniTrouble({}, ""), "");
    EXPECT_EQ(jniTrouble({"a: F", "b: G"}, ""), "JNI a: F; JNI b: G");
}

TEST(DeviceChoice, NamesEachKindAndChoosesTheCamera) {
    EXPECT_EQ(deviceKind(u"1\tMTP: 1.00\tCanon\tEOS R6\tEOS R6"), "camera");
    EXPECT_EQ(deviceKind(u"3\tMTP: 1.00\tGoogle\tPixel\tPixel"), "phone");
    EXPECT_EQ(deviceKind(u"0\tMSC:\t\t\t"), "generic");
    EXPECT_EQ(deviceKind(u"6\t\t\t\t"), "audio recorder");
    // A type without a name of its own is shown by its number.
    EXPECT_EQ(deviceKind(u"12\t\t\t\t"), "type 12");

    using Listing = std::vector<std::optional<std::u16string>>;
    const std::u16string reader = u"0\tMSC:\tGeneric\tReader\tReader";
    const std::u16string phone = u"3\tMTP: 1.00\tGoogle\tPixel\tPixel";
    const std::u16string camera = u"1\tMTP: 1.00\tNikon\tZ 6\tZ 6";
    const std::u16string ptpGeneric = u"0\tPTP: 1.00\tOld\tCam\tCam";
    // A device of the camera kind wins wherever it stands: behind the reader at 0 and the phone at
    // 1, it gives 2. Without one, the first entry whose protocol starts with MTP or PTP is taken,
    // in either case, so the generic device at 1 comes before the phone at 2. A reader that speaks
    // neither is not a fallback.
    const struct {
        const char* name;
        Listing listing;
        std::optional<std::size_t> chosen;
    } cases[] = {
        {"a camera behind a reader and a phone", {reader, phone, camera}, 2},
        {"the first of two cameras", {camera, camera}, 0},
        {"no camera by kind: the first that speaks MTP or PTP", {reader, ptpGeneric, phone}, 1},
        {"protocol in lower case", {u"0\tmtp\t\t\t"}, 0},
        {"a device that could not be described is passed over", {std::nullopt, camera}, 1},
        {"nothing that is a camera", {reader, std::nullopt}, std::nullopt},
        {"no devices", {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(chosenCamera(c.listing), c.chosen) << c.name;
}

using Dataset = tavimero::testing::MtpDataWriter;

// Writes the fields in the order in which the parser must read them. The five code lists differ in
// content, so a parser that mixed two of them up, or skipped one, would return the wrong codes for
// the playback formats, which come last.
std::vector<std::uint8_t> eosDeviceInfo() {
    return Dataset{}
        .u16(100).u32(11).u16(100).text(u"").u16(0)
        .codes({0x1001, 0x1009, 0x9114, 0x9115, 0x9116})
        .codes({0x4002, 0xC181})
        .codes({0xD402})
        .codes({0x3801})
        .codes({0x3801, 0xB108})
        .text(u"Canon Inc.").text(u"Canon EOS R6 \u00e9").text(u"3-1.8.1").text(u"")
        .bytes;
}

TEST(MtpDataset, ReadsTheDeviceInfoDataset) {
    const auto info = parseDeviceInfo(eosDeviceInfo());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->vendorExtension, 11u);
    EXPECT_EQ(info->operations, (std::vector<std::uint16_t>{0x1001, 0x1009, 0x9114, 0x9115, 0x9116}));
    EXPECT_EQ(info->events, (std::vector<std::uint16_t>{0x4002, 0xC181}));
    EXPECT_EQ(info->playbackFormats, (std::vector<std::uint16_t>{0x3801, 0xB108}));
    EXPECT_EQ(info->manufacturer, u"Canon Inc.");
    EXPECT_EQ(info->model, u"Canon EOS R6 \u00e9");
    EXPECT_EQ(info->deviceVersion, u"3-1.8.1");
    EXPECT_EQ(info->serialNumber, u"");  // an empty string is a count of 0
    // Codes are printed as four hexadecimal digits with spaces between them, and an empty list as
    // a word, so that a report line does not end in nothing.
    EXPECT_EQ(codeList(info->operations), "0x1001 0x1009 0x9114 0x9115 0x9116");
    EXPECT_EQ(codeList({}), "none");

    // Cut anywhere, the dataset is refused rather than read past its end.
    const std::vector<std::uint8_t> whole = eosDeviceInfo();
    // Runs through every shorter length, from no bytes at all to one byte short. The last byte is
    // the count of the empty serial number, so even a dataset that lacks only that is refused.
    for (std::size_t length = 0; length < whole.size(); ++length)
        EXPECT_FALSE(parseDeviceInfo(std::span(whole).first(length))) << length;
    // A list that claims more codes than there are bytes.
    EXPECT_FALSE(parseDeviceInfo(Dataset{}.u16(100).u32(0).u16(0).text(u"").u16(0).u32(0x40000000).bytes));
}

TEST(MtpDataset, SaysWhichCaptureEventPathsTheCameraAdvertises) {
    // Fills in just the two lists that the cases vary; the rest of the device information keeps
    // its defaults.
    const auto paths = [](std::initializer_list<std::uint16_t> operations, std::initializer_list<std::uint16_t> events) {
        DeviceInfo info;
        info.operations = operations;
        info.events = events;
        return vendorCapturePaths(info);
    };
    using Paths = std::vector<std::string>;
    EXPECT_EQ(paths({0x1001, 0x9114, 0x9115, 0x9116}, {}), Paths{"canon"});
    // The same operations as above without 0x9115: one missing operation is enough to lose the
    // path.
    EXPECT_EQ(paths({0x9114, 0x9116}, {}), Paths{});  // no event mode: no EOS path
    EXPECT_EQ(paths({0x90C7}, {0x4002}), Paths{"nikon"});
    // Operation 0x9201 alone and event 0xC201 alone lead to the same path, so either is enough.
    EXPECT_EQ(paths({0x9201}, {}), Paths{"sony"});
    EXPECT_EQ(paths({}, {0xC201}), Paths{"sony"});
    // Event 0x4002 gives no path by itself; in the case with 0x90C7 above, it was the operation
    // that counted.
    EXPECT_EQ(paths({0x1001, 0x1009}, {0x4002}), Paths{});
}

TEST(MtpDataset, ReadsRepliesAndTheMakersEventLists) {
    // A reply is the response code, a count, that many parameters, and then data up to the end.
    // The data are little-endian, so 0xBEEF comes back as EF BE.
    const auto reply = parseReply(Dataset{}.u32(0x2001).u32(1).u32(7).u16(0xBEEF).bytes);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->response, 0x2001u);
    EXPECT_EQ(reply->parameters, std::vector<std::uint32_t>{7});
    EXPECT_EQ(reply->data, (std::vector<std::uint8_t>{0xEF, 0xBE}));
    // Refused when the count claims 2 parameters and one follows, and below when the count itself
    // is missing.
    EXPECT_FALSE(parseReply(Dataset{}.u32(0x2001).u32(2).u32(7).bytes));
    EXPECT_FALSE(parseReply(Dataset{}.u32(0x2001).bytes));

    // EOS: records of size and type, the last of size 8 and type 0; a record that cannot be
    // one ends the list.
    EXPECT_EQ(eosEvents(Dataset{}.u32(16).u32(0xC189).u32(1).u32(2).u32(12).u32(0xC181).u32(5).u32(8).u32(0).bytes),
              (std::vector<std::uint32_t>{0xC189, 0xC181}));
    EXPECT_EQ(eosEvents(Dataset{}.u32(8).u32(0).bytes), std::vector<std::uint32_t>{});
    // The record claims 400 bytes where 8 are present.
    EXPECT_EQ(eosEvents(Dataset{}.u32(400).u32(0xC189).bytes), std::vector<std::uint32_t>{});
    // A record's size includes its own size and type fields, 8 bytes together, so a size of 4
    // cannot be right.
    EXPECT_EQ(eosEvents(Dataset{}.u32(4).u32(0xC189).bytes), std::vector<std::uint32_t>{});
    // Nikon: a count, then code and parameter; a short list gives what is whole.
    EXPECT_EQ(nikonEvents(Dataset{}.u16(2).u16(0x4002).u32(9).u16(0xC101).u32(0).bytes),
              (std::vector<std::uint32_t>{0x4002, 0xC101}));
    // An entry takes 6 bytes. The count says 3, but one whole entry and the bare code of a second
    // follow, so only the first is returned.
    EXPECT_EQ(nikonEvents(Dataset{}.u16(3).u16(0x4002).u32(9).u16(0xC101).bytes), std::vector<std::uint32_t>{0x4002});
    EXPECT_EQ(nikonEvents({}), std::vector<std::uint32_t>{});
}

TEST(MtpDataset, FindsTheObjectHandleInTheDriversIdentifier) {
    EXPECT_EQ(mtpObjectHandle(u"o1"), 1u);
    // Hexadecimal digits are accepted in both cases, even mixed.
    EXPECT_EQ(mtpObjectHandle(u"o9A2b"), 0x9A2Bu);
    EXPECT_EQ(mtpObjectHandle(u"oFFFFFFFF"), 0xFFFFFFFFu);
    // One more than the largest 32-bit handle: refused, since cutting it to 32 bits would give
    // handle 0.
    EXPECT_EQ(mtpObjectHandle(u"o100000000"), std::nullopt);
    EXPECT_EQ(mtpObjectHandle(u"o"), std::nullopt);
    EXPECT_EQ(mtpObjectHandle(u"s10001"), std::nullopt);
    // A stray character spoils the whole identifier; the digits before it are not taken as 0x12.
    EXPECT_EQ(mtpObjectHandle(u"o12G"), std::nullopt);
}

TEST(StepReport, ReadsTheMarkOfTheWeb) {
    // The number ends at the line break, and the lines after it are ignored.
    EXPECT_EQ(zoneOfMark("[ZoneTransfer]\r\nZoneId=3\r\nReferrerUrl=https://example.org/\r\n"), "zone 3 (Internet)");
    EXPECT_EQ(zoneOfMark("[ZoneTransfer]\r\nZoneId=4\r\n"), "zone 4 (restricted sites)");
    // Both digits are read: stopping at the first would report zone 1.
    EXPECT_EQ(zoneOfMark("[ZoneTransfer]\r\nZoneId=12\r\n"), "zone 12 (unknown)");
    EXPECT_EQ(zoneOfMark("[ZoneTransfer]\r\n"), "a Zone.Identifier stream without a zone");
    // A key without a number counts the same as no key at all.
    EXPECT_EQ(zoneOfMark("ZoneId=\r\n"), "a Zone.Identifier stream without a zone");
}

}  // namespace

}  // namespace tavimero::check
