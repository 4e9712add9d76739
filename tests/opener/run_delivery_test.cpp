// The request reaches the inbox whole, under its name, and only when there is one.
#include "opener_fixture.h"

#include <shellapi.h>

#include <chrono>

namespace tavimero::opener::test {
namespace {

// The array and its strings share one block from CommandLineToArgvW, so they are copied out before
// LocalFree gives it back. A failure yields an empty vector, which the caller's check for exactly
// one element turns into a test failure.
std::vector<std::wstring> splitCommandLine(const std::wstring& commandLine) {
    int count = 0;
    wchar_t** elements = CommandLineToArgvW(commandLine.c_str(), &count);
    if (!elements) return {};
    std::vector<std::wstring> split(elements, elements + count);
    LocalFree(elements);
    return split;
}

TEST_F(OpenerRun, WithoutAPathTouchesNothing) {
    // Held by this test throughout: a run that so much as waited for it would take 10 s.
    const UniqueHandle mutex{CreateMutexW(nullptr, TRUE, mutexName)};
    ASSERT_TRUE(mutex);
    // CreateMutexW also returns a handle when the mutex already exists, but then ignores the
    // request to own it. Ownership is therefore proved only by the last error, read before another
    // API call can change it.
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "another opener is running";
    for (const std::wstring arguments : {L"", L"   "}) {
        const std::string what = "arguments '" + fs::path(arguments).string() + "'";
        const auto began = std::chrono::steady_clock::now();
        const FinishedRun finished = run(arguments);
        const auto took = std::chrono::steady_clock::now() - began;
        EXPECT_LT(took, std::chrono::seconds(5)) << what << ": the run waited for the mutex";
        EXPECT_EQ(finished.exitCode, 0u) << what;
        EXPECT_FALSE(fs::exists(base())) << what;
        EXPECT_TRUE(filesIn(workingDirectory).empty()) << what;
        EXPECT_TRUE(startRecords(install.startLog).empty()) << what;
    }
}

TEST_F(OpenerRun, WithoutAUsableAppDataFailsAndWritesNothing) {
    struct Case {
        const char* what;
        std::optional<std::wstring> appData;
    };
    // Each value rules APPDATA out differently: absent, present but empty, or too long. Windows
    // documents 32,767 characters as the longest value of a variable; 32'768 is the first length
    // above that, and the last case has 3 + 39'997 = 40'000.
    const Case cases[] = {
        {"unset", std::nullopt},
        {"empty", L""},
        {"32768 units", std::wstring(32'768, L'x')},
        {"40000 units", L"C:\\" + std::wstring(39'997, L'y')},
    };
    // The test's own APPDATA is looked at too, since an opener that fell back to the real profile
    // would leave its directory there. The check needs an account where that directory does not
    // exist beforehand.
    const wchar_t* ownAppData = _wgetenv(L"APPDATA");
    ASSERT_NE(ownAppData, nullptr);
    const fs::path ownBase = fs::path(ownAppData) / L"Tavimero Photo";
    for (const Case& c : cases) {
        std::vector<FinishedRun> finished =
            runOpeners(install.opener, {L"a"}, environmentWithAppData(c.appData), workingDirectory);
        EXPECT_EQ(finished.front().exitCode, 1u) << c.what;
        EXPECT_TRUE(filesIn(workingDirectory).empty()) << c.what;
        EXPECT_FALSE(fs::exists(ownBase)) << c.what;
        EXPECT_FALSE(fs::exists(base())) << c.what;
        EXPECT_TRUE(startRecords(install.startLog).empty()) << c.what;
    }
}

TEST_F(OpenerRun, DeliversTheExactBytesUnderCounterAndProcessIdAndStartsTheApplication) {
    const FinishedRun finished = run(L"a b");
    EXPECT_EQ(finished.exitCode, 0u);

    const std::vector<fs::path> inInbox = filesIn(inbox());
    ASSERT_EQ(inInbox.size(), 2u);  // the request and the start marker
    EXPECT_EQ(requestOf(finished), "a\nb\n");
    for (const fs::path& file : inInbox) EXPECT_NE(file.extension(), L".tmp");

    EXPECT_EQ(readBytes(marker()), "1");
    const std::vector<StartRecord> starts = startRecords(install.startLog);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(CompareStringOrdinal(starts[0].workingDirectory.c_str(), -1, install.directory.c_str(), -1, TRUE),
              CSTR_EQUAL)
        << fs::path(starts[0].workingDirectory).string();
    // The launcher sees the opener's environment, so both agree on the inbox.
    EXPECT_EQ(starts[0].appData, appData.wstring());
    // No path travels on the launcher's command line.
    const std::vector<std::wstring> launcherCommandLine = splitCommandLine(starts[0].commandLine);
    // An empty command line would pass this count as well, because CommandLineToArgvW then returns
    // the running program's own path; the file name below tells the two apart.
    ASSERT_EQ(launcherCommandLine.size(), 1u) << fs::path(starts[0].commandLine).string();
    EXPECT_EQ(fs::path(launcherCommandLine[0]).filename(), L"Tavimero Photo.exe");
}

// The application takes every ".txt" that shows up as a whole request, so one must never
// be seen half written.
TEST_F(OpenerRun, ARequestAppearsOnlyByRenameAndAlreadyWhole) {
    // The inbox has to exist before it can be watched, and the watch has to begin before the
    // opener starts, or the first changes would be missed.
    fs::create_directories(inbox());
    InboxWatch watch(inbox());
    const FinishedRun finished = run(L"\"C:\\Fotos\\IMG 0001.CR3\" \"C:\\Fotos\\IMG 0002.CR3\" D:\\Reise\\");
    const std::vector<RequestFileChange> changes = watch.finish();

    EXPECT_EQ(finished.exitCode, 0u);
    expectArrivedWholeByRename(changes, {finished},
                               {"C:\\Fotos\\IMG 0001.CR3\nC:\\Fotos\\IMG 0002.CR3\nD:\\Reise\\\n"});
}

TEST_F(OpenerRun, WritesEachArgumentAsSplitInUtf8WithTheTrailingQuoteRule) {
    struct Case {
        std::wstring arguments;
        std::string content;
    };
    const Case cases[] = {
        {L"\"D:\\Photos\\\"", "D:\\Photos\\\n"},  // a quoted directory that ends in a backslash
        {L"\\\"", "\\\n"},                        // a lone double quote
        {L"a\\\"b \"c d\" \\\"e", "a\"b\nc d\n\"e\n"},
        {L"\"\" x", "\nx\n"},
        {L"rel\\..\\IMG_0001.CR3", "rel\\..\\IMG_0001.CR3\n"},
        {L"\"C:\\Fotos\\Gr\u00fc\u00dfe\\\u65e5\u672c.jpg\" \U0001F600.heic",
         "C:\\Fotos\\Gr\xC3\xBC\xC3\x9F" "e\\\xE6\x97\xA5\xE6\x9C\xAC.jpg\n\xF0\x9F\x98\x80.heic\n"},
    };
    for (const Case& c : cases) {
        const FinishedRun finished = run(c.arguments);
        EXPECT_EQ(finished.exitCode, 0u);
        EXPECT_EQ(requestOf(finished), c.content);
    }
    for (const fs::path& file : filesIn(inbox())) EXPECT_NE(file.extension(), L".tmp");
}

// A lone surrogate has no UTF-8 form. U+FFFD in its place would name a file that does
// not exist, so the run fails before it writes anything, the other paths with it.
TEST_F(OpenerRun, APathWithoutUtf8FormFailsTheRunAndWritesNothing) {
    for (const std::wstring& arguments : {std::wstring(L"a\xD800" L"b"), std::wstring(L"ok.jpg x\xDC00"),
                                         std::wstring(L"\"C:\\Fotos\\\xD83D\"")}) {
        const FinishedRun finished = run(arguments);
        EXPECT_EQ(finished.exitCode, 1u);
        EXPECT_FALSE(fs::exists(base())) << "not even the inbox is made";
        EXPECT_TRUE(startRecords(install.startLog).empty());
    }
    // A pair of surrogates is one character, and fine.
    const FinishedRun paired = run(L"\xD83D\xDE00");
    EXPECT_EQ(paired.exitCode, 0u);
    EXPECT_EQ(requestOf(paired), "\xF0\x9F\x98\x80\n");
}

TEST_F(OpenerRun, AnInboxThatCannotBeMadeFailsTheRunAndStartsNothing) {
    writeFile(base(), "not a directory", systemTimeNow());
    const FinishedRun finished = run(L"a");
    EXPECT_EQ(finished.exitCode, 1u);
    EXPECT_EQ(readBytes(base()), "not a directory");
    EXPECT_TRUE(startRecords(install.startLog).empty());
}

TEST_F(OpenerRun, AnExistingInboxIsUsedAsItIs) {
    fs::create_directories(inbox());
    // This name lacks the counter and process id, so it cannot be taken for the request of the new
    // run.
    writeFile(inbox() / L"older-request.txt", "x\n", systemTimeNow());
    const FinishedRun finished = run(L"p");
    EXPECT_EQ(finished.exitCode, 0u);
    EXPECT_EQ(requestOf(finished), "p\n");
    EXPECT_EQ(readBytes(inbox() / L"older-request.txt"), "x\n");
}

}  // namespace
}  // namespace tavimero::opener::test
