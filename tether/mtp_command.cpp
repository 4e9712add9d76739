// Wpd.command: one MTP operation through WPD's MTP extension commands, with an optional data
// phase towards the device or from it, in pieces of the device's optimal transfer size.
#include <jni.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "com_apartment.h"
#include "com_memory.h"
#include "com_values.h"
#include "gathered_bytes.h"
#include "java_array_limit.h"
#include "jni_input.h"
#include "jni_output.h"
#include "tether_call.h"

namespace tavimero {

namespace {

using Microsoft::WRL::ComPtr;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t defaultChunkSize = 0x40000;

// A fresh parameter set naming the command: the HRESULT of its creation, else of setting the
// command's identifier.
HRESULT newCommand(const PROPERTYKEY& command, ComPtr<IPortableDeviceValues>& parameters) {
    const HRESULT made = CoCreateInstance(CLSID_PortableDeviceValues, nullptr, CLSCTX_INPROC_SERVER,
                                          IID_IPortableDeviceValues, reinterpret_cast<void**>(parameters.GetAddressOf()));
    if (FAILED(made)) return made;
    parameters->SetGuidValue(WPD_PROPERTY_COMMON_COMMAND_CATEGORY, command.fmtid);
    return parameters->SetUnsignedIntegerValue(WPD_PROPERTY_COMMON_COMMAND_ID, command.pid);
}

// SendCommand's failure, else the driver's own verdict in the results (none counts as success);
// ERROR_CANCELLED, with nothing sent, once the session is closing.
HRESULT send(TetherSession& session, IPortableDeviceValues& parameters, ComPtr<IPortableDeviceValues>& results) {
    const HRESULT sent =
        deviceStep(session, [&] { return session.device->SendCommand(0, &parameters, results.GetAddressOf()); });
    if (FAILED(sent)) return sent;
    HRESULT reported = S_OK;
    if (results && SUCCEEDED(results->GetErrorValue(WPD_PROPERTY_COMMON_HRESULT, &reported))) return reported;
    return S_OK;
}

void appendUint32(Bytes& reply, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) reply.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The response code, the number of parameters and the parameters (a parameter that is not
// VT_UI4 as 0; one that cannot be read left out).
void appendResponse(IPortableDeviceValues* results, Bytes& reply) {
    ULONG code = 0;
    std::vector<std::uint32_t> parameters;
    if (results != nullptr) {
        ULONG reported = 0;
        if (SUCCEEDED(results->GetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_RESPONSE_CODE, &reported))) code = reported;
        ComPtr<IPortableDevicePropVariantCollection> collection;
        if (SUCCEEDED(results->GetIPortableDevicePropVariantCollectionValue(WPD_PROPERTY_MTP_EXT_RESPONSE_PARAMS,
                                                                            collection.GetAddressOf())) &&
            collection) {
            DWORD count = 0;
            if (FAILED(collection->GetCount(&count))) count = 0;
            for (DWORD i = 0; i < count; ++i) {
                PropVariant element;
                if (SUCCEEDED(collection->GetAt(i, &element))) parameters.push_back(element->vt == VT_UI4 ? element->ulVal : 0);
            }
        }
    }
    appendUint32(reply, code);
    appendUint32(reply, static_cast<std::uint32_t>(parameters.size()));
    for (const std::uint32_t parameter : parameters) appendUint32(reply, parameter);
}

// The device's transfer size for the data phase; 0 (none announced) becomes the default.
std::uint64_t chunkSizeOf(IPortableDeviceValues& executed) {
    ULONG chunk = 0;
    if (FAILED(executed.GetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_OPTIMAL_TRANSFER_BUFFER_SIZE, &chunk))) {
        ULONGLONG wide = 0;
        chunk = SUCCEEDED(executed.GetUnsignedLargeIntegerValue(WPD_PROPERTY_MTP_EXT_OPTIMAL_TRANSFER_BUFFER_SIZE, &wide))
                    ? static_cast<ULONG>(wide)
                    : 0;
    }
    return chunk == 0 ? defaultChunkSize : chunk;
}

// The data phase that a successful execute command opened. The device runs one MTP
// transaction at a time, and a context left open blocks it for every client until it is
// unplugged, so END_DATA_TRANSFER goes out on every way out of the call: through end(), or
// else when the phase goes (failed steps, exhausted memory). Once the session is closing it
// does not: close has cancelled the transaction, the connection closes with the session, and
// on a wedged device the end would hang the call. Nothing here allocates or throws.
class DataPhase {
public:
    DataPhase(TetherSession& session, IPortableDeviceValues& executed) noexcept : session_(session) {
        executed.GetStringValue(WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, &context_.out);
    }
    ~DataPhase() {
        ComPtr<IPortableDeviceValues> ignored;
        if (!ended_ && !session_.closing.load()) end(ignored);
    }
    DataPhase(const DataPhase&) = delete;
    DataPhase& operator=(const DataPhase&) = delete;

