// What the RAW benchmark programs measure of one call, the same way in each of them: the
// file read whole, the process's peak resident memory, the wall-clock and thread CPU time of
// a call with its kernel share, context switches and minor page faults, and medians. Also
// the line in which a benchmark that serves rounds to another process hands over a call's
// figures.
#pragma once

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavimero::bench {

inline std::vector<std::uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline long peakResidentKib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

inline double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

inline double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// What kept a thread off its core: waits of its own (a lock, a page that another thread
// is mapping) show as voluntary context switches, a machine busy with other work as
// involuntary ones.
struct Timed {
    double wallMs, cpuMs;
    long voluntarySwitches, involuntarySwitches;
    double systemMs;  // of the CPU time, the kernel's (page faults, mapping and unmapping)
    long minorFaults;
    bool ok;
};

inline double milliseconds(const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; }

inline rusage threadUsage() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage;
}

template <typename Body>
Timed timeOnce(const Body& body) {
    const rusage before = threadUsage();
    const double cpu = threadCpuMs();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = body();
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double cpuUsed = threadCpuMs() - cpu;
    const rusage after = threadUsage();
    return {wall,
            cpuUsed,
            after.ru_nvcsw - before.ru_nvcsw,
            after.ru_nivcsw - before.ru_nivcsw,
            milliseconds(after.ru_stime) - milliseconds(before.ru_stime),
            after.ru_minflt - before.ru_minflt,
            ok};
}

// One round served to another process: "<ok> <wall ms> <CPU ms> <kernel ms> <minor faults>".
inline void printRound(std::FILE* out, const Timed& t) {
    std::fprintf(out, "%d %.3f %.3f %.3f %ld\n", t.ok ? 1 : 0, t.wallMs, t.cpuMs, t.systemMs, t.minorFaults);
    std::fflush(out);
}

inline bool readRound(std::FILE* in, Timed& t) {
    int ok = 0;
    t = {};
    if (std::fscanf(in, "%d %lf %lf %lf %ld", &ok, &t.wallMs, &t.cpuMs, &t.systemMs, &t.minorFaults) != 5) return false;
    t.ok = ok != 0;
    return true;
}

}  // namespace tavimero::bench
