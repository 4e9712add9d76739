/*
 * Checks the fake JNI environment from two sides: calls go through the JNIEnv function table, as a
 * library would make them, while the FakeJvm's own members build the inputs and inspect the
 * results. Wrong use is expected to be written to a log, so the tests compare violations() with
 * the exact texts in order, and an empty list means the calls were accepted. Pending exceptions
 * are state apart from that log, and clearing one leaves the log as it was. For that reason every
 * test, and every row of a table of cases, starts with a new FakeJvm.
 */
#include "fake_jvm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <thread>

namespace tavimero::testing {

namespace {

using Violations = std::vector<std::string>;

// How the test and the library each reach the arrays of one element type.
template <typename T>
struct Elements;

// T is the type the JNI functions take and ApiType the one the FakeJvm members take. Vectors are
// rebuilt element by element between the two, so a jbyte of -128 goes in as 128 and comes back as
// -128. read() hands on an empty optional, which compares unequal to any vector, so a failed read
// fails the test without being dereferenced.
#define TAVIMERO_ELEMENTS(T, ArrayType, Name, ApiType, maker, reader)                                  \
    template <>                                                                                       \
    struct Elements<T> {                                                                              \
        static jarray make(FakeJvm& jvm, const std::vector<T>& items) {                               \
            return jvm.maker(std::vector<ApiType>(items.begin(), items.end()));                       \
        }                                                                                             \
        static std::optional<std::vector<T>> read(const FakeJvm& jvm, jobject array) {                \
            const auto items = jvm.reader(array);                                                     \
            if (!items) return std::nullopt;                                                          \
            return std::vector<T>(items->begin(), items->end());                                      \
        }                                                                                             \
        static jarray create(JNIEnv* env, jsize length) { return env->New##Name##Array(length); }     \
        static void get(JNIEnv* env, jarray array, jsize start, jsize length, T* buffer) {            \
            env->Get##Name##ArrayRegion(static_cast<ArrayType>(array), start, length, buffer);        \
        }                                                                                             \
        static void set(JNIEnv* env, jarray array, jsize start, jsize length, const T* buffer) {      \
            env->Set##Name##ArrayRegion(static_cast<ArrayType>(array), start, length, buffer);        \
        }                                                                                             \
    };
// Bytes are the one case where the two element types differ: signed in JNI, unsigned in the
// FakeJvm members.
TAVIMERO_ELEMENTS(jbyte, jbyteArray, Byte, std::uint8_t, byteArray, bytes)
TAVIMERO_ELEMENTS(jint, jintArray, Int, jint, intArray, ints)
TAVIMERO_ELEMENTS(jfloat, jfloatArray, Float, float, floatArray, floats)
TAVIMERO_ELEMENTS(jlong, jlongArray, Long, jlong, longArray, longs)
TAVIMERO_ELEMENTS(jboolean, jbooleanArray, Boolean, jboolean, booleanArray, booleans)
#undef TAVIMERO_ELEMENTS

template <typename T>
class FakeJvmArrays : public ::testing::Test {};
using ElementTypes = ::testing::Types<jbyte, jint, jfloat, jlong, jboolean>;
// The type list goes through an alias because the preprocessor would take the commas between its
// template arguments as separators of macro arguments.
TYPED_TEST_SUITE(FakeJvmArrays, ElementTypes);

// Covers both directions: an array made by the fake and read through JNI, then one created and
// written through JNI and read back by the fake.
TYPED_TEST(FakeJvmArrays, RoundTripThroughRegions) {
    using E = Elements<TypeParam>;
    using Limits = std::numeric_limits<TypeParam>;
    FakeJvm jvm;
    JNIEnv* env = jvm.env();
    // lowest() rather than min(), which for jfloat would be the smallest positive normal value
    // instead of the most negative one. For jboolean, an unsigned 8-bit type, max() is 255, so the
    // round trip also shows that values are not reduced to 0 and 1.
    const std::vector<TypeParam> items = {TypeParam(1), TypeParam(0), Limits::max(), Limits::lowest()};
    const auto size = static_cast<jsize>(items.size());

    const jarray given = E::make(jvm, items);
    ASSERT_EQ(env->GetArrayLength(given), size);
    std::vector<TypeParam> copy(items.size());
    E::get(env, given, 0, size, copy.data());
    EXPECT_EQ(copy, items);

    // Two elements longer than the data, so that a write at index 1 leaves one untouched element
    // at either end. For jint the result must be 0, 1, 0, max, lowest, 0; an offset or length
    // wrong by one would disturb an end.
    const jarray created = E::create(env, size + 2);
    ASSERT_NE(created, nullptr);
    // A new array must start out zeroed, as Java guarantees.
    EXPECT_EQ(E::read(jvm, created), std::vector<TypeParam>(items.size() + 2));
    E::set(env, created, 1, size, items.data());
    std::vector<TypeParam> expected(items.size() + 2);
    std::ranges::copy(items, expected.begin() + 1);
    EXPECT_EQ(E::read(jvm, created), expected);

    // Only the Set...Region call counts: creating an array, filling it from the test's side and
    // reading a region leave the counter alone.
    EXPECT_EQ(jvm.regionWrites(created), 1);
    EXPECT_EQ(jvm.regionWrites(given), 0);
    EXPECT_EQ(jvm.violations(), Violations{});
    EXPECT_FALSE(jvm.exceptionPending());
}

// A refused region must leave four traces: the violation text, the pending Java exception, an
// unchanged array and an unchanged caller's buffer.
TEST(FakeJvm, RegionOutsideTheArrayIsRefusedAsByTheJvm) {
    struct Case {
        bool write;
        jsize start;
        jsize length;
        const char* violation;
    };
    // All cases use an array of 3. Start 3 with length 1 is the first index past the end, and
    // start 2 with length 2 begins inside but runs out. In the last case start + length does not
    // fit in 32 bits; wrapped round it would be negative and pass a plain comparison with 3, so
    // the check has to be made without that sum.
    const Case cases[] = {
        {false, -1, 1, "bad region: GetIntArrayRegion start -1 length 1 of 3"},
        {false, 0, 4, "bad region: GetIntArrayRegion start 0 length 4 of 3"},
        {false, 3, 1, "bad region: GetIntArrayRegion start 3 length 1 of 3"},
        {false, 1, -1, "bad region: GetIntArrayRegion start 1 length -1 of 3"},
        {true, 2, 2, "bad region: SetIntArrayRegion start 2 length 2 of 3"},
        {true, std::numeric_limits<jsize>::max(), 2,
         "bad region: SetIntArrayRegion start 2147483647 length 2 of 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.violation);
        FakeJvm jvm;
        const std::vector<jint> items = {1, 2, 3};
        const jintArray array = jvm.intArray(items);
        // Eight elements are more than the longest length asked for, 4, and 77 is not among the
        // array's values, so even a partial copy into the buffer would show.
        std::vector<jint> buffer(8, 77);
        if (c.write)
            jvm.env()->SetIntArrayRegion(array, c.start, c.length, buffer.data());
        else
            jvm.env()->GetIntArrayRegion(array, c.start, c.length, buffer.data());
        EXPECT_EQ(jvm.violations(), Violations{c.violation});
        EXPECT_EQ(jvm.pendingException(), "java/lang/ArrayIndexOutOfBoundsException");
        EXPECT_EQ(jvm.ints(array), items);
        EXPECT_EQ(buffer, std::vector<jint>(8, 77));
    }
}

// The typed JNI references are unrelated C++ pointer types, hence the casts to pass the wrong one.
// The violation names the object's actual class in the JVM's notation, where [B is a byte array.
TEST(FakeJvm, ReferenceOfTheWrongKindIsViolation) {
    struct Case {
        std::function<void(FakeJvm&, JNIEnv*)> call;
        const char* violation;
    };
    const std::vector<std::uint8_t> bytes = {1, 2};
    const Case cases[] = {
        {[&](FakeJvm& jvm, JNIEnv* env) {
             jint out[2];
             env->GetIntArrayRegion(reinterpret_cast<jintArray>(jvm.byteArray(bytes)), 0, 2, out);
         },
         "bad reference: GetIntArrayRegion to [B"},
        {[](FakeJvm& jvm, JNIEnv* env) { env->GetArrayLength(reinterpret_cast<jarray>(jvm.string(u"x"))); },
         "bad reference: GetArrayLength to java/lang/String"},
        {[&](FakeJvm& jvm, JNIEnv* env) { env->GetStringLength(reinterpret_cast<jstring>(jvm.byteArray(bytes))); },
         "bad reference: GetStringLength to [B"},
        {[](FakeJvm&, JNIEnv* env) { env->GetArrayLength(nullptr); }, "bad reference: GetArrayLength null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.violation);
        FakeJvm jvm;
        c.call(jvm, jvm.env());
        EXPECT_EQ(jvm.violations(), Violations{c.violation});
    }
}

TEST(FakeJvm, StringsRoundTripAndCharactersAreAccountedFor) {
    FakeJvm jvm;
    JNIEnv* env = jvm.env();
    // Eight UTF-16 units: six for the word and the space, two for the character outside the 16-bit
    // range. GetStringLength counts these units, while the UTF length below counts bytes: 8 for
    // the first six units plus 3 for each surrogate.
    const std::u16string text = u"Grüße \U0001F4F7";
    const jstring given = jvm.string(text);

    ASSERT_EQ(env->GetStringLength(given), static_cast<jsize>(text.size()));
    EXPECT_EQ(env->GetStringUTFLength(given), 14);  // ü and ß take 2 bytes, each surrogate 3
    const jchar* chars = env->GetStringChars(given, nullptr);
    ASSERT_NE(chars, nullptr);
    EXPECT_EQ(std::u16string(chars, chars + text.size()), text);
    EXPECT_EQ(jvm.liveStringChars(), 1);
    // The release must pass the very pointer that GetStringChars returned; the live count then
    // falls back to zero, which is how a leak would be noticed.
    env->ReleaseStringChars(given, chars);
    EXPECT_EQ(jvm.liveStringChars(), 0);

    // char16_t and jchar are distinct types of the same width, so the pointer needs a cast. The
    // length is given in units, not bytes.
    const jstring made = env->NewString(reinterpret_cast<const jchar*>(text.data()), static_cast<jsize>(text.size()));
    EXPECT_EQ(jvm.text(made), text);
    EXPECT_EQ(jvm.className(made), "java/lang/String");
    EXPECT_EQ(jvm.violations(), Violations{});

    // These characters were already given back, so a second release must be reported. The clean
    // log is asserted just before, which pins the violation on this call.
    env->ReleaseStringChars(given, chars);
    EXPECT_EQ(jvm.violations(), Violations{"bad release: ReleaseStringChars of characters not handed out"});
}

// Modified UTF-8 differs from the standard form in two ways tested here: the null character is
// written as two bytes, and a character beyond U+FFFF as two surrogates of three bytes each.
TEST(FakeJvm, NewStringUtfDecodesModifiedUtf8) {
    struct Case {
        const char* bytes;
        std::optional<std::u16string> text;
    };
    // In the surrogate case ED A0 BD decodes to D83D and ED B3 B7 to DCF7, together U+1F4F7. The
    // literal with the encoded null is split before the b, which would otherwise be read as
    // another hex digit, and its expected text is given with a length because a plain literal
    // would end at the null. The last case stops after a lead byte.
    const Case cases[] = {
        {"plain", u"plain"},
        {"\xC3\xBC\xE2\x82\xAC", u"ü€"},
        {"a\xC0\x80" "b", std::u16string(u"a\0b", 3)},
        {"\xED\xA0\xBD\xED\xB3\xB7", u"\U0001F4F7"},  // a surrogate pair, unit by unit
        {"\xF0\x9F\x93\xB7", std::nullopt},          // standard UTF-8 only
        {"\xC3", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        FakeJvm jvm;
        const jstring made = jvm.env()->NewStringUTF(c.bytes);
        if (c.text) {
            EXPECT_EQ(jvm.text(made), c.text);
            EXPECT_EQ(jvm.violations(), Violations{});
        } else {
            EXPECT_EQ(made, nullptr);
            EXPECT_EQ(jvm.violations(), Violations{"bad argument: NewStringUTF not modified UTF-8"});
        }
    }
}

TEST(FakeJvm, ObjectArraysHoldTheirElements) {
    FakeJvm jvm;
    JNIEnv* env = jvm.env();
    const jclass stringClass = env->FindClass("java/lang/String");
    ASSERT_NE(stringClass, nullptr);
    const jstring first = env->NewStringUTF("first");
    const jobjectArray array = env->NewObjectArray(2, stringClass, nullptr);
    ASSERT_NE(array, nullptr);
    env->SetObjectArrayElement(array, 0, first);
    // The lines below go on using this pointer and expect a clean log: in the fake, deleting a
    // local reference does not invalidate the object or change its address.
    env->DeleteLocalRef(first);

    EXPECT_EQ(jvm.elements(array), (std::vector<jobject>{first, nullptr}));
    // Comparing pointers works because the fake returns the same reference for the same object. A
    // real JVM may return a different one, where IsSameObject would be needed.
    EXPECT_EQ(env->GetObjectArrayElement(array, 0), first);
    EXPECT_EQ(jvm.className(array), "[Ljava/lang/String;");
    // Storing an object element counts as a write of the array, just as a region write does for
    // primitive ones.
    EXPECT_EQ(jvm.regionWrites(array), 1);
    EXPECT_EQ(env->GetObjectClass(first), stringClass);
    EXPECT_TRUE(env->IsInstanceOf(first, stringClass));
    EXPECT_FALSE(env->IsInstanceOf(array, stringClass));
    EXPECT_EQ(jvm.violations(), Violations{});

    const std::vector<jint> ints = {1};
    // An int array is no String, so the store must be refused by the array's element class.
    env->SetObjectArrayElement(array, 1, jvm.intArray(ints));
    EXPECT_EQ(jvm.pendingException(), "java/lang/ArrayStoreException");
    // Without this the FindClass below would itself be logged as a call made with an exception
    // pending.
    jvm.clearException();
    EXPECT_EQ(env->FindClass("no/Such"), nullptr);
    EXPECT_EQ(jvm.pendingException(), "java/lang/NoClassDefFoundError");
    EXPECT_EQ(jvm.violations(), (Violations{"bad argument: SetObjectArrayElement element is no java/lang/String",
                                            "unknown class: FindClass no/Such"}));
}

// Functions that hand out or take back direct pointers into array or string storage must return
// null and be logged. GetStringChars is not in the table: the fake supports it and counts its
// outstanding pointers.
TEST(FakeJvm, PinningIsViolation) {
    struct Pinnable {
        jbyteArray bytes;
        jintArray ints;
        jstring text;
    };
    struct Case {
        const char* function;
        // The common return type lets pointers to bytes, ints and characters share one check; the
        // release calls have no result, so their lambdas return null to satisfy it.
        std::function<const void*(JNIEnv*, const Pinnable&)> call;
    };
    jbyte byteBuffer[1];
    jchar charBuffer[1];
    const Case cases[] = {
        {"GetByteArrayElements",
         [](JNIEnv* env, const Pinnable& o) { return env->GetByteArrayElements(o.bytes, nullptr); }},
        {"ReleaseByteArrayElements",
         [&](JNIEnv* env, const Pinnable& o) {
             env->ReleaseByteArrayElements(o.bytes, byteBuffer, 0);
             return nullptr;
         }},
        {"GetIntArrayElements",
         [](JNIEnv* env, const Pinnable& o) { return env->GetIntArrayElements(o.ints, nullptr); }},
        {"GetPrimitiveArrayCritical",
         [](JNIEnv* env, const Pinnable& o) { return env->GetPrimitiveArrayCritical(o.bytes, nullptr); }},
        {"ReleasePrimitiveArrayCritical",
         [&](JNIEnv* env, const Pinnable& o) {
             env->ReleasePrimitiveArrayCritical(o.bytes, byteBuffer, 0);
             return nullptr;
         }},
        {"GetStringCritical", [](JNIEnv* env, const Pinnable& o) { return env->GetStringCritical(o.text, nullptr); }},
        {"ReleaseStringCritical",
         [&](JNIEnv* env, const Pinnable& o) {
             env->ReleaseStringCritical(o.text, charBuffer);
             return nullptr;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        FakeJvm jvm;
        const std::vector<std::uint8_t> bytes = {1};
        const std::vector<jint> ints = {1};
        const Pinnable objects{jvm.byteArray(bytes), jvm.intArray(ints), jvm.string(u"x")};
        EXPECT_EQ(c.call(jvm.env(), objects), nullptr);
        EXPECT_EQ(jvm.violations(), Violations{std::string("pinning: ") + c.function});
    }
}

TEST(FakeJvm, EverySlotIsFilledAndOthersNameThemselves) {
    FakeJvm jvm;
    JNIEnv* env = jvm.env();
    const auto* slots = reinterpret_cast<void* const*>(env->functions);
    // The first four entries of the JNI function table are reserved and may be null; GetVersion is
    // the first real one. Taking the count from the structure's size makes the loop follow the JNI
    // header in use.
    for (std::size_t slot = 4; slot < sizeof(JNINativeInterface_) / sizeof(void*); ++slot)
        EXPECT_NE(slots[slot], nullptr) << "slot " << slot;

    const jclass stringClass = env->FindClass("java/lang/String");
    // A function the fake does not implement returns the zero of its type and logs its own name,
    // so an unexpected call is identified instead of jumping through a null pointer.
    EXPECT_EQ(env->GetVersion(), 0);
    // The C++ wrappers of the variadic slots call the va_list ones; these go direct.
    env->functions->CallStaticVoidMethod(env, stringClass, nullptr, 1, 2.0);
    EXPECT_EQ(env->CallStaticDoubleMethod(stringClass, nullptr), 0.0);
    EXPECT_EQ(env->GetStringUTFChars(jvm.string(u"x"), nullptr), nullptr);
    EXPECT_EQ(env->GetModule(stringClass), nullptr);
    EXPECT_EQ(jvm.violations(), (Violations{"unimplemented: GetVersion", "unimplemented: CallStaticVoidMethod",
                                            "unimplemented: CallStaticDoubleMethodV",
                                            "unimplemented: GetStringUTFChars", "unimplemented: GetModule"}));
}

TEST(FakeJvm, FailedCreationGivesNullAndOutOfMemoryError) {
    struct Case {
        const char* function;
        std::function<jobject(JNIEnv*, jclass)> create;
    };
    const jchar unit = u'x';
    const Case cases[] = {
        {"NewByteArray", [](JNIEnv* env, jclass) { return env->NewByteArray(4); }},
        {"NewIntArray", [](JNIEnv* env, jclass) { return env->NewIntArray(4); }},
        {"NewFloatArray", [](JNIEnv* env, jclass) { return env->NewFloatArray(4); }},
        {"NewString", [&](JNIEnv* env, jclass) { return env->NewString(&unit, 1); }},
        {"NewStringUTF", [](JNIEnv* env, jclass) { return env->NewStringUTF("x"); }},
        {"NewObjectArray", [](JNIEnv* env, jclass strings) { return env->NewObjectArray(1, strings, nullptr); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        FakeJvm jvm;
        // Looked up before the failure is armed, so that the creation under test is the first call
        // to meet it.
        const jclass strings = jvm.env()->FindClass("java/lang/String");
        jvm.failNextCreation();
        EXPECT_EQ(c.create(jvm.env(), strings), nullptr);
        EXPECT_EQ(jvm.pendingException(), "java/lang/OutOfMemoryError");
        // The second creation would otherwise run with the exception pending and be logged as a
        // violation.
        jvm.clearException();
        EXPECT_NE(c.create(jvm.env(), strings), nullptr);  // only the next one fails
        // Running out of memory is a legitimate outcome, not misuse, so it must leave the log
        // empty.
        EXPECT_EQ(jvm.violations(), Violations{});
    }
}

TEST(FakeJvm, OnlyCleanUpCallsAreAllowedWhileAnExceptionIsPending) {
    FakeJvm jvm;
    JNIEnv* env = jvm.env();
    const jstring text = jvm.string(u"text");
    // The characters and the array are obtained before the failure, since getting them afterwards
    // would break the rule being tested.
    const jchar* chars = env->GetStringChars(text, nullptr);
    const jintArray array = env->NewIntArray(1);
    jvm.failNextCreation();
    ASSERT_EQ(env->NewIntArray(1), nullptr);

    EXPECT_TRUE(env->ExceptionCheck());
    EXPECT_EQ(jvm.className(env->ExceptionOccurred()), "java/lang/OutOfMemoryError");
    env->ReleaseStringChars(text, chars);
    env->DeleteLocalRef(text);
    EXPECT_EQ(jvm.violations(), Violations{});

    // Querying a length is no clean-up call, so it is logged although the array is valid. After
    // ExceptionClear the same call answers 1 and adds nothing to the log.
    env->GetArrayLength(array);
    EXPECT_EQ(jvm.violations(), Violations{"exception pending: GetArrayLength"});
    env->ExceptionClear();
    EXPECT_FALSE(jvm.exceptionPending());
    EXPECT_EQ(env->GetArrayLength(array), 1);
    EXPECT_EQ(jvm.violations().size(), 1u);
}

TEST(FakeJvm, ThreadsShareTheEnvironmentButNotPendingExceptions) {
    FakeJvm jvm;
    JNIEnv* env = jvm.env();
    bool pendingOnOtherThread = false;
    // Joined at once, so the flag is written before it is read here and needs no lock. It has to
    // be taken on the other thread, because exceptionPending() answers for the calling thread.
    std::thread([&] {
        jvm.failNextCreation();
        env->NewIntArray(1);
        pendingOnOtherThread = jvm.exceptionPending();
    }).join();
    EXPECT_TRUE(pendingOnOtherThread);
    EXPECT_FALSE(jvm.exceptionPending());

    constexpr int threadCount = 8;
    constexpr int arraysEach = 200;
    // Sized before the threads start, and each thread appends only to its own inner vector, so the
    // test itself needs no lock and the fake is the only shared state under load.
    std::vector<std::vector<jintArray>> made(threadCount);
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while the threads already run.
    for (int t = 0; t < threadCount; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < arraysEach; ++i) {
                // Thread and index make each array's content unique, {3, 5} for the sixth array of
                // thread 3, so a mix-up among the 1600 arrays would show.
                const jint items[] = {t, i};
                const jintArray array = env->NewIntArray(2);
                env->SetIntArrayRegion(array, 0, 2, items);
                made[t].push_back(array);
            }
        });
    // Every thread must have ended before the arrays and the log are read.
    for (std::thread& thread : threads) thread.join();
    for (int t = 0; t < threadCount; ++t)
        for (int i = 0; i < arraysEach; ++i) ASSERT_EQ(jvm.ints(made[t][i]), (std::vector<jint>{t, i}));
    EXPECT_EQ(jvm.violations(), Violations{});
}

}  // namespace

}  // namespace tavimero::testing
