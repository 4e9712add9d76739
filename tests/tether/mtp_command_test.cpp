// Wpd.command: the MTP extension conversation with the fake camera, read back from what the
// fake recorded of each command.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "wpd_exports.h"

namespace tavimero::testing {

namespace {

using fakewpd::Value;
using fakewpd::Values;

const std::wstring cameraId = L"camera-mtp";

std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

std::uint32_t uint32At(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | std::uint32_t{bytes[offset + 3]} << 24;
}

struct Reply {
    std::uint32_t code;
    std::vector<std::uint32_t> parameters;
    std::vector<std::uint8_t> data;
};

Reply parse(const std::vector<std::uint8_t>& bytes) {
    Reply reply{uint32At(bytes, 0), {}, {}};
    const std::uint32_t count = uint32At(bytes, 4);
    for (std::uint32_t i = 0; i < count; ++i) reply.parameters.push_back(uint32At(bytes, 8 + 4 * i));
    reply.data.assign(bytes.begin() + 8 + 4 * count, bytes.end());
    return reply;
}

// The command identifiers that went out, in order (12 to 17).
std::vector<ULONG> commandIds() {
    std::vector<ULONG> ids;
    for (const Values& sent : fakewpd::sentCommands()) {
        const Value* category = fakewpd::find(sent, WPD_PROPERTY_COMMON_COMMAND_CATEGORY);
        EXPECT_TRUE(category != nullptr && IsEqualGUID(*category->get().puuid, WPD_CATEGORY_MTP_EXT_VENDOR_OPERATIONS));
        ids.push_back(fakewpd::find(sent, WPD_PROPERTY_COMMON_COMMAND_ID)->get().ulVal);
    }
    return ids;
}

Value valueOf(std::size_t command, const PROPERTYKEY& key) {
    const std::vector<Values> sent = fakewpd::sentCommands();
    const Value* found = command < sent.size() ? fakewpd::find(sent[command], key) : nullptr;
    EXPECT_NE(found, nullptr) << "command " << command;
    return found == nullptr ? Value() : *found;
}

class MtpCommand : public TetherTest {
protected:
    void SetUp() override {
        TetherTest::SetUp();
        script();
    }
    void TearDown() override {
        close(handle);
        TetherTest::TearDown();
    }

    // A camera with this script, and a fresh session on it.
    void script(const std::function<void(fakewpd::MtpScript&)>& change = {}) {
        if (handle != 0) close(handle);
        fakewpd::reset();
        auto device = camera(cameraId);
        if (change) change(device.mtp);
        fakewpd::addDevice(device);
        handle = open(u"camera-mtp");
        ASSERT_NE(handle, 0);
        fakewpd::reset();  // only the command's own records from here on
        fakewpd::addDevice(device);
    }

    std::optional<Reply> command(jint code, std::vector<jint> params, bool dataIn,
                                 std::optional<std::vector<std::uint8_t>> dataOut = std::nullopt) {
        const jbyteArray out = dataOut ? jvm.byteArray(*dataOut) : nullptr;
        const jbyteArray reply =
            wpd().command(jvm.env(), nullptr, handle, code, jvm.intArray(params), dataIn ? JNI_TRUE : JNI_FALSE, out);
        if (reply == nullptr) return std::nullopt;
        const auto bytes = *jvm.bytes(reply);
        EXPECT_GE(bytes.size(), 8u);
        EXPECT_EQ(jvm.elementsWritten(reply), bytes.size()) << "every byte written once";
        return parse(bytes);
    }

    jlong handle = 0;
};

TEST_F(MtpCommand, WithoutDataPhaseSendsTheOperationAndAnEmptyOrFullParameterList) {
    script([](fakewpd::MtpScript& mtp) {
        mtp.responseCode = 0x2001;
        mtp.responseParams = std::vector<Value>{Value::ui4(1), Value::ui4(0xFFFFFFFF), Value::ui4(3)};
    });
    const auto reply = command(static_cast<jint>(0x9207), {}, false);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->code, 0x2001u);
    EXPECT_EQ(reply->parameters, (std::vector<std::uint32_t>{1, 0xFFFFFFFF, 3}));
    EXPECT_TRUE(reply->data.empty()) << "20 bytes in all";
    EXPECT_EQ(commandIds(), std::vector<ULONG>{12});
    EXPECT_EQ(valueOf(0, WPD_PROPERTY_MTP_EXT_OPERATION_CODE).get().ulVal, 0x9207u);
    EXPECT_TRUE(fakewpd::collectionElements(valueOf(0, WPD_PROPERTY_MTP_EXT_OPERATION_PARAMS)).empty());

