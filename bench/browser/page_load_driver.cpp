// Loads a URL in the page engine the given number of times and prints the
// best time from the load request to the main frame's load-complete event,
// in seconds. Used by run_load.py.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "browser/page-standin/page_engine.h"

namespace {

// Seconds to the main frame's finish; negative when the load fails.
double TimeLoad(KvPageEngine &engine, uint32_t load, const std::string &url) {
    auto began = std::chrono::steady_clock::now();
    if (!engine.load(load, url, true, "bench"))
        return -1;
    for (;;) {
        KvPageEvent event;
        if (!engine.takeEvent(event)) {
            engine.waitForEvent(1000);
            continue;
        }
        if (event.kind == KvPageEvent::kCommitted)
            engine.resume(event.token);
        if (event.kind == KvPageEvent::kGone || (event.frame == 0 && event.kind == KvPageEvent::kProvisionalFailed))
            return -1;
        if (event.load == load && event.frame == 0 && event.kind == KvPageEvent::kFinished)
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    }
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: page_load_driver PAGE-PROGRAM URL ROUNDS\n");
        return 2;
    }
    KvPageEngine::SetProgram(argv[1]);
    std::unique_ptr<KvPageEngine> engine(KvPageEngine::Start(nullptr));
    if (!engine)
        return 1;
    double best = -1;
    int rounds = std::atoi(argv[3]);
    for (int round = 0; round < rounds; round++) {
        double seconds = TimeLoad(*engine, uint32_t(round + 1), argv[2]);
        if (seconds < 0)
            return 1;
        if (best < 0 || seconds < best)
            best = seconds;
    }
    std::printf("%.6f\n", best);
    return 0;
}
