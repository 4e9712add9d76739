/*
 * Plays a tethered shoot against the fake camera and times it. The captures become objects on one
 * device, a session is opened, the events are fired in the background, and a loop takes each one
 * through name, download, embedded JPEG and preview until there are as many arrivals as captures.
 * The number inside an object identifier ties an arrival back to the moment its event was fired.
 * The decoder wrappers that take native bytes turn a null array into an empty optional.
 */
#include "capture_road.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "fake_wpd.h"
#include "fixture_set.h"
#include "library.h"
#include "wpd_exports.h"

namespace tavimero::testing {

namespace {

using namespace std::chrono;
using fakewpd::Value;

using DecodeExport = jintArray JNICALL(JNIEnv*, jclass, jbyteArray, jint);
using JpegExport = jbyteArray JNICALL(JNIEnv*, jclass, jbyteArray);

const std::wstring roadCamera = L"\\\\?\\usb#vid_04a9&pid_3299#road";

double millisecondsSince(steady_clock::time_point start) {
    return duration<double, std::milli>(steady_clock::now() - start).count();
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies unit by unit, which is enough because wchar_t holds UTF-16 on Windows; surrogate pairs
// stay intact.
std::u16string utf16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

// Returns false so that a caller can store the result in its completion flag, or put the call
// before a comma and return an empty optional in the same statement.
bool fail(const char* step) {
    std::fprintf(stderr, "the road broke off at %s\n", step);
    return false;
}

DecodeExport* decodeExport() {
    return tavimeroRaw().exportOf<DecodeExport>("Java_orvanel_tavimero_photo_platform_RawDecoder_decode");
}
JpegExport* jpegExport() {
    return tavimeroRaw().exportOf<JpegExport>("Java_orvanel_tavimero_photo_platform_RawDecoder_embeddedJpeg");
}

}  // namespace

std::vector<Capture> roadCaptures(bool withSamples) {
    std::vector<Capture> captures;
    for (const auto& entry : fixture::fixtureSet())
        if (entry.name == "bayer-6000x4000.dng")
            captures.push_back({L"IMG_0001.DNG", std::make_shared<std::vector<std::uint8_t>>(entry.bytes())});
    if (!withSamples) return captures;
    const char* configured = std::getenv("TAVIMERO_RAW_SAMPLES");
    const std::filesystem::path samples = configured ? configured : "../shared/raw-samples";
    // With an error code the iterator does not throw for a folder that cannot be opened but equals
    // the end, so the loop is skipped and the generated file remains the only capture.
    std::error_code missing;
    // The set sorts the paths, because the order in which a directory lists its entries is
    // unspecified and the captures should come in the same order on each run.
    std::set<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(samples, missing)) {
        const std::wstring name = entry.path().filename().wstring();
        if (entry.is_regular_file() && entry.path().extension() != ".md" && name.find(L"stripped") == std::wstring::npos)
            files.insert(entry.path());
    }
    for (const auto& file : files)
        captures.push_back({file.filename().wstring(), std::make_shared<std::vector<std::uint8_t>>(readFile(file))});
    return captures;
}

std::optional<std::vector<jint>> decodePreview(FakeJvm& jvm, const std::vector<std::uint8_t>& file, jint limit) {
    const jintArray pixels = decodeExport()(jvm.env(), nullptr, jvm.byteArray(file), limit);
    if (pixels == nullptr) return std::nullopt;
    return jvm.ints(pixels);
}

jintArray decodePreview(FakeJvm& jvm, jbyteArray file, jint limit) {
    return decodeExport()(jvm.env(), nullptr, file, limit);
}

std::optional<std::vector<std::uint8_t>> embeddedJpeg(FakeJvm& jvm, const std::vector<std::uint8_t>& file) {
    const jbyteArray bytes = jpegExport()(jvm.env(), nullptr, jvm.byteArray(file));
    if (bytes == nullptr) return std::nullopt;
    return jvm.bytes(bytes);
}

// An empty result can follow arrivals that were complete: those have already gone to the callback,
// but the collected list is dropped when a later step fails.
std::optional<std::vector<Arrival>> runRoad(FakeJvm& jvm, const std::vector<Capture>& captures,
                                            milliseconds interval, const std::function<void(const Arrival&)>& arrived) {
    fakewpd::FakeDevice camera = testing::camera(roadCamera);
    std::vector<fakewpd::EventParameters> events;
    for (std::size_t i = 0; i < captures.size(); ++i) {
        // The identifiers run o1000, o1001 and so on. The loop below computes the capture's index
        // back from this form, so the prefix and the offset must change in both places.
        const std::wstring id = L"o" + std::to_wstring(1000 + i);
        fakewpd::FakeObject object;
        object.properties = {{WPD_OBJECT_NAME, Value::string(L"capture " + std::to_wstring(i))},
                             {WPD_OBJECT_ORIGINAL_FILE_NAME, Value::string(captures[i].fileName)}};
        object.contents = captures[i].bytes;
        object.optimalBufferSize = 1 << 20;
        camera.objects[id] = object;
        events.push_back(fakewpd::Values{{WPD_EVENT_PARAMETER_EVENT_ID, Value::guid(WPD_EVENT_OBJECT_ADDED)},
                                         {WPD_OBJECT_ID, Value::string(id)}});
    }
    fakewpd::addDevice(camera);

    // What the application does before the photographer shoots: find the camera, show it, open it.
    const jobjectArray ids = wpd().deviceIds(jvm.env(), nullptr);
    if (ids == nullptr) return fail("deviceIds"), std::nullopt;
    jstring found = nullptr;
    const std::vector<jobject> elements = *jvm.elements(ids);
    for (const jobject id : elements)
        if (jvm.text(id) == utf16(roadCamera)) found = static_cast<jstring>(id);
    if (found == nullptr) return fail("deviceIds"), std::nullopt;
    if (wpd().describe(jvm.env(), nullptr, found) == nullptr) return fail("describe"), std::nullopt;
    const jlong handle = wpd().open(jvm.env(), nullptr, found);
    if (handle == 0) return fail("open"), std::nullopt;

    // Has its full size before firing starts, so the callback only assigns to existing slots and
    // the vector never reallocates while another thread writes to it.
    std::vector<steady_clock::time_point> fired(captures.size());
    const unsigned firing = fakewpd::startFiring(roadCamera, std::move(events), interval, false,
                                                 [&](std::size_t i) { fired[i] = steady_clock::now(); });
    std::vector<Arrival> arrivals;
    bool complete = true;
    while (arrivals.size() < captures.size()) {
        // The limit keeps a lost event from hanging the run: a null text ends the loop as a
        // failure.
        const jstring event = wpd().nextEvent(jvm.env(), nullptr, handle, 30000);
        if (event == nullptr) {
            complete = fail("nextEvent");
            break;
        }
        const std::u16string text = *jvm.text(event);
        // Texts of other kinds are passed over and do not count towards the expected arrivals.
        if (!text.starts_with(u"added\t")) continue;
        Arrival arrival;
        arrival.objectId = text.substr(6);
        // For "o1002" the leading letter is dropped and 1002 - 1000 gives index 2.
        const std::size_t index = std::stoul(std::string(arrival.objectId.begin() + 1, arrival.objectId.end())) - 1000;
        const jstring objectId = jvm.string(arrival.objectId);
        arrival.name = jvm.text(wpd().objectName(jvm.env(), nullptr, handle, objectId));
        // As the application does: the downloaded array goes to the decoder as it is.
        const auto startDownload = steady_clock::now();
        const jbyteArray bytes = wpd().download(jvm.env(), nullptr, handle, objectId);
        if (bytes == nullptr) {
            complete = fail("download");
            // Leaves the loop rather than the function, because the firing still has to be
            // finished and the session closed. The firing callback refers to a local vector, which
            // must outlive it.
            break;
        }
        arrival.downloadMs = millisecondsSince(startDownload);
        // Extracted before the decode clock starts, so its time counts in eventToPreviewMs but not
        // in decodeMs.
        const jbyteArray jpeg = jpegExport()(jvm.env(), nullptr, bytes);
        const auto startDecode = steady_clock::now();
        const jintArray preview = decodeExport()(jvm.env(), nullptr, bytes, previewLimit);
        arrival.decodeMs = millisecondsSince(startDecode);
        // Taken before the arrays are copied into native vectors, so those copies stay out of the
        // measured time. An index without a capture gives 0 instead of reading past the end.
        arrival.eventToPreviewMs = index < fired.size() ? millisecondsSince(fired[index]) : 0;
        arrival.downloaded = *jvm.bytes(bytes);
        // A file without an embedded JPEG or a preview does not break the road; the field stays
        // empty and the caller judges it.
        if (jpeg != nullptr) arrival.jpeg = jvm.bytes(jpeg);
        if (preview != nullptr) arrival.preview = jvm.ints(preview);
        if (arrived) arrived(arrival);
        arrivals.push_back(std::move(arrival));
    }
    fakewpd::finishFiring(firing);
    wpd().close(jvm.env(), nullptr, handle);
    if (!complete) return std::nullopt;
    return arrivals;
}

}  // namespace tavimero::testing