    ASSERT_TRUE(command(-1, {5, -1, 0, 7, 8, 9}, false));
    EXPECT_EQ(valueOf(1, WPD_PROPERTY_MTP_EXT_OPERATION_CODE).get().ulVal, 0xFFFFFFFFu);
    const auto params = fakewpd::collectionElements(valueOf(1, WPD_PROPERTY_MTP_EXT_OPERATION_PARAMS));
    ASSERT_EQ(params.size(), 6u) << "no count limit";
    const ULONG expected[] = {5, 0xFFFFFFFF, 0, 7, 8, 9};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(params[i].type(), VT_UI4);
        EXPECT_EQ(params[i].get().ulVal, expected[i]);
    }
}

TEST_F(MtpCommand, ResponseParametersOfOtherTypesAreZeroAndUnreadableOnesLeftOut) {
    script([](fakewpd::MtpScript& mtp) {
        mtp.responseParams = std::vector<Value>{Value::ui4(9), Value::i4(4), Value::unreadable(), Value::string(L"x")};
    });
    EXPECT_EQ(command(0x1001, {}, false)->parameters, (std::vector<std::uint32_t>{9, 0, 0}));
    script([](fakewpd::MtpScript& mtp) {
        mtp.responseCode.reset();
        mtp.responseParams.reset();
    });
    const auto bare = command(0x1001, {}, false);
    EXPECT_EQ(bare->code, 0u);
    EXPECT_TRUE(bare->parameters.empty());
}

// Each write carries at most the device's optimal size and the next one starts where the
// device says it stopped; the device ends up with every byte, once, in order.
TEST_F(MtpCommand, WritesGoOutInPiecesThatAdvanceByWhatTheDeviceTook) {
    struct Case {
        const char* name;
        std::size_t size;
        std::optional<Value> chunk;
        std::vector<std::optional<ULONG>> taken;  // the device's own limit per write
        std::vector<ULONG> pieces;                // NUM_BYTES_TO_WRITE of each write
    };
    const Case cases[] = {
        {"empty", 0, std::nullopt, {}, {0}},
        {"small", 5, std::nullopt, {}, {5}},
        {"beyond the default size", 300000, std::nullopt, {}, {262144, 37856}},
        {"the device's size", 2500, Value::ui4(1000), {}, {1000, 1000, 500}},
        {"a device that takes less", 2500, Value::ui4(1000), {600, std::nullopt, 1}, {1000, 1000, 900, 899}},
    };
    for (const Case& c : cases) {
        script([&](fakewpd::MtpScript& mtp) {
            mtp.optimalChunk = c.chunk;
            mtp.bytesWrittenReported = c.taken;
        });
        const auto data = pattern(c.size);
        const auto reply = command(0x9999, {1}, true, data);  // dataOut wins over dataIn
        ASSERT_TRUE(reply) << c.name;
        EXPECT_TRUE(reply->data.empty());
        std::vector<ULONG> expected(c.pieces.size(), 16);
        expected.insert(expected.begin(), 14);
        expected.push_back(17);
        ASSERT_EQ(commandIds(), expected) << c.name;
        const Value total = valueOf(0, WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE);
        EXPECT_EQ(total.type(), VT_UI8);
        EXPECT_EQ(total.get().uhVal.QuadPart, c.size);
        std::size_t offset = 0;
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(valueOf(1 + i, WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_WRITE).get().ulVal, c.pieces[i]) << c.name;
            const Value sent = valueOf(1 + i, WPD_PROPERTY_MTP_EXT_TRANSFER_DATA);
            ASSERT_EQ(sent.get().caub.cElems, c.pieces[i]) << c.name;
            EXPECT_TRUE(std::equal(sent.get().caub.pElems, sent.get().caub.pElems + c.pieces[i], data.begin() + offset))
                << c.name << ", piece " << i;
            const std::size_t taken = i < c.taken.size() && c.taken[i] ? std::min<std::size_t>(*c.taken[i], c.pieces[i]) : c.pieces[i];
            offset += taken;
        }
        for (std::size_t command = 1; command <= c.pieces.size() + 1; ++command)
            EXPECT_STREQ(valueOf(command, WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT).get().pwszVal, L"transfer-1");
        EXPECT_EQ(fakewpd::writtenData(), std::vector<std::vector<std::uint8_t>>{data}) << c.name;
    }

    // A device that takes nothing would be offered the same piece for ever.
    script([](fakewpd::MtpScript& mtp) { mtp.bytesWrittenReported = {std::nullopt, 0}; });
    EXPECT_EQ(command(1, {}, false, pattern(300000)), std::nullopt);
    EXPECT_EQ(lastError(), u"WriteData (0x8007001D)");
    EXPECT_EQ(commandIds(), (std::vector<ULONG>{14, 16, 16, 17}));
}

