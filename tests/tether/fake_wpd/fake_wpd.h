// A fake of Windows Portable Devices for the tests: a COM server DLL registered in the test
// prefix under WPD's own class identifiers (ThreadingModel Both), so that the library's
// CoCreateInstance calls stay real. The test process, which has the same DLL loaded, scripts
// the devices, their objects and failures, fires events on threads of the fake's own, and
// reads back what the library sent and what it left unreleased.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fake_value.h"
#include "wpd_api.h"

#ifdef TAVIMERO_FAKE_WPD_BUILD
#define FAKE_WPD_API __declspec(dllexport)
#else
#define FAKE_WPD_API __declspec(dllimport)
#endif

namespace tavimero::fakewpd {

// What Open answers for an identifier that no device has (a camera unplugged meanwhile).
inline constexpr HRESULT unknownDevice = HRESULT_FROM_WIN32(ERROR_DEVICE_NOT_CONNECTED);
inline constexpr HRESULT alreadyOpened = static_cast<HRESULT>(0x802A0001);  // E_WPD_DEVICE_ALREADY_OPENED
inline constexpr HRESULT notOpen = static_cast<HRESULT>(0x802A0002);        // E_WPD_DEVICE_NOT_OPEN
// What the steps of a device that went away answer, after Microsoft's error tables: the Win32
// codes of a device no longer connected or removed, a general failure of the transport, and
// WPD's own code for a device that no longer responds.
inline constexpr HRESULT deviceRemoved = HRESULT_FROM_WIN32(ERROR_DEVICE_REMOVED);  // 0x80070651
inline constexpr HRESULT generalFailure = HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);    // 0x8007001F
inline constexpr HRESULT deviceIsHung = static_cast<HRESULT>(0x802A0006);          // E_WPD_DEVICE_IS_HUNG
// What the device answers an execute command while a data phase is open (its one MTP
// transaction is taken), and a data command outside a data phase or after its short chunk.
inline constexpr HRESULT transactionBusy = HRESULT_FROM_WIN32(ERROR_BUSY);
inline constexpr HRESULT phaseOver = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

struct FakeObject {
    Values properties;  // WPD_OBJECT_NAME, WPD_OBJECT_ORIGINAL_FILE_NAME, ...
    std::shared_ptr<const std::vector<std::uint8_t>> contents = std::make_shared<std::vector<std::uint8_t>>();
    // GetValues answers WPD_OBJECT_SIZE (VT_UI8) with the contents' size, as a device does for
    // an object with data, unless the properties hold a size of their own.
    bool announcesSize = true;
    DWORD optimalBufferSize = 0;  // what GetStream proposes
    ULONG readLimit = 0;          // a Read delivers at most this many bytes; 0: all it is asked for
    bool shortReadsGiveFalse = false;  // a Read that delivers fewer bytes than asked answers S_FALSE
    std::uint64_t failReadAfter = UINT64_MAX;  // the first Read once this many bytes are out fails
    HRESULT readFailure = E_FAIL;
};

// How the device answers the MTP extension commands.
struct MtpScript {
    // Results of the execute command of a data phase.
    std::optional<std::wstring> context = L"transfer-1";
    std::optional<Value> totalSize;     // WPD_PROPERTY_MTP_EXT_TRANSFER_TOTAL_DATA_SIZE, VT_UI4 or VT_UI8
    std::optional<Value> optimalChunk;  // WPD_PROPERTY_MTP_EXT_OPTIMAL_TRANSFER_BUFFER_SIZE
    // The device's data, handed out in the order asked for.
    std::vector<std::uint8_t> data;
    // The data of a read phase of one operation code instead, with its size as the total: a
    // camera answers each operation with data of its own (GetDeviceInfo's dataset, GetObject's file).
    std::map<ULONG, std::vector<std::uint8_t>> operationData;
    // Per read command, in order: the bytes-read count to report instead of the true one.
    // The bytes-read count stands for what left the device: the next read goes on from there.
    std::vector<std::optional<Value>> bytesReadReported;
    // Read results carry no WPD_PROPERTY_MTP_EXT_TRANSFER_DATA (and nothing leaves the device).
    bool omitDataBuffer = false;
    // The first read of a known total brings this many bytes fewer than asked, as a driver's
    // first chunk without the container's 12-byte header; the rest follows in later reads.
    std::size_t firstReadShortBy = 0;
    // Per write command, in order: at most this many bytes taken (besides the optimal size).
    std::vector<std::optional<ULONG>> bytesWrittenReported;
    // The response, in the results of a command without data phase or of the end command.
    std::optional<ULONG> responseCode = 0x2001;
    // The operations that the device performs; any other one it answers with 0x2005
    // (Operation Not Supported) and no parameters, as a camera answers what it does not list.
    // None: it performs every operation.
    std::optional<std::vector<ULONG>> operations;
    std::optional<std::vector<Value>> responseParams = std::vector<Value>{};
    // WPD_PROPERTY_COMMON_HRESULT to put in the results, per command identifier (12 to 17).
    std::map<DWORD, HRESULT> commonHresult;
};

