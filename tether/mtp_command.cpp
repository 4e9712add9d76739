// Wpd.command: one MTP operation through WPD's MTP extension commands, with an optional data
// phase towards the device (one write) or from it (reads of the device's optimal size).
#include <jni.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "com_apartment.h"
#include "com_memory.h"
#include "com_values.h"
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

// SendCommand's failure, else the driver's own verdict in the results (none counts as success).
HRESULT send(IPortableDevice& device, IPortableDeviceValues& parameters, ComPtr<IPortableDeviceValues>& results) {
    const HRESULT sent = device.SendCommand(0, &parameters, results.GetAddressOf());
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

// WPD_COMMAND_MTP_EXT_END_DATA_TRANSFER for the context; false, recorded, when it fails.
bool endDataTransfer(IPortableDevice& device, const std::wstring& context, ComPtr<IPortableDeviceValues>& results) {
    ComPtr<IPortableDeviceValues> end;
    if (recordFailure("end", newCommand(WPD_COMMAND_MTP_EXT_END_DATA_TRANSFER, end))) return false;
    end->SetStringValue(WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, context.c_str());
    return !recordFailure("EndDataTransfer", send(device, *end.Get(), results));
}

// All bytes in one write command, then the end command, which goes out after a failed write too.
bool writeConversation(IPortableDevice& device, IPortableDeviceValues& executed, Bytes& data, Bytes& reply) {
    const std::wstring context = stringValue(executed, WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT);
    ComPtr<IPortableDeviceValues> write;
    if (recordFailure("write", newCommand(WPD_COMMAND_MTP_EXT_WRITE_DATA, write))) return false;
    write->SetStringValue(WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, context.c_str());
    write->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_WRITE, static_cast<ULONG>(data.size()));
    write->SetBufferValue(WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, data.data(), static_cast<DWORD>(data.size()));
    ComPtr<IPortableDeviceValues> written;
    const bool wrote = !recordFailure("WriteData", send(device, *write.Get(), written));
    ComPtr<IPortableDeviceValues> ended;
    if (!endDataTransfer(device, context, ended) || !wrote) return false;
    appendResponse(ended.Get(), reply);
    return true;
}

// Reads of the device's chunk size until the announced total is in, the device sends nothing
// more, or a read fails; then the end command.
bool readConversation(IPortableDevice& device, IPortableDeviceValues& executed, Bytes& reply) {
    const std::wstring context = stringValue(executed, WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT);
    const std::uint64_t total = sizeValue(executed, WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE);
    ULONG chunk = 0;
    if (FAILED(executed.GetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_OPTIMAL_TRANSFER_BUFFER_SIZE, &chunk))) {
        ULONGLONG wide = 0;
        chunk = SUCCEEDED(executed.GetUnsignedLargeIntegerValue(WPD_PROPERTY_MTP_EXT_OPTIMAL_TRANSFER_BUFFER_SIZE, &wide))
                    ? static_cast<ULONG>(wide)
                    : 0;
    }
    const std::uint64_t chunkSize = chunk == 0 ? defaultChunkSize : chunk;

    Bytes received;
    if (total >= 1 && total <= javaArrayLimit) received.reserve(total);
    Bytes transfer(chunkSize);
    bool tooLarge = false;
    while (received.size() < total) {
        ComPtr<IPortableDeviceValues> read;
        if (recordFailure("read", newCommand(WPD_COMMAND_MTP_EXT_READ_DATA, read))) return false;
        const auto request = static_cast<ULONG>(std::min(total - received.size(), chunkSize));
        read->SetStringValue(WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, context.c_str());
        read->SetUnsignedIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_READ, request);
        read->SetBufferValue(WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, transfer.data(), request);
        ComPtr<IPortableDeviceValues> results;
        if (recordFailure("ReadData", send(device, *read.Get(), results))) break;  // the bytes so far stay

        const std::uint64_t bytesRead = sizeValue(*results.Get(), WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_READ);
        TaskMemSlot<BYTE> data;
        DWORD length = 0;
        std::uint64_t added = 0;
        if (SUCCEEDED(results->GetBufferValue(WPD_PROPERTY_MTP_EXT_TRANSFER_DATA, &data.out, &length)) &&
            data.get() != nullptr) {
            added = std::min<std::uint64_t>(length, bytesRead);
            if (!fitsJavaArrayAfter(received.size(), added)) {
                tooLarge = true;
                break;
            }
            received.insert(received.end(), data.get(), data.get() + added);
        }
        // A read that brings nothing (none read, or no data buffer) would only be asked again.
        if (bytesRead == 0 || added == 0) break;
    }

    ComPtr<IPortableDeviceValues> ended;
    if (!endDataTransfer(device, context, ended)) return false;
    if (tooLarge) {
        recordFailure("command", HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
        return false;
    }
    appendResponse(ended.Get(), reply);
    if (!fitsJavaArrayAfter(reply.size(), received.size())) {
        recordFailure("command", HRESULT_FROM_WIN32(ERROR_ARITHMETIC_OVERFLOW));
        return false;
    }
    reply.insert(reply.end(), received.begin(), received.end());
    return true;
}

jbyteArray command(JNIEnv* env, jlong handle, jint operationCode, jintArray params, jboolean dataIn,
                   jbyteArray dataOut) {
    if (recordFailure("command", ensureComApartment())) return nullptr;
    const std::shared_ptr<TetherSession> session = liveSession("command", handle);
    if (session == nullptr) return nullptr;
    if (params == nullptr) {
        recordFailure("command", E_POINTER);
        return nullptr;
    }
    IPortableDevice& device = *session->device.Get();

    // A non-null dataOut makes it a write, whatever dataIn says.
    std::optional<Bytes> written = copyByteArray(env, dataOut);
    const PROPERTYKEY& execute = written    ? WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_WRITE
                                 : dataIn ? WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITH_DATA_TO_READ
                                          : WPD_COMMAND_MTP_EXT_EXECUTE_COMMAND_WITHOUT_DATA_PHASE;
    ComPtr<IPortableDeviceValues> parameters;
    if (recordFailure("command", newCommand(execute, parameters))) return nullptr;
    if (written) parameters->SetUnsignedLargeIntegerValue(WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE, written->size());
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
    if (recordFailure("SendCommand", send(device, *parameters.Get(), executed))) return nullptr;

    Bytes reply;
    if (written) {
        if (!writeConversation(device, *executed.Get(), *written, reply)) return nullptr;
    } else if (dataIn) {
        if (!readConversation(device, *executed.Get(), reply)) return nullptr;
    } else {
        appendResponse(executed.Get(), reply);
    }
    return byteArrayOf(env, reply);
}

}  // namespace

}  // namespace tavimero

extern "C" JNIEXPORT jbyteArray JNICALL Java_orvanel_tavimero_photo_tether_Wpd_command(JNIEnv* env, jclass,
                                                                                       jlong handle, jint operationCode,
                                                                                       jintArray params,
                                                                                       jboolean dataIn,
                                                                                       jbyteArray dataOut) {
    return tavimero::tetherCall<jbyteArray>(
        "command", nullptr, [&] { return tavimero::command(env, handle, operationCode, params, dataIn, dataOut); });
}
