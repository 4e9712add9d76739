// The event queue under the thread sanitizer: 4 producers push 10,000 texts each while 3
// consumers take them with deadlines. None may be lost (the producers stay under the bound),
// none taken twice, and each producer's texts must come out in the order pushed. A data race
// makes the sanitizer fail the run; a wrong count or order fails it here.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "event_queue.h"

int main() {
    using tavimero::Queue;
    constexpr int producers = 4;
    constexpr int perProducer = 10000;
    constexpr int total = producers * perProducer;
    Queue queue;
    std::atomic<int> sent{0};
    std::atomic<int> received{0};
    std::atomic<bool> failed{false};

    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i) {
                while (sent.load() - received.load() >= static_cast<int>(tavimero::queueBound / 2))
                    std::this_thread::yield();
                ++sent;
                tavimero::pushEvent(queue, std::u16string{char16_t(p), char16_t(i)});
            }
        });
    std::mutex lock;
    std::vector<std::vector<int>> seen(producers);
    for (int c = 0; c < 3; ++c)
        threads.emplace_back([&] {
            std::vector<int> last(producers, -1);
            std::vector<std::pair<int, int>> mine;
            while (received.load() < total) {
                auto text = tavimero::takeEvent(queue, 20);
                if (!text) continue;
                const int p = (*text)[0];
                const int i = (*text)[1];
                if (i <= last[p]) failed = true;
                last[p] = i;
                mine.emplace_back(p, i);
                ++received;
            }
            const std::lock_guard hold(lock);
            for (const auto& [p, i] : mine) seen[p].push_back(i);
        });
    for (auto& thread : threads) thread.join();

    for (int p = 0; p < producers; ++p) {
        std::vector<bool> got(perProducer, false);
        for (const int i : seen[p]) {
            if (got[i]) failed = true;
            got[i] = true;
        }
        if (seen[p].size() != static_cast<std::size_t>(perProducer)) failed = true;
    }
    if (tavimero::takeEvent(queue, 0)) failed = true;
    std::printf("%s: %d texts from %d producers through 3 consumers\n", failed ? "FAILED" : "passed", total, producers);
    return failed ? 1 : 0;
}
