// The device's side of the MTP extension commands, after Microsoft's documentation of
// WPD_COMMAND_MTP_EXT_*: the execute command of a data phase answers the transfer context,
// the total size (for reads) and the optimal transfer size; each read data command answers
// the bytes read and the data, each write data command the bytes written; the end command (and
// a command without data phase) the response code and parameters. Held to what a real device
// does: one transaction at a time (no execute while a data phase is open, no data command
// outside one), no read of a known total beyond what is still due, no read of an unknown
// total after the short chunk that ends it, at most the optimal size taken per write, and a
// valid buffer in every data command.
#include "fake_mtp.h"

#include <algorithm>
#include <new>
#include <optional>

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

std::size_t unsignedValue(const Values& values, const PROPERTYKEY& key) {
    const Value* found = find(values, key);
    return found != nullptr && found->type() == VT_UI4 ? found->get().ulVal : 0;
}

// What the device announces as its transfer size, else the size a driver uses by default.
std::size_t optimalSize(const MtpScript& script) {
    if (!script.optimalChunk) return 0x40000;
    const PROPVARIANT& value = script.optimalChunk->get();
    const std::uint64_t size = value.vt == VT_UI8 ? static_cast<std::uint32_t>(value.uhVal.QuadPart) : value.ulVal;
    return size == 0 ? 0x40000 : size;
}

// The data of the operation's read phase, and the total announced for it.
const std::vector<std::uint8_t>& phaseData(const MtpScript& script, ULONG operation) {
    const auto own = script.operationData.find(operation);
    return own == script.operationData.end() ? script.data : own->second;
}

std::optional<Value> announcedTotal(const MtpScript& script, ULONG operation) {
    const auto own = script.operationData.find(operation);
    if (own != script.operationData.end()) return Value::ui4(static_cast<ULONG>(own->second.size()));
    return script.totalSize;
}

// The announced total when the device knows it; none for 0xFFFFFFFF (unknown) or no total.
std::optional<std::uint64_t> knownTotal(const MtpScript& script, ULONG operation) {
    const std::optional<Value> announced = announcedTotal(script, operation);
    if (!announced) return std::nullopt;
    const PROPVARIANT& value = announced->get();
    const std::uint64_t total = value.vt == VT_UI8 ? value.uhVal.QuadPart : value.ulVal;
    if (total == 0xFFFFFFFF) return std::nullopt;
    return total;
}

void addResponse(const MtpScript& script, ULONG operation, Values& results) {
    if (script.operations && std::find(script.operations->begin(), script.operations->end(), operation) ==
                                 script.operations->end()) {
        results.emplace_back(WPD_PROPERTY_MTP_EXT_RESPONSE_CODE, Value::ui4(0x2005));
        return;
    }
    if (script.responseCode) results.emplace_back(WPD_PROPERTY_MTP_EXT_RESPONSE_CODE, Value::ui4(*script.responseCode));
    if (script.responseParams)
        results.emplace_back(WPD_PROPERTY_MTP_EXT_RESPONSE_PARAMS, responseParameters(*script.responseParams));
}

}  // namespace

