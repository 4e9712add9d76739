// The device's side of the MTP extension commands, after Microsoft's documentation of
// WPD_COMMAND_MTP_EXT_*: the execute command of a data phase answers the transfer context,
// the total size and the optimal chunk; each read data command answers the bytes read and the
// data; the end command (and a command without data phase) the response code and parameters.
#include "fake_mtp.h"

#include <algorithm>
#include <new>

namespace tavimero::fakewpd {

namespace {

const std::map<DWORD, std::string> commandNames = {
    {12, "Execute"}, {13, "Execute"}, {14, "Execute"}, {15, "ReadData"}, {16, "WriteData"}, {17, "EndDataTransfer"}};

Value responseParameters(const std::vector<Value>& elements) {
    IPortableDevicePropVariantCollection* collection = nullptr;
    if (FAILED(newPropVariantCollection(IID_IPortableDevicePropVariantCollection, reinterpret_cast<void**>(&collection))))
        throw std::bad_alloc();
    for (const Value& element : elements) {
        // An unreadable element stays one: the collection hands out what it was given.
        collection->Add(&element.get());
    }
    Value held = Value::unknown(collection);
    collection->Release();
    return held;
}

void addResponse(const MtpScript& script, Values& results) {
    if (script.responseCode) results.emplace_back(WPD_PROPERTY_MTP_EXT_RESPONSE_CODE, Value::ui4(*script.responseCode));
    if (script.responseParams)
        results.emplace_back(WPD_PROPERTY_MTP_EXT_RESPONSE_PARAMS, responseParameters(*script.responseParams));
}

}  // namespace

namespace {

HRESULT answer(const std::wstring& deviceId, MtpConversation& conversation, const Values& sent,
               IPortableDeviceValues** results) {
    try {
        const Value* category = find(sent, WPD_PROPERTY_COMMON_COMMAND_CATEGORY);
        const Value* id = find(sent, WPD_PROPERTY_COMMON_COMMAND_ID);
        if (category == nullptr || id == nullptr || category->type() != VT_CLSID || id->type() != VT_UI4 ||
            !IsEqualGUID(*category->get().puuid, WPD_CATEGORY_MTP_EXT_VENDOR_OPERATIONS))
            return E_NOTIMPL;
        const DWORD command = id->get().ulVal;
        const auto name = commandNames.find(command);
        if (name == commandNames.end()) return E_NOTIMPL;
        recordCall("SendCommand:" + name->second);
        if (const HRESULT failed = stepResult("SendCommand:" + name->second); FAILED(failed)) return failed;
        const std::shared_ptr<const FakeDevice> device = deviceNamed(deviceId);
        if (device == nullptr) return unknownDevice;
        const MtpScript& script = device->mtp;

        Values answer;
        const std::lock_guard lock(conversation.mutex);
        switch (command) {
            case 12: addResponse(script, answer); break;
            case 13:
                conversation.sent = 0;
                conversation.reads = 0;
                if (script.totalSize) answer.emplace_back(WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE, *script.totalSize);
                if (script.optimalChunk)
                    answer.emplace_back(WPD_PROPERTY_MTP_EXT_OPTIMAL_TRANSFER_BUFFER_SIZE, *script.optimalChunk);
                [[fallthrough]];
            case 14:
                if (script.context) answer.emplace_back(WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, Value::string(*script.context));
                break;
            case 15: {
                const Value* asked = find(sent, WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_READ);
                const std::size_t wanted = asked != nullptr && asked->type() == VT_UI4 ? asked->get().ulVal : 0;
                const std::size_t count = std::min(wanted, script.data.size() - std::min(conversation.sent, script.data.size()));
                const std::size_t read = conversation.reads++;
                if (read < script.bytesReadReported.size() && script.bytesReadReported[read])
                    answer.emplace_back(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_READ, *script.bytesReadReported[read]);
                else
                    answer.emplace_back(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_READ, Value::ui4(static_cast<ULONG>(count)));
                if (!script.omitDataBuffer)
                    answer.emplace_back(WPD_PROPERTY_MTP_EXT_TRANSFER_DATA,
                                        Value::bytes(script.data.data() + conversation.sent, count));
                conversation.sent += count;
                break;
            }
            case 16: break;
            case 17: addResponse(script, answer); break;
        }
        if (const auto verdict = script.commonHresult.find(command); verdict != script.commonHresult.end())
            answer.emplace_back(WPD_PROPERTY_COMMON_HRESULT, Value::error(verdict->second));
        *results = valuesOf(std::move(answer));
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace

HRESULT answerCommand(const std::wstring& deviceId, MtpConversation& conversation, DWORD,
                      IPortableDeviceValues* parameters, IPortableDeviceValues** results) {
    try {
        Values sent = contentsOf(parameters);
        const HRESULT result = answer(deviceId, conversation, sent, results);
        recordCommand(std::move(sent));  // after the answer: a large buffer is copied once only
        return result;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace tavimero::fakewpd