// Of a known total every byte is read, however the driver cuts the chunks; of an unknown one
// (0xFFFFFFFF) the first short chunk is the last. No read asks for more than is still due.
TEST_F(MtpCommand, ReadsInChunksUntilTheTotalIsIn) {
    struct Case {
        const char* name;
        std::optional<Value> total, chunk;
        std::size_t available;
        std::vector<ULONG> requests;
        std::size_t firstReadShortBy = 0;
    };
    const Case cases[] = {
        {"no optimal size", Value::ui4(1000000), std::nullopt, 1000000, {262144, 262144, 262144, 213568}},
        // The driver's first chunk lacks the 12 bytes of the container header: the rest comes after.
        {"a first chunk short by the header", Value::ui4(600000), std::nullopt, 600000, {262144, 262144, 75724}, 12},
        {"a short first chunk of a 64-bit total", Value::ui8(5000), Value::ui4(4096), 5000, {4096, 916}, 12},
        {"total as 64 bits, chunk as 64 bits", Value::ui8(10000), Value::ui8(0x100000000ull + 4096), 10000,
         {4096, 4096, 1808}},
        {"total 0", Value::ui4(0), Value::ui4(512), 100, {}},
        {"no total", std::nullopt, Value::ui4(512), 100, {}},
        // The device has less than it announced: it reads 0 bytes once it is out.
        {"the device runs dry", Value::ui4(5000), Value::ui4(2000), 3000, {2000, 2000, 2000}},
        {"a huge announced total", Value::ui8(0xFFFFFFFFFFull), Value::ui4(65536), 70000, {65536, 65536, 65536}},
        // The short chunk is the data phase's last: no read goes out after it.
        {"unknown size", Value::ui4(0xFFFFFFFF), Value::ui4(1000), 2500, {1000, 1000, 1000}},
        {"unknown size, whole chunks", Value::ui8(0xFFFFFFFF), Value::ui4(1000), 2000, {1000, 1000, 1000}},
        {"unknown size, a short first chunk", Value::ui4(0xFFFFFFFF), Value::ui4(1000), 600, {1000}},
    };
    for (const Case& c : cases) {
        script([&](fakewpd::MtpScript& mtp) {
            mtp.totalSize = c.total;
            mtp.optimalChunk = c.chunk;
            mtp.data = pattern(c.available);
            mtp.firstReadShortBy = c.firstReadShortBy;
        });
        wpd().open(jvm.env(), nullptr, nullptr);  // a text that a successful read leaves alone
        const auto reply = command(0x9001, {}, true);
        ASSERT_TRUE(reply) << c.name;
        std::vector<ULONG> expected(c.requests.size(), 15);
        expected.insert(expected.begin(), 13);
        expected.push_back(17);
        ASSERT_EQ(commandIds(), expected) << c.name;
        for (std::size_t i = 0; i < c.requests.size(); ++i) {
            EXPECT_EQ(valueOf(1 + i, WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_READ).get().ulVal, c.requests[i]) << c.name;
            EXPECT_EQ(valueOf(1 + i, WPD_PROPERTY_MTP_EXT_TRANSFER_DATA).get().caub.cElems, c.requests[i]) << c.name;
        }
        const std::uint64_t announced =
            c.total ? (c.total->type() == VT_UI4 ? c.total->get().ulVal : c.total->get().uhVal.QuadPart) : 0;
        const std::size_t got = announced == 0xFFFFFFFF ? c.available : std::min<std::uint64_t>(c.available, announced);
        EXPECT_TRUE(reply->data == pattern(got)) << c.name << ": " << reply->data.size();
        EXPECT_EQ(reply->code, 0x2001u);
        EXPECT_EQ(lastError(), u"open (0x80004003)") << c.name;
    }
}

