// Openers that arrive together, and one that cannot get the mutex in time.
#include "opener_fixture.h"

#include <set>

namespace tavimero::opener::test {
namespace {

TEST_F(OpenerRun, TenOpenersTogetherLeaveTenRequestsAndStartTheApplicationOnce) {
    std::vector<std::wstring> arguments;
    for (int i = 0; i < 10; ++i) arguments.push_back(L"photo-" + std::to_wstring(i) + L".jpg");

    const std::vector<FinishedRun> finished = runTogether(arguments);

    std::set<DWORD> processIds;
    for (std::size_t i = 0; i < finished.size(); ++i) {
        EXPECT_EQ(finished[i].exitCode, 0u);
        EXPECT_EQ(requestOf(finished[i]), "photo-" + std::to_string(i) + ".jpg\n");
        processIds.insert(finished[i].processId);
    }
    EXPECT_EQ(processIds.size(), 10u);
    std::size_t requests = 0;
    for (const fs::path& file : filesIn(inbox())) {
        EXPECT_NE(file.extension(), L".tmp");
        if (file.extension() == L".txt") ++requests;
    }
    EXPECT_EQ(requests, 10u);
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

TEST_F(OpenerRun, AfterWaitingInVainForTheMutexTheRunGoesOnAndLeavesTheMutexAlone) {
    // Owned by this thread for the whole run: the opener's wait times out after 10 s.
    UniqueHandle mutex{CreateMutexW(nullptr, TRUE, mutexName)};
    ASSERT_TRUE(mutex);
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "another opener is running";

    const FinishedRun finished = run(L"late.jpg");

    EXPECT_EQ(finished.exitCode, 0u);
    EXPECT_EQ(requestOf(finished), "late.jpg\n");
    EXPECT_EQ(startRecords(install.startLog).size(), 1u);
    // The opener's release could not take the mutex from its owner.
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    mutex.close();
    // Nobody keeps a handle once this test lets go: the mutex is gone.
    const UniqueHandle reopened{OpenMutexW(SYNCHRONIZE, FALSE, mutexName)};
    EXPECT_FALSE(reopened);
}

}  // namespace
}  // namespace tavimero::opener::test
