// Whether a run starts the application: the lock file first, then the start marker.
#include "opener_fixture.h"

namespace tavimero::opener::test {
namespace {

constexpr std::uint64_t hour = 3'600 * fileTimeUnitsPerSecond;

struct MarkerBefore {
    std::string bytes;
    std::uint64_t lastWrite;
};

MarkerBefore leaveMarker(const fs::path& marker, std::int64_t age) {
    fs::create_directories(marker.parent_path());
    const MarkerBefore before{"left by an earlier run", systemTimeNow() - static_cast<std::uint64_t>(age)};
    writeFile(marker, before.bytes, before.lastWrite);
    return before;
}

// The application stands for itself: this test process holds the lock, the opener is another process.
class HeldLockFile {
public:
    HeldLockFile(const fs::path& path, DWORD share, DWORD offset, DWORD length)
        : file_(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {
        if (!file_) throw std::runtime_error("cannot open the lock file");
        if (length == 0) return;
        OVERLAPPED at{};
        at.Offset = offset;
        if (!LockFileEx(file_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, length, 0, &at))
            throw std::runtime_error("cannot lock the lock file");
        offset_ = offset;
        length_ = length;
    }
    ~HeldLockFile() {
        OVERLAPPED at{};
        at.Offset = offset_;
        if (length_) UnlockFileEx(file_.get(), 0, length_, 0, &at);
    }

private:
    UniqueHandle file_;
    DWORD offset_ = 0;
    DWORD length_ = 0;
};

TEST_F(OpenerRun, TheApplicationHoldingByteZeroOfItsLockMeansNoStart) {
    constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    struct Case {
        const char* what;
        DWORD share, offset, length;
        bool start;
    };
    const Case cases[] = {
        {"byte 0 locked", shareAll, 0, 1, false},
        {"a range from byte 0 locked", shareAll, 0, 4096, false},
        {"only later bytes locked", shareAll, 1, 16, true},
        {"not locked", shareAll, 0, 0, true},
        {"lock file not openable", 0, 0, 0, true},
    };
    fs::create_directories(base());
    std::size_t startsSoFar = 0;
    for (const Case& c : cases) {
        // A stale marker: only the lock can hold the start back.
        const MarkerBefore before = leaveMarker(marker(), hour);
        FinishedRun finished{};
        {
            const HeldLockFile lock(lockFile(), c.share, c.offset, c.length);
            finished = run(L"\"C:\\Photos\\IMG 1.CR3\"");
        }
        EXPECT_EQ(finished.exitCode, 0u) << c.what;
        EXPECT_EQ(requestOf(finished), "C:\\Photos\\IMG 1.CR3\n") << c.what;
        if (c.start) {
            ++startsSoFar;
            EXPECT_EQ(readBytes(marker()), "1") << c.what;
        } else {
            EXPECT_EQ(readBytes(marker()), before.bytes) << c.what;
            EXPECT_EQ(lastWriteTime(marker()), before.lastWrite) << c.what;
        }
        EXPECT_EQ(startRecords(install.startLog).size(), startsSoFar) << c.what;
    }
}

TEST_F(OpenerRun, AMarkerYoungerThanFifteenSecondsHoldsTheStartBack) {
    // The opener reads the marker a moment after the time is taken here; the margin
    // below 15 s keeps a slow process start from ageing a fresh marker past the line.
    // The exact boundary is covered by the unit test of markerIsFresh.
    struct Case {
        const char* what;
        std::int64_t age;
        bool start;
    };
    const Case cases[] = {
        {"12 s old", 12 * fileTimeUnitsPerSecond, false},
        {"0 s old", 0, false},
        {"15.5 s old", 155'000'000, true},
        {"an hour old", hour, true},
        {"an hour ahead", -static_cast<std::int64_t>(hour), true},
    };
    std::size_t startsSoFar = 0;
    for (const Case& c : cases) {
        const MarkerBefore before = leaveMarker(marker(), c.age);
        const FinishedRun finished = run(L"photo.jpg");
        EXPECT_EQ(finished.exitCode, 0u) << c.what;
        EXPECT_EQ(requestOf(finished), "photo.jpg\n") << c.what;
        if (c.start) {
            ++startsSoFar;
            EXPECT_EQ(readBytes(marker()), "1") << c.what;
            EXPECT_NE(lastWriteTime(marker()), before.lastWrite) << c.what;
        } else {
            EXPECT_EQ(readBytes(marker()), before.bytes) << c.what;
            EXPECT_EQ(lastWriteTime(marker()), before.lastWrite) << c.what;
        }
        EXPECT_EQ(startRecords(install.startLog).size(), startsSoFar) << c.what;
    }
}

TEST_F(OpenerRun, AMarkerThatCannotBeRewrittenDoesNotStopTheStart) {
    // A stale directory in the marker's place: it reads as old, but no file can replace it.
    fs::create_directories(marker());
    {
        const UniqueHandle directory{CreateFileW(marker().c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
        ASSERT_TRUE(directory);
        const std::uint64_t old = systemTimeNow() - hour;
        const FILETIME time{static_cast<DWORD>(old), static_cast<DWORD>(old >> 32)};
        ASSERT_TRUE(SetFileTime(directory.get(), nullptr, nullptr, &time));
    }
    const FinishedRun finished = run(L"x");
    EXPECT_EQ(finished.exitCode, 0u);
    EXPECT_EQ(requestOf(finished), "x\n");
    EXPECT_TRUE(fs::is_directory(marker()));
    EXPECT_EQ(startRecords(install.startLog).size(), 1u);
}

}  // namespace
}  // namespace tavimero::opener::test