struct FakeDevice {
    std::wstring id;
    Values properties;  // of the device object "DEVICE"
    std::map<std::wstring, FakeObject> objects;
    // Results of the first Open attempts, one per attempt; the later ones go on as below.
    std::vector<HRESULT> openResults;
    // Refuses Open with E_ACCESSDENIED unless the client asks for GENERIC_READ alone.
    bool readOnly = false;
    MtpScript mtp;
};

// The next calls of a step fail: `after` calls still succeed, then `times` fail with hr
// (0 times: every call from then on). Steps are named by the call: "GetDevices", "Open",
// "Advise", "Unadvise", "Content", "Properties", "Transfer", "GetValues", "GetStream",
// "SendCommand:Execute" (the execute commands), "SendCommand:ReadData", "SendCommand:WriteData",
// "SendCommand:EndDataTransfer", "Read" (IStream::Read), "Close" (delays, actions and hangs
// only: it always closes), and "create:<class>" for
// CoCreateInstance of "Manager", "Device", "Values", "Keys", "PropVariants".
FAKE_WPD_API void failStep(const std::string& step, HRESULT hr, unsigned after = 0, unsigned times = 1);

// Forgets devices, failures, hangs (releasing the calls they hold with E_ABORT), unplugged
// states and records; the counts of live objects and blocks stay.
FAKE_WPD_API void reset();
// Forgets only the records (calls, client information, commands, reads), as a long run must.
FAKE_WPD_API void forgetRecords();
FAKE_WPD_API void addDevice(const FakeDevice& device);
FAKE_WPD_API void setObject(const std::wstring& deviceId, const std::wstring& objectId, const FakeObject& object);

// Pulls the device's cable: every sink advised on a connection to it first gets
// WPD_EVENT_DEVICE_REMOVED (fired on a thread of the fake's own, and waited for); then the
// device leaves the list, Open fails with ERROR_DEVICE_NOT_CONNECTED, and every step on a
// connection opened to it before, and on what such a connection handed out (content,
// properties, resources, streams, data phases), fails with `loss`. Unadvise fails too; Close
// and the releases still work.
FAKE_WPD_API void unplug(const std::wstring& deviceId, HRESULT loss = unknownDevice);
// Plugs it back in: listed again, and new connections work; those of before stay lost.
FAKE_WPD_API void plugIn(const std::wstring& deviceId);
// A step of a connection hangs, is delayed or fails as scripted also after the connection's
// Cancel: WPD cancels only the operations pending at that moment, never those issued later.
// Runs the action on the calling thread once, when the step is reached for the (after+1)-th
// time, before the step answers (and so before it looks at the device).
FAKE_WPD_API void atStep(const std::string& step, unsigned after, std::function<void()> action);
// A device that hangs: the (after+1)-th call of the step does not come back until
// releaseHang, and then answers `result` (S_OK: what it would have answered), or, when the
// hang heeds a cancel, until IPortableDevice::Cancel on the call's connection, and then
// answers HRESULT_FROM_WIN32(ERROR_CANCELLED). The hang's number.
FAKE_WPD_API unsigned hangStep(const std::string& step, unsigned after = 0, bool heedsCancel = true);
// Waits until a call is held in the hang; false when none is by the timeout.
FAKE_WPD_API bool waitUntilHung(unsigned hang, std::chrono::milliseconds timeout);
FAKE_WPD_API void releaseHang(unsigned hang, HRESULT result = S_OK);
// A wedged device (a firmware or USB stall): every step of every connection to it hangs,
// those begun after a Cancel too, until the hang's number is released. Each heeds a Cancel
// of its connection that comes while it is pending.
FAKE_WPD_API unsigned wedge(const std::wstring& deviceId);
// Every call of the step waits this long before it answers; 0 for no delay.
FAKE_WPD_API void delayStep(const std::string& step, std::chrono::microseconds delay);