namespace {

HRESULT answer(Link& link, MtpConversation& conversation, const Values& sent,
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
        const HRESULT scripted = stepResult("SendCommand:" + name->second, &link);
        const std::shared_ptr<const FakeDevice> device = deviceNamed(link.deviceId);
        if (device == nullptr) return unknownDevice;
        const MtpScript& script = device->mtp;

        Values answer;
        const std::lock_guard lock(conversation.mutex);
        const bool execute = command >= 12 && command <= 14;
        if (execute && conversation.open) return transactionBusy;
        if (!execute && !conversation.open) return phaseOver;
        if (FAILED(scripted)) {
            // A failed end still ends the transaction; a failed data command leaves it open.
            if (command == 17) conversation.open = false;
            return scripted;
        }
        switch (command) {
            case 12:
                addResponse(script, static_cast<ULONG>(unsignedValue(sent, WPD_PROPERTY_MTP_EXT_OPERATION_CODE)), answer);
                break;
            case 13:
            case 14:
                conversation.operation = static_cast<ULONG>(unsignedValue(sent, WPD_PROPERTY_MTP_EXT_OPERATION_CODE));
                if (const auto total = announcedTotal(script, conversation.operation); total && command == 13)
                    answer.emplace_back(WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE, *total);
                conversation.open = true;
                conversation.dataOver = false;
                conversation.sent = conversation.reads = conversation.writes = 0;
                conversation.received.clear();
                if (script.optimalChunk)
                    answer.emplace_back(WPD_PROPERTY_MTP_EXT_OPTIMAL_TRANSFER_BUFFER_SIZE, *script.optimalChunk);
                if (script.context) answer.emplace_back(WPD_PROPERTY_MTP_EXT_TRANSFER_CONTEXT, Value::string(*script.context));
                break;
            case 15: {
                // After the short chunk of an unknown size the data phase is over: the device has
                // nothing more to send.
                if (conversation.dataOver) return phaseOver;
                const std::size_t wanted = unsignedValue(sent, WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_READ);
                const Value* buffer = find(sent, WPD_PROPERTY_MTP_EXT_TRANSFER_DATA);
                if (buffer == nullptr || buffer->type() != (VT_VECTOR | VT_UI1) || buffer->get().caub.cElems < wanted)
                    return E_INVALIDARG;
                const std::optional<std::uint64_t> total = knownTotal(script, conversation.operation);
                const std::vector<std::uint8_t>& data = phaseData(script, conversation.operation);
                // Of a known total no read may ask, nor hand over a buffer, for more than is still due.
                if (total && (wanted > *total - std::min<std::uint64_t>(conversation.sent, *total) ||
                              buffer->get().caub.cElems > *total - std::min<std::uint64_t>(conversation.sent, *total)))
                    return E_INVALIDARG;
                const std::size_t available = std::min<std::uint64_t>(data.size(), total.value_or(data.size()));
                std::size_t count = std::min(wanted, available - std::min(conversation.sent, available));
                // The first chunk of a known total may come short by the container header; the data
                // phase goes on. Of an unknown total the short chunk is the last.
                if (total && conversation.reads == 0 && count == wanted)
                    count -= std::min<std::size_t>(count, script.firstReadShortBy);
                if (!total && count < wanted) conversation.dataOver = true;
                const std::size_t read = conversation.reads++;
                std::size_t reported = count;
                if (read < script.bytesReadReported.size() && script.bytesReadReported[read]) {
                    const PROPVARIANT& value = script.bytesReadReported[read]->get();
                    reported = value.vt == VT_UI8 ? value.uhVal.QuadPart : value.ulVal;
                    answer.emplace_back(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_READ, *script.bytesReadReported[read]);
                } else {
                    answer.emplace_back(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_READ, Value::ui4(static_cast<ULONG>(count)));
                }
                if (!script.omitDataBuffer) {
                    answer.emplace_back(WPD_PROPERTY_MTP_EXT_TRANSFER_DATA,
                                        Value::bytes(data.data() + conversation.sent, count));
                    // What the device says it read is what left its pipe.
                    conversation.sent += std::min(count, reported);
                }
                break;
            }
            case 16: {
                // The device takes at most its optimal size per write, and says how much it took.
                const Value* buffer = find(sent, WPD_PROPERTY_MTP_EXT_TRANSFER_DATA);
                if (buffer == nullptr || buffer->type() != (VT_VECTOR | VT_UI1) || buffer->get().caub.pElems == nullptr)
                    return E_POINTER;
                const std::size_t offered = std::min<std::size_t>(
                    unsignedValue(sent, WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_TO_WRITE), buffer->get().caub.cElems);
                std::size_t taken = std::min<std::size_t>(offered, optimalSize(script));
                const std::size_t write = conversation.writes++;
                if (write < script.bytesWrittenReported.size() && script.bytesWrittenReported[write])
                    taken = std::min<std::size_t>(taken, *script.bytesWrittenReported[write]);
                const BYTE* bytes = buffer->get().caub.pElems;
                conversation.received.insert(conversation.received.end(), bytes, bytes + taken);
                answer.emplace_back(WPD_PROPERTY_MTP_EXT_TRANSFER_NUM_BYTES_WRITTEN, Value::ui4(static_cast<ULONG>(taken)));
                break;
            }
            case 17:
                conversation.open = false;
                recordWritten(conversation.received);
                addResponse(script, conversation.operation, answer);
                break;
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

HRESULT answerCommand(Link& link, MtpConversation& conversation, DWORD,
                      IPortableDeviceValues* parameters, IPortableDeviceValues** results) {
    try {
        // Read in place: a data command's buffer is copied only into the record, when one is kept.
        HRESULT result = E_INVALIDARG;
        visitContents(parameters, [&](const Values& sent) {
            result = answer(link, conversation, sent, results);
            if (keepingRecords()) recordCommand(sent);
        });
        return result;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace tavimero::fakewpd
