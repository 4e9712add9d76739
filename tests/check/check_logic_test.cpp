// The field check's parts that make no Windows call: its options, its lines, the names it
// saves under, its BMP files and its JNI environment.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bitmap_file.h"
#include "check_jvm.h"
#include "check_options.h"
#include "step_report.h"

namespace tavimero::check {

namespace {

TEST(CheckOptions, TakesEveryOptionAndKeepsDefaultsOtherwise) {
    const ParsedOptions none = parseOptions({});
    ASSERT_TRUE(none.options);
    EXPECT_EQ(none.options->device, u"");
    EXPECT_EQ(none.options->shutterTimeoutSeconds, 60);
    EXPECT_EQ(none.options->outFolder, u".");
    EXPECT_FALSE(none.options->noCamera);

    const ParsedOptions all = parseOptions({u"--device", u"2", u"--shutter-timeout", u"15", u"--image", u"C:\\a b.jpg",
                                            u"--video", u"D:\\clip.mp4", u"--out", u"out", u"--size", u"800",
                                            u"--no-camera"});
    ASSERT_TRUE(all.options) << all.error;
    EXPECT_EQ(all.options->device, u"2");
    EXPECT_EQ(all.options->shutterTimeoutSeconds, 15);
    EXPECT_EQ(all.options->image, u"C:\\a b.jpg");
    EXPECT_EQ(all.options->video, u"D:\\clip.mp4");
    EXPECT_EQ(all.options->outFolder, u"out");
    EXPECT_EQ(all.options->sizeLimit, 800);
    EXPECT_TRUE(all.options->noCamera);
}

TEST(CheckOptions, RefusesWhatItCannotUse) {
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
        {{u"photo.jpg"}, "unknown argument photo.jpg"},
    };
    for (const auto& c : cases) {
        const ParsedOptions parsed = parseOptions(c.arguments);
        EXPECT_FALSE(parsed.options) << c.error;
        EXPECT_EQ(parsed.error, c.error);
    }
}

TEST(StepReport, PrintsOneLineAStepAndTalliesTheFailures) {
    std::string out;
    StepReport report([&](std::string_view text) { out += text; });
    report.ok("open", "camera");
    report.ok("close");
    report.note("Press the camera's shutter now.");
    report.failed("download", "GetStream (0x80070005)");
    report.skipped("wicDecode", "name an image with --image");
    EXPECT_EQ(report.finish(), 1);
    EXPECT_EQ(out,
              "open: OK (camera)\n"
              "close: OK\n"
              "Press the camera's shutter now.\n"
              "download: FAILED: GetStream (0x80070005)\n"
              "wicDecode: SKIPPED (name an image with --image)\n"
              "3 steps, 1 failed\n");

    std::string clean;
    StepReport passing([&](std::string_view text) { clean += text; });
    passing.ok("exports");
    EXPECT_EQ(passing.finish(), 0);
    EXPECT_EQ(clean, "exports: OK\n1 step, 0 failed\n");
}

TEST(StepReport, ShowsCameraTextsAsUtf8OnOneLine) {
    EXPECT_EQ(utf8(u"Caf\u00e9 \u65e5\u672c \U0001F4F7"), "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xB7");
    EXPECT_EQ(utf8(std::u16string{u'a', char16_t(0xD800), u'b', char16_t(0xDC00)}), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    EXPECT_EQ(shown(u"other\t{X}\r\n"), "other {X}  ");
}

TEST(StepReport, DescribesTheDeviceLine) {
    EXPECT_EQ(describedDevice(u"1\tMTP: 1.00\tOrvanel\tT-1\tStudio camera"),
              "type 1, protocol \"MTP: 1.00\", manufacturer \"Orvanel\", model \"T-1\", name \"Studio camera\"");
    // The friendly name comes last and keeps its own tabs; missing fields stay empty.
    EXPECT_EQ(describedDevice(u"0\t\t\t\tA\tB"),
              "type 0, protocol \"\", manufacturer \"\", model \"\", name \"A B\"");
    EXPECT_EQ(describedDevice(u"6"), "type 6");
}

TEST(StepReport, FindsTheAddedObject) {
    EXPECT_EQ(addedObject(u"added\to1"), u"o1");
    EXPECT_EQ(addedObject(u"added\t"), u"");
    EXPECT_EQ(addedObject(u"removed"), std::nullopt);
    EXPECT_EQ(addedObject(u"vendor\t49153\t7"), std::nullopt);
}

TEST(SafeFileName, KeepsTheCameraFromWritingOutsideTheFolder) {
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
    ASSERT_EQ(file->size(), 54u + 16u);
    EXPECT_EQ((*file)[0], 'B');
    EXPECT_EQ((*file)[1], 'M');
    EXPECT_EQ((*file)[2], 70);   // file size
    EXPECT_EQ((*file)[10], 54);  // pixels at
    EXPECT_EQ((*file)[18], 2);   // width
    EXPECT_EQ((*file)[22], 2);   // height, bottom row first
    EXPECT_EQ((*file)[28], 24);
    const std::vector<std::uint8_t> rows(file->begin() + 54, file->end());
    EXPECT_EQ(rows, (std::vector<std::uint8_t>{0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0,  // blue, white
                                               0, 0, 0xFF, 0, 0xFF, 0, 0, 0}));       // red, green
}

TEST(BitmapFile, RefusesWhatIsNoPixelArray) {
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
    EXPECT_EQ(env->GetStringLength(in), 16);
    const jchar* chars = env->GetStringChars(in, nullptr);
    ASSERT_NE(chars, nullptr);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(chars), 16), u"D:\\Fotos\\\u00e9t\u00e9.jpg");
    env->ReleaseStringChars(in, chars);