// The transfer buffer is no larger than what is due: a 12-byte answer from a device whose
// transfer size is 16 MiB takes no 16 MiB block.
TEST_F(MtpCommand, TheTransferBufferIsNoLargerThanTheTotal) {
    script([](fakewpd::MtpScript& mtp) {
        mtp.totalSize = Value::ui4(12);
        mtp.optimalChunk = Value::ui4(16 << 20);
        mtp.data = pattern(12);
    });
    AllocationHooks memory(tavimeroRaw().module());
    const auto reply = command(0x1014, {}, true);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->data, pattern(12));
    EXPECT_LT(memory.largestAllocation(), 64u << 10);
}

// Of a known total, a read that reports 0 bytes ends the data phase; one that brings nothing
// although it reports bytes (no data buffer) is tried again, three times in a row at most; a
// chunk shorter than asked does not end it.
TEST_F(MtpCommand, ReadsThatBringNothingEndTheDataPhase) {
    script([](fakewpd::MtpScript& mtp) {
        mtp.totalSize = Value::ui4(10000);
        mtp.optimalChunk = Value::ui4(1000);
        mtp.data = pattern(10000);
        mtp.bytesReadReported = {std::nullopt, Value::ui4(0)};
    });
    EXPECT_EQ(command(1, {}, true)->data, pattern(1000)) << "the second read said 0";
    EXPECT_EQ(commandIds(), (std::vector<ULONG>{13, 15, 15, 17}));

    script([](fakewpd::MtpScript& mtp) {
        mtp.totalSize = Value::ui4(10000);
        mtp.data = pattern(10000);
        mtp.omitDataBuffer = true;
    });
    EXPECT_EQ(command(1, {}, true)->data, std::vector<std::uint8_t>{});
    EXPECT_EQ(commandIds(), (std::vector<ULONG>{13, 15, 15, 15, 17}));

    script([](fakewpd::MtpScript& mtp) {
        mtp.totalSize = Value::ui4(3000);
        mtp.optimalChunk = Value::ui4(1000);
        mtp.data = pattern(3000);
        mtp.bytesReadReported = {Value::ui8(1000), Value::ui4(4000), Value::ui4(500)};
    });
    const auto reply = command(1, {}, true);
    EXPECT_EQ(reply->data, pattern(3000)) << "bytes read as 64 bits; never more than the buffer; 500, then the rest";
    EXPECT_EQ(commandIds(), (std::vector<ULONG>{13, 15, 15, 15, 15, 17}));
    EXPECT_EQ(valueOf(4, WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_READ).get().ulVal, 500u);
}

TEST_F(MtpCommand, FailedDataStepsStillEndTheDataPhase) {
    script([](fakewpd::MtpScript& mtp) {
        mtp.totalSize = Value::ui4(5000);
        mtp.optimalChunk = Value::ui4(1000);
        mtp.data = pattern(5000);
    });
    fakewpd::failStep("SendCommand:ReadData", HRESULT_FROM_WIN32(ERROR_SEM_TIMEOUT), 2);
    const auto reply = command(1, {}, true);
    ASSERT_TRUE(reply) << "the end succeeded: the bytes before the failure come back";
    EXPECT_EQ(reply->data, pattern(2000));
    EXPECT_EQ(commandIds(), (std::vector<ULONG>{13, 15, 15, 15, 17}));
    EXPECT_EQ(lastError(), u"ReadData (0x80070079)");

    script();
    fakewpd::failStep("SendCommand:WriteData", E_FAIL);
    EXPECT_EQ(command(1, {}, false, pattern(10)), std::nullopt);
    EXPECT_EQ(commandIds(), (std::vector<ULONG>{14, 16, 17}));
    EXPECT_EQ(lastError(), u"WriteData (0x80004005)");

    script();
    fakewpd::failStep("SendCommand:WriteData", E_FAIL);
    fakewpd::failStep("SendCommand:EndDataTransfer", E_ABORT);
    EXPECT_EQ(command(1, {}, false, pattern(10)), std::nullopt);
    EXPECT_EQ(lastError(), u"EndDataTransfer (0x80004004)") << "the later failure";
}

