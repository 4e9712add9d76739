/* The stack-protector runtime of the Windows images, in place of GCC's libssp.
 *
 * libssp seeds its guard from a constructor with CryptAcquireContextA and CryptGenRandom.
 * In a DLL that constructor runs inside DllMain (DLL_PROCESS_ATTACH), under the loader lock,
 * where acquiring a crypto provider (registry reads, loading rsaenh.dll) must not happen:
 * it can hang every thread of the JVM that loads a library. This seed takes only what
 * kernel32 hands out without locks or loads, as MSVC's own cookie set-up does: the
 * performance counter, the system time, the tick count, the process and thread ids and
 * two addresses that address-space randomisation moves (a stack slot and the guard's own).
 *
 * Built without the protector itself: nothing here may check a canary that it changes. */
#include <windows.h>

#include <stdint.h>

/* What the compiled code compares its canaries with. Not zero before the seed, so that the
 * few protected functions that run before it (none is on the stack while it runs) still
 * carry a canary. */
uintptr_t __stack_chk_guard = 0x5c2f9b7e13a48d00u;

__attribute__((no_stack_protector)) static uint64_t mixed(uint64_t state, uint64_t value) {
    /* splitmix64's finaliser: every bit of the input reaches every bit of the output. */
    uint64_t z = state + value + 0x9e3779b97f4a7c15u;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

__attribute__((no_stack_protector, constructor(101))) static void seedStackGuard(void) {
    LARGE_INTEGER counter;
    FILETIME now;
    QueryPerformanceCounter(&counter);
    GetSystemTimeAsFileTime(&now);
    volatile int onTheStack = 0;

    uint64_t seed = mixed(0, (uint64_t)counter.QuadPart);
    seed = mixed(seed, ((uint64_t)now.dwHighDateTime << 32) | now.dwLowDateTime);
    seed = mixed(seed, GetTickCount64());
    seed = mixed(seed, ((uint64_t)GetCurrentProcessId() << 32) | GetCurrentThreadId());
    seed = mixed(seed, (uint64_t)(uintptr_t)&onTheStack);
    seed = mixed(seed, (uint64_t)(uintptr_t)&__stack_chk_guard);
    /* A zero low byte, as glibc's canary has: a string copy that runs over a buffer stops
     * at it, so it can neither read the canary out nor write it back. */
    seed &= ~(uint64_t)0xff;
    if (seed == 0) seed = 0x5c2f9b7e13a48d00u;
    __stack_chk_guard = (uintptr_t)seed;
}

/* A canary that no longer matches: the stack is not to be trusted, so nothing of the
 * process may run on, no handler and no unwinding. __fastfail ends it at once, as MSVC's
 * check does, and Windows Error Reporting records STATUS_STACK_BUFFER_OVERRUN; should the
 * interrupt come back (no fast-fail support), the process is terminated with that status. */
__attribute__((noreturn, no_stack_protector)) void __stack_chk_fail(void) {
    __asm__ volatile("int $0x29" : : "c"(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE) : "memory");
    TerminateProcess(GetCurrentProcess(), (UINT)STATUS_STACK_BUFFER_OVERRUN);
    for (;;) {
    }
}