    // The context for the data commands; empty when the device gave none.
    const wchar_t* context() const noexcept { return context_.get() != nullptr ? context_.get() : L""; }

    // Sends the end command (once); false, recorded, when it fails.
    bool end(ComPtr<IPortableDeviceValues>& results) noexcept {
        ended_ = true;
        ComPtr<IPortableDeviceValues> end;
        if (recordFailure("end", newCommand(WPD_COMMAND_MTP_EXT_END_DATA_TRANSFER, end))) return false;
        end->SetStringValue(WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, context());
        return !recordFailure("EndDataTransfer", send(session_, *end.Get(), results));
    }

private:
    TetherSession& session_;
    TaskMemSlot<wchar_t> context_;
    bool ended_ = false;
};

// The bytes in pieces of at most the device's transfer size, each piece advancing by what the
// device says it took, then the end command, which goes out after a failed write too.
bool writeConversation(TetherSession& session, IPortableDeviceValues& executed, const ByteCopy& data, Bytes& reply) {
    DataPhase phase(session, executed);
    const std::uint64_t chunkSize = chunkSizeOf(executed);
    // An empty data phase still hands the driver a valid buffer.
    std::uint8_t none = 0;
    std::uint8_t* const bytes = data.size == 0 ? &none : data.data.get();
    // One parameter set serves every piece; each send carries the values set at that moment.
    ComPtr<IPortableDeviceValues> write;
    if (recordFailure("write", newCommand(WPD_COMMAND_MTP_EXT_WRITE_DATA, write))) return false;
    write->SetStringValue(WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, phase.context());
    std::size_t offset = 0;
    bool wrote = true;
    do {
        const auto piece = static_cast<ULONG>(std::min<std::uint64_t>(data.size - offset, chunkSize));
        write->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_WRITE, piece);
        write->SetBufferValue(WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, bytes + offset, piece);
        ComPtr<IPortableDeviceValues> results;
        if (recordFailure("WriteData", send(session, *write.Get(), results))) {
            wrote = false;
            break;
        }
        const std::uint64_t written =
            std::min<std::uint64_t>(sizeValue(*results.Get(), WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_WRITTEN), piece);
        if (written == 0 && piece != 0) {
            // A device that takes nothing would be offered the same piece for ever.
            recordFailure("WriteData", HRESULT_FROM_WIN32(ERROR_WRITE_FAULT));
            wrote = false;
            break;
        }
        offset += written;
    } while (offset < data.size);
    ComPtr<IPortableDeviceValues> ended;
    if (!phase.end(ended) || !wrote) return false;
    appendResponse(ended.Get(), reply);
    return true;
}

// What a device announces when it does not know the size of its data.
constexpr std::uint64_t unknownTotal = 0xFFFFFFFF;

// Reads in a row that bring no byte although the device reports some (no data buffer, or an
// empty one) before the data phase is given up: such a driver would be asked for ever.
constexpr unsigned emptyReadLimit = 3;