TEST_F(MtpCommand, FailuresOfEachStepCarryTheirTag) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        bool dataIn;
        bool write;
        const char16_t* error;
        std::vector<ULONG> sent;
    };
    const HRESULT hr = HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
    const Case cases[] = {
        {"creating the execute command", [&] { fakewpd::failStep("create:Values", hr); }, false, false,
         u"command (0x8007001F)", {}},
        {"creating the parameters", [&] { fakewpd::failStep("create:PropVariants", hr); }, false, false,
         u"params (0x8007001F)", {}},
        {"sending the execute command", [&] { fakewpd::failStep("SendCommand:Execute", hr); }, true, false,
         u"SendCommand (0x8007001F)", {13}},
        // Once the execute command has opened the data phase, the end command closes it.
        {"creating the write command", [&] { fakewpd::failStep("create:Values", hr, 1); }, false, true,
         u"write (0x8007001F)", {14, 17}},
        {"creating a read command", [&] { fakewpd::failStep("create:Values", hr, 1); }, true, false,
         u"read (0x8007001F)", {13, 17}},
        {"creating the end command", [&] { fakewpd::failStep("create:Values", hr, 2); }, false, true,
         u"end (0x8007001F)", {14, 16}},
        {"sending the end command", [&] { fakewpd::failStep("SendCommand:EndDataTransfer", hr); }, true, false,
         u"EndDataTransfer (0x8007001F)", {13, 15, 17}},
    };
    for (const Case& c : cases) {
        script([](fakewpd::MtpScript& mtp) {
            mtp.totalSize = Value::ui4(10);
            mtp.data = pattern(10);
        });
        c.fail();
        EXPECT_EQ(command(1, {2, 3}, c.dataIn, c.write ? std::optional(pattern(4)) : std::nullopt), std::nullopt)
            << c.name;
        EXPECT_EQ(lastError(), c.error) << c.name;
        EXPECT_EQ(commandIds(), c.sent) << c.name;
    }
}

// A driver's own verdict in the results counts as the command's; MTP's response code does not.
TEST_F(MtpCommand, TheDriversHresultDecidesAndTheResponseCodeIsTheJvmsAffair) {
    script([](fakewpd::MtpScript& mtp) { mtp.commonHresult[12] = HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED); });
    EXPECT_EQ(command(1, {}, false), std::nullopt);
    EXPECT_EQ(lastError(), u"SendCommand (0x80070032)");
    script([](fakewpd::MtpScript& mtp) {
        mtp.commonHresult[12] = S_OK;
        mtp.responseCode = 0x2002;  // General Error
    });
    EXPECT_EQ(command(1, {}, false)->code, 0x2002u);
}

TEST_F(MtpCommand, NullParametersAndZeroHandleAreFailedCalls) {
    EXPECT_EQ(wpd().command(jvm.env(), nullptr, handle, 1, nullptr, JNI_FALSE, nullptr), nullptr);
    EXPECT_EQ(lastError(), u"command (0x80004003)");
    EXPECT_EQ(wpd().command(jvm.env(), nullptr, 0, 1, jvm.intArray(std::vector<jint>{}), JNI_FALSE, nullptr), nullptr);
    EXPECT_EQ(lastError(), u"command (0x80070006)");
    EXPECT_TRUE(commandIds().empty());
}

// The device refuses a new operation while a data phase is open, so every round after one
// that left its context open would fail under "SendCommand".
TEST_F(MtpCommand, ExhaustedMemoryAnywhereLeavesTheSessionUsable) {
    script([](fakewpd::MtpScript& mtp) {
        mtp.totalSize = Value::ui4(3000);
        mtp.optimalChunk = Value::ui4(1000);
        mtp.data = pattern(3000);
        mtp.responseParams = std::vector<Value>{Value::ui4(1), Value::ui4(2)};
    });
    const auto read = [&] { return command(0x9001, {1, 2, 3}, true).has_value(); };
    const auto write = [&] { return command(0x9002, {1}, false, pattern(100)).has_value(); };
    failEachAllocation("command", read);
    failEachAllocation("command", write);
}

}  // namespace

}  // namespace tavimero::testing