// Device-side calls in order ("Open", "Advise", "Unadvise", "Cancel", "Close", "GetDevices",
// "RefreshDeviceList", "~Device" when a device object goes, ...).
FAKE_WPD_API std::vector<std::string> calls();
// The client information of each Open, values in the order they were set.
FAKE_WPD_API std::vector<Values> clientInformation();
// The parameters of each SendCommand, in the order they were set.
FAKE_WPD_API std::vector<Values> sentCommands();
// The elements of a PropVariant collection of the fake held in a value (VT_UNKNOWN).
FAKE_WPD_API std::vector<Value> collectionElements(const Value& value);
// The sizes that each IStream::Read asked for.
FAKE_WPD_API std::vector<ULONG> readRequests();
// The bytes that the device took in each data phase that was ended, in order (empty for reads).
FAKE_WPD_API std::vector<std::vector<std::uint8_t>> writtenData();
// Whether calls, commands and reads are recorded (on by default; benchmarks turn it off, so
// that the fake keeps no copy of what goes through it).
FAKE_WPD_API void keepRecords(bool keep);

// COM objects of the fake that still exist, and the references held to them.
FAKE_WPD_API long liveObjects();
FAKE_WPD_API long liveReferences();
// Device connections whose Open succeeded and that have been neither closed nor destroyed.
// The library holds one per live session and closes it when the session's last call has
// left, so once no call is under way this is the library's count of live sessions.
FAKE_WPD_API long openConnections();
// Connections closed (by Close or their last release) with a cookie of theirs that Unadvise
// was never called for, against WPD's rule that a client that advised must unadvise.
FAKE_WPD_API long unadvisesMissing();
// Event sinks that the fake holds for advised connections.
FAKE_WPD_API long advisedSinks();
// The first sink advised on a connection to the device, with a reference for the caller; null when none is.
FAKE_WPD_API IPortableDeviceEventCallback* sinkOf(const std::wstring& deviceId);
// Blocks of the COM task allocator that the fake handed out (strings, buffers, cookies,
// identifiers, PROPVARIANT contents) and that no freeing call has been noted for.
FAKE_WPD_API long liveTaskMemBlocks();
// Called by the tests' hooks on the library's CoTaskMemFree and PropVariantClear.
FAKE_WPD_API void noteFreed(const void* block);

// Parameters of one event; none gives OnEvent a null pointer.
using EventParameters = std::optional<Values>;

// Fires the events one after another, `interval` apart, on a thread of the fake's own (in
// the multithreaded apartment), to every sink advised on a connection to the device at the
// moment each event fires. `beforeEach(i)` runs on that thread just before the i-th event
// goes out. A gated firing takes the sinks of its first event, holding references to them,
// and waits for openGate before it calls them.
FAKE_WPD_API unsigned startFiring(const std::wstring& deviceId, std::vector<EventParameters> events,
                                  std::chrono::microseconds interval = {}, bool gated = false,
                                  std::function<void(std::size_t)> beforeEach = {});
FAKE_WPD_API void openGate(unsigned firing);
// Waits for the firing to end; the results of the OnEvent calls in order.
FAKE_WPD_API std::vector<HRESULT> finishFiring(unsigned firing);

inline std::vector<HRESULT> fireEvents(const std::wstring& deviceId, std::vector<EventParameters> events) {
    return finishFiring(startFiring(deviceId, std::move(events)));
}

}  // namespace tavimero::fakewpd