    const std::vector<std::uint8_t> bytes = {1, 2, 250};
    const jbyteArray file = jvm.byteArray(bytes);
    EXPECT_EQ(env->GetArrayLength(file), 3);
    jbyte copy[3] = {};
    env->GetByteArrayRegion(file, 0, 3, copy);
    EXPECT_EQ(std::memcmp(copy, bytes.data(), 3), 0);

    const jintArray pixels = env->NewIntArray(5);
    const jint header[2] = {7, 8};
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
    env->DeleteLocalRef(id);
    EXPECT_EQ(env->GetArrayLength(ids), 2);
    const auto elements = jvm.elements(ids);
    ASSERT_TRUE(elements);
    EXPECT_EQ((*elements)[0], nullptr);
    EXPECT_EQ(jvm.text((*elements)[1]), u"dev");
    EXPECT_EQ(jvm.text(env->NewStringUTF("Read (0x800704C7)")), u"Read (0x800704C7)");
    EXPECT_EQ(jvm.takeMisuse(), std::vector<std::string>{});
    EXPECT_EQ(jvm.takeException(), "");
}

TEST(CheckJvm, NotesMisuseAndPendingExceptions) {
    CheckJvm jvm;
    JNIEnv* env = jvm.env();
    const jintArray pixels = env->NewIntArray(2);
    const jint values[3] = {};
    env->SetIntArrayRegion(pixels, 1, 2, values);  // one past the end
    EXPECT_EQ(jvm.takeMisuse(), std::vector<std::string>{"bad region: SetIntArrayRegion"});
    // With the exception pending, the next call is misuse too.
    EXPECT_EQ(env->NewByteArray(1) != nullptr, true);
    EXPECT_EQ(jvm.takeMisuse(), std::vector<std::string>{"exception pending: NewByteArray"});
    EXPECT_EQ(jvm.takeException(), "java/lang/ArrayIndexOutOfBoundsException");
    EXPECT_EQ(jvm.takeException(), "");

    // A function that a JVM has and this environment lacks: a trap that names it.
    EXPECT_EQ(env->GetPrimitiveArrayCritical(pixels, nullptr), nullptr);
    EXPECT_EQ(env->FindClass("java/lang/Object"), nullptr);
    EXPECT_EQ(jvm.takeMisuse(),
              (std::vector<std::string>{"unimplemented: GetPrimitiveArrayCritical", "unknown class: FindClass"}));
    EXPECT_EQ(jvm.takeException(), "java/lang/NoClassDefFoundError");

    EXPECT_EQ(env->GetStringLength(reinterpret_cast<jstring>(pixels)), 0);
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
    env->ReleaseStringChars(second, env->GetStringChars(first, nullptr));
    EXPECT_EQ(jvm.takeMisuse(), std::vector<std::string>{"bad release: ReleaseStringChars"});

    const jintArray pixels = env->NewIntArray(2);
    EXPECT_EQ(env->NewObjectArray(1, env->FindClass("java/lang/String"), pixels), nullptr);
    EXPECT_EQ(jvm.takeMisuse(), std::vector<std::string>{"bad argument: NewObjectArray"});
    EXPECT_EQ(jvm.takeException(), "java/lang/ArrayStoreException");

    env->SetIntArrayRegion(pixels, 0, 2, nullptr);
    EXPECT_EQ(jvm.takeMisuse(), std::vector<std::string>{"bad argument: SetIntArrayRegion"});
    EXPECT_EQ(jvm.ints(pixels), (std::vector<jint>{0, 0}));
}

TEST(CheckJvm, ForgetsAResultItNoLongerNeeds) {
    CheckJvm jvm;
    const jbyteArray file = jvm.byteArray(std::vector<std::uint8_t>(1000, 7));
    ASSERT_TRUE(jvm.bytes(file));
    jvm.forget(file);
    EXPECT_FALSE(jvm.bytes(file));
    EXPECT_EQ(jvm.env()->GetArrayLength(file), 0);
    EXPECT_EQ(jvm.takeMisuse(), std::vector<std::string>{"bad reference: GetArrayLength"});
}

}  // namespace

}  // namespace tavimero::check
