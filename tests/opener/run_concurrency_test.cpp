// Openers that arrive together, many at once, and one that cannot get the mutex in time.
#include "opener_fixture.h"

namespace tavimero::opener::test {
namespace {

TEST_F(OpenerRun, TenOpenersQueuedBehindTheMutexDecideInTurnAndStartTheApplicationOnce) {
    // Held here as by an opener still deciding, while ten more arrive: each of them has to
    // wait for it before it looks at the lock file and the marker.
    UniqueHandle mutex{CreateMutexW(nullptr, TRUE, mutexName)};
    ASSERT_TRUE(mutex);
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "another opener is running";
    std::vector<std::wstring> arguments;
    std::vector<std::string> texts;
    for (int i = 0; i < 10; ++i) {
        arguments.push_back(L"photo-" + std::to_wstring(i) + L".jpg");
        texts.push_back("photo-" + std::to_string(i) + ".jpg\n");
    }

    StartedOpeners openers = startTogether(arguments);
    for (const DWORD processId : openers.processIds()) ASSERT_TRUE(requestArrives(processId));
    // All ten have delivered, and none may have decided: a run that decides to start
    // writes the marker first, and the others would then have found it.
    EXPECT_FALSE(fs::exists(marker())) << "a run decided without the mutex";
    ASSERT_TRUE(ReleaseMutex(mutex.get()));
    const std::vector<FinishedRun> finished = openers.wait();

    expectOneRequestEach(finished, texts);
    EXPECT_EQ(startRecords(install.startLog).size(), 1u);
}

TEST_F(OpenerRun, FiftyOpenersAtOnceDeliverFiftyWholeRequestsAndStartTheApplicationOnce) {
    fs::create_directories(inbox());
    std::vector<std::wstring> arguments;
    std::vector<std::string> texts;
    for (int i = 0; i < 50; ++i) {
        const std::string number = std::to_string(i);
        arguments.push_back(L"\"D:\\Shoot 7\\DSC_" + wide(number) + L".NEF\" DSC_" + wide(number) + L".xmp");
        texts.push_back("D:\\Shoot 7\\DSC_" + number + ".NEF\nDSC_" + number + ".xmp\n");
    }

    InboxWatch watch(inbox());
    const std::vector<FinishedRun> finished = runTogether(arguments);
    const std::vector<RequestFileChange> changes = watch.finish();

    expectOneRequestEach(finished, texts);
    expectArrivedWholeByRename(changes, finished, texts);
    EXPECT_EQ(startRecords(install.startLog).size(), 1u);
}

TEST_F(OpenerRun, TheStartDecisionWaitsForTheMutex) {
    UniqueHandle mutex{CreateMutexW(nullptr, TRUE, mutexName)};
    ASSERT_TRUE(mutex);
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "another opener is running";

    StartedOpeners opener = startTogether({L"queued.jpg"});
    ASSERT_TRUE(requestArrives(opener.processIds().front()));
    // Another opener's start, as it would be written under the mutex: a run that
    // decides only after getting the mutex sees it.
    const std::string written = "written while the opener waited";
    writeFile(marker(), written, systemTimeNow());
    ASSERT_TRUE(ReleaseMutex(mutex.get()));
    const FinishedRun finished = opener.wait().front();

    EXPECT_EQ(finished.exitCode, 0u);
    EXPECT_EQ(requestOf(finished), "queued.jpg\n");
    EXPECT_EQ(readBytes(marker()), written);
    EXPECT_TRUE(startRecords(install.startLog).empty());
}

TEST_F(OpenerRun, AfterWaitingInVainForTheMutexTheRunGoesOn) {
    // Owned by this thread for the whole run: the opener's wait times out after 10 s.
    UniqueHandle mutex{CreateMutexW(nullptr, TRUE, mutexName)};
    ASSERT_TRUE(mutex);
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "another opener is running";

    const FinishedRun finished = run(L"late.jpg");

    EXPECT_EQ(finished.exitCode, 0u);
    EXPECT_EQ(requestOf(finished), "late.jpg\n");
    EXPECT_EQ(startRecords(install.startLog).size(), 1u);
}

}  // namespace
}  // namespace tavimero::opener::test
