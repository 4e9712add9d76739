// The same bytes for the same file: every RawDecoder call on every generated fixture, real
// camera file, hostile file and regression-corpus file gives the same result in two
// processes that start out with different memory: glibc fills each run's heap blocks with
// a different byte (MALLOC_PERTURB_), the listing paints the stack with another before each
// call, and address-space randomisation places both differently. A result byte that comes
// from memory the call never wrote (an uninitialised field copied into the preview, say)
// differs between the two. The listing is left in the cross bed, where the Windows tests
// reproduce it with the DLL.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

struct Listing {
    pid_t child = -1;
    int output = -1;
};

// Starts the listing with the stack paint and heap fill byte `fill`.
Listing startListing(int fill) {
    char fillText[8];
    std::snprintf(fillText, sizeof fillText, "%d", fill);
    std::vector<std::string> arguments = {TAVIMERO_RESULT_LISTING, fillText, TAVIMERO_FIXTURE_DIR, TAVIMERO_SAMPLES_DIR,
                                          TAVIMERO_HOSTILE_DIR, TAVIMERO_REGRESSION_CORPUS};
    std::vector<std::string> environment = {std::string("MALLOC_PERTURB_=") + fillText};
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::string_view(*variable).rfind("MALLOC_PERTURB_=", 0) != 0) environment.emplace_back(*variable);
    auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> list;
        for (auto& s : strings) list.push_back(s.data());
        list.push_back(nullptr);
        return list;
    };
    auto argv = pointers(arguments);
    auto envp = pointers(environment);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    Listing run;
    if (posix_spawn(&run.child, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) run.child = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    run.output = pipeEnds[0];
    return run;
}

// The listing's lines, or none when the run failed.
std::optional<std::vector<std::string>> finish(const Listing& run, std::string& text) {
    char buffer[4096];
    for (ssize_t n; (n = read(run.output, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(run.output);
    int status = 0;
    if (run.child < 0 || waitpid(run.child, &status, 0) != run.child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Determinism, EveryCallGivesTheSameBytesInProcessesWhoseMemoryStartsOutDifferent) {
    // Both at once: the listing develops every file at full size.
    const Listing first = startListing(0x5a);
    const Listing second = startListing(0xa5);
    std::string firstText, secondText;
    const auto firstLines = finish(first, firstText);
    const auto secondLines = finish(second, secondText);
    ASSERT_TRUE(firstLines.has_value()) << "the first listing failed";
    ASSERT_TRUE(secondLines.has_value()) << "the second listing failed";
    ASSERT_EQ(firstLines->size(), secondLines->size());
    EXPECT_GE(firstLines->size(), 4u * 16) << "every fixture, four calls each";
    for (std::size_t i = 0; i < firstLines->size(); ++i)
        EXPECT_EQ((*firstLines)[i], (*secondLines)[i]) << "file, call, result";

    std::filesystem::create_directories(TAVIMERO_CROSS_BED_DIR);
    std::ofstream(std::filesystem::path(TAVIMERO_CROSS_BED_DIR) / "results.txt", std::ios::binary) << firstText;
}

}  // namespace
