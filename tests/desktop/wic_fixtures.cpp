/*
 * Supplies the images and paths that the decoding tests share, and the call into the export. Each
 * fixture function holds its path in a local static, so its file is written on the first call and
 * reused afterwards, even when several threads ask at once. The files go into one temporary
 * folder, which is likewise made on first use. callWicDecode turns a path into a Java string and
 * calls the library's exported function directly.
 */
#include "wic_fixtures.h"

#include <atomic>
#include <fstream>
#include <string>

#include "library.h"
#include "temp_folder.h"
#include "wic_images.h"

namespace tavimero::testing {

namespace {

using WicDecode = jintArray JNICALL(JNIEnv*, jclass, jstring, jint);

// A local static rather than a global, so the folder exists before the first fixture needs it,
// whatever the order of static initialisation across the tests.
const TempFolder& folder() {
    static const TempFolder made;
    return made;
}

// Writes a single-frame image. A failure throws out of the caller's static initialiser, which
// leaves the static unset, so the next call tries again.
std::filesystem::path written(const std::wstring& name, const GUID& container, const ImageFrame& frame) {
    const std::filesystem::path file = folder() / name;
    writeImage(file, container, std::span(&frame, 1));
    return file;
}

}  // namespace

std::vector<std::uint32_t> gradientPixels() {
    const UINT width = 30;
    const UINT height = 20;
    std::vector<std::uint32_t> pixels(width * height);
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            // Runs from 0 at x = 0 to 255 at x = 29; x = 10 gives 2550 / 29 = 87.
            const std::uint32_t alpha = (x * 255 / (width - 1)) & 0xFF;
            // At most 29 × 8 = 232, and green at most 19 × 12 = 228, so neither spills into the
            // next channel.
            const std::uint32_t red = x * 8;
            const std::uint32_t green = y * 12;
            // Needs the mask: the last pixel gives 203 + 95 = 298, which wraps to 42.
            const std::uint32_t blue = (x * 7 + y * 5) & 0xFF;
            pixels[y * width + x] = alpha << 24 | red << 16 | green << 8 | blue;
        }
    return pixels;
}

const std::filesystem::path& gray6000x4000Png() {
    static const auto file = written(L"gray-6000x4000.png", GUID_ContainerFormatPng, grayFrame(6000, 4000, grayLevel));
    return file;
}

const std::filesystem::path& strip10000x1Png() {
    static const auto file = written(L"strip-10000x1.png", GUID_ContainerFormatPng, grayFrame(10000, 1, grayLevel));
    return file;
}

const std::filesystem::path& gradient30x20Png() {
    static const auto file =
        written(L"gradient-30x20.png", GUID_ContainerFormatPng, bgraFrame(30, 20, gradientPixels()));
    return file;
}

const std::filesystem::path& exactPixelLimitPng() {
    static const auto file =
        written(L"limit-20000x20000.png", GUID_ContainerFormatPng, blackWhiteFrame(20000, 20000));
    return file;
}

const std::filesystem::path& overPixelLimitPng() {
    static const auto file = written(L"over-20000x20001.png", GUID_ContainerFormatPng, blackWhiteFrame(20000, 20001));
    return file;
}

const std::filesystem::path& textFile() {
    static const auto file = [] {
        const std::filesystem::path path = folder() / L"notes.txt";
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the path is returned.
        std::ofstream(path) << "Not an image, only a few words of text.\n";
        return path;
    }();
    return file;
}

const std::filesystem::path& emptyFile() {
    static const auto file = [] {
        const std::filesystem::path path = folder() / L"empty.png";
        // Creates a file of zero bytes. The braces matter: with parentheses the statement would
        // declare a variable called path instead.
        std::ofstream{path};
        return path;
    }();
    return file;
}

// Nothing creates this file, and names from freshPath cannot collide with it because they start
// with a number.
const std::filesystem::path& missingFile() {
    static const auto file = folder() / L"missing.png";
    return file;
}

const std::filesystem::path& fixtureFolder() { return folder().path(); }

std::filesystem::path freshPath(const std::wstring& name) {
    // Shared by all names, so two requests for L"a.png" might give 0-a.png and 1-a.png. Being
    // atomic, it never gives two threads the same number.
    static std::atomic<unsigned> counter{0};
    return folder() / (std::to_wstring(counter++) + L"-" + name);
}

jintArray callWicDecode(FakeJvm& jvm, const std::filesystem::path* file, jint sizeLimit) {
    // Looked up once, on the first call, and kept for the rest of the process.
    static WicDecode* const wicDecode =
        tavimeroRaw().exportOf<WicDecode>("Java_orvanel_tavimero_photo_platform_WindowsNative_wicDecode");
    jstring path = nullptr;
    if (file != nullptr) {
        const std::wstring& name = file->native();
        // Windows paths are UTF-16 in wchar_t, so each unit is copied as it is and surrogate pairs
        // survive.
        path = jvm.string(std::u16string(name.begin(), name.end()));
    }
    return wicDecode(jvm.env(), nullptr, path, sizeLimit);
}

}  // namespace tavimero::testing