// Reads of at most the device's chunk size, then the end command. Of a known total every
// byte is read, however the driver cuts it (the first chunk of a USB transfer, say, is short
// by the container's 12-byte header): data left in the pipe would put the device and the
// driver out of step. The reads end when the total is in, when the device reads 0 bytes,
// when a read fails or after too many empty reads. Of an unknown total, the first chunk
// shorter than asked is the last. The driver's buffers are kept as they come.
bool readConversation(TetherSession& session, IPortableDeviceValues& executed, GatheredBytes& received,
                      Bytes& reply) {
    DataPhase phase(session, executed);
    const std::uint64_t total = sizeValue(executed, WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE);
    const bool sizeKnown = total != unknownTotal;
    const std::uint64_t chunkSize = chunkSizeOf(executed);

    bool tooLarge = false;
    // One parameter set serves every read; its buffer is set again only when the size asked
    // for changes, since it always holds the same zeros. No read asks for more than is still
    // due, so the buffer is no larger either: a 12-byte answer is not given (and cleared) the
    // driver's 256 KiB.
    Bytes transfer;
    ComPtr<IPortableDeviceValues> read;
    if (total != 0) {  // no read at all for an announced 0
        transfer.resize(sizeKnown ? std::min(total, chunkSize) : chunkSize);
        if (recordFailure("read", newCommand(WPD_COMMAND_MTP_EXT_READ_DATA, read))) return false;
        read->SetStringValue(WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, phase.context());
    }
    ULONG offered = 0;
    unsigned emptyReads = 0;
    while (!sizeKnown || received.size() < total) {
        const auto request = static_cast<ULONG>(sizeKnown ? std::min(total - received.size(), chunkSize) : chunkSize);
        read->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_READ, request);
        if (request != offered) read->SetBufferValue(WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, transfer.data(), request);
        offered = request;
        ComPtr<IPortableDeviceValues> results;
        if (recordFailure("ReadData", send(session, *read.Get(), results))) break;  // the bytes so far stay

        const std::uint64_t bytesRead = sizeValue(*results.Get(), WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_READ);
        TaskMemSlot<BYTE> data;
        DWORD length = 0;
        std::uint64_t added = 0;
        if (SUCCEEDED(results->GetBufferValue(WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, &data.out, &length)) &&
            data.get() != nullptr) {
            added = std::min<std::uint64_t>({length, bytesRead, request});  // never more than asked
            if (!fitsJavaArrayAfter(received.size(), added)) {
                tooLarge = true;
                break;
            }
            received.adopt(TaskMem<std::uint8_t>(std::exchange(data.out, nullptr)), added);
        }
        if (bytesRead == 0) break;  // the device has no more
        if (!sizeKnown) {
            if (added < request) break;  // the short chunk (no data buffer included) is the last
        } else if (added != 0) {
            emptyReads = 0;
        } else if (++emptyReads == emptyReadLimit) {
            break;
        }
    }

    ComPtr<IPortableDeviceValues> ended;
    if (!phase.end(ended)) return false;
    if (tooLarge) {
        recordFailure("command", HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
        return false;
    }
    appendResponse(ended.Get(), reply);
    if (!fitsJavaArrayAfter(reply.size(), received.size())) {
        recordFailure("command", HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
        return false;
    }
    return true;
}

jbyteArray command(JNIEnv* env, jlong handle, jint operationCode, jintArray params, jboolean dataIn,
                   jbyteArray dataOut) {
    const std::shared_ptr<TetherSession> session = liveSession("command", handle);
    if (session == nullptr) return nullptr;
    if (params == nullptr) {
        recordFailure("command", E_POINTER);
        return nullptr;
    }
    // A non-null dataOut makes it a write, whatever dataIn says.
    std::optional<ByteCopy> written = takeByteArray(env, dataOut);
    const PROPERTYKEY& execute = written    ? WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_WRITE
                                 : dataIn ? WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_READ
                                          : WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITHOUT_DATA_PHASE;
    ComPtr<IPortableDeviceValues> parameters;
    if (recordFailure("command", newCommand(execute, parameters))) return nullptr;
    if (written) parameters->SetUnsignedLargeIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE, written->size);
    parameters->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_OPERATION_CODE, static_cast<ULONG>(operationCode));

    ComPtr<IPortableDevicePropVariantCollection> operationParams;
    if (recordFailure("params", CoCreateInstance(CLSID_PortableDevicePropVariantCollection, nullptr,
                                                 CLSCTX_INPROC_SERVER, IID_IPortableDevicePropVariantCollection,
                                                 reinterpret_cast<void**>(operationParams.GetAddressOf()))))
        return nullptr;
    const std::vector<jint> values = *copyIntArray(env, params);
    for (const jint param : values) {
        PROPVARIANT value;
        PropVariantInit(&value);
        value.vt = VT_UI4;
        value.ulVal = static_cast<ULONG>(param);
        operationParams->Add(&value);
    }
    parameters->SetIPortableDevicePropVariantCollectionValue(WPD_PROPERTY_MTP_EXT_OPERATION_PARAMS,
                                                             operationParams.Get());
    ComPtr<IPortableDeviceValues> executed;
    if (recordFailure("SendCommand", send(*session, *parameters.Get(), executed))) return nullptr;

    Bytes reply;
    GatheredBytes received;
    if (written) {
        if (!writeConversation(*session, *executed.Get(), *written, reply)) return nullptr;
    } else if (dataIn) {
        if (!readConversation(*session, *executed.Get(), received, reply)) return nullptr;
    } else {
        appendResponse(executed.Get(), reply);
    }
    return received.toJava(env, reply);
}

}  // namespace

}  // namespace tavimero

extern "C" JNIEXPORT jbyteArray JNICALL Java_orvanel_tavimero_photo_tether_Wpd_command(JNIEnv* env, jclass,
                                                                                       jlong handle, jint operationCode,
                                                                                       jintArray params,
                                                                                       jboolean dataIn,
                                                                                       jbyteArray dataOut) {
    return tavimero::comTetherCall<jbyteArray>(
        "command", nullptr, [&] { return tavimero::command(env, handle, operationCode, params, dataIn, dataOut); });
}
