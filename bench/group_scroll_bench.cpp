// Scrolling a group of 5,000 children by one pixel against applying 5,000
// rectangles to controls outside any group: the scroll moves each child
// once and recomputes nothing per child, so it stays within three times the
// plain moves (a bounds recomputation per child would be quadratic).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "engine/objects/stacks/group.h"

namespace {

constexpr int kChildren = 5000;

KvRectangle ChildRect(int i) { return KvRectangle{int16_t(i % 200), int16_t(i / 200), 10, 10}; }

// A locked, unbounded group the size of its first child, holding n children.
KvGroup *MakeGroup(int n) {
    KvGroup *group = new KvGroup();
    group->changeFlags(uint32_t(kKvObjectFlagLockLocation) | kKvGroupFlagUnboundedVScroll,
                       uint32_t(kKvObjectFlagLockLocation) | kKvGroupFlagUnboundedVScroll);
    group->setGroupFlag(kKvGroupLockUpdates, true);
    group->applyRect(KvRectangle{0, 0, 200, 20});
    for (int i = 0; i < n; i++) {
        KvGroup *child = new KvGroup();
        child->changeFlags(kKvObjectFlagLockLocation, kKvObjectFlagLockLocation);
        child->applyRect(ChildRect(i));
        group->appendControl(child);
    }
    group->setGroupFlag(kKvGroupLockUpdates, false);
    group->computeBounds(false);
    return group;
}

std::vector<KvControl *> MakeFreeControls(int n) {
    std::vector<KvControl *> controls;
    for (int i = 0; i < n; i++) {
        KvGroup *control = new KvGroup();
        control->changeFlags(kKvObjectFlagLockLocation, kKvObjectFlagLockLocation);
        control->applyRect(ChildRect(i));
        controls.push_back(control);
    }
    return controls;
}

// Down by one and back up, so the children end where they started.
void ScrollOnce(KvGroup *group, int32_t &x_direction) {
    group->scrollVertically(x_direction, false);
    x_direction = -x_direction;
}

void MoveOnce(std::vector<KvControl *> &controls, int32_t &x_direction) {
    for (KvControl *control : controls) {
        KvRectangle rect = control->getRect();
        rect.y = int16_t(rect.y + x_direction);
        control->applyRect(rect);
    }
    x_direction = -x_direction;
}

void BM_ScrollGroupByOnePixel(benchmark::State &state) {
    KvGroup *group = MakeGroup(int(state.range(0)));
    int32_t direction = 1;
    for (auto _ : state)
        ScrollOnce(group, direction);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    delete group;
}
BENCHMARK(BM_ScrollGroupByOnePixel)->Arg(kChildren)->Unit(benchmark::kMicrosecond);

void BM_ApplyRectanglesToFreeControls(benchmark::State &state) {
    std::vector<KvControl *> controls = MakeFreeControls(int(state.range(0)));
    int32_t direction = 1;
    for (auto _ : state)
        MoveOnce(controls, direction);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    for (KvControl *control : controls)
        delete control;
}
BENCHMARK(BM_ApplyRectanglesToFreeControls)->Arg(kChildren)->Unit(benchmark::kMicrosecond);

// Both in one run, alternating, so the machine's load weighs on each alike;
// fails when the scroll costs more than three times the plain moves.
void BM_ScrollOverFreeMoves(benchmark::State &state) {
    KvGroup *group = MakeGroup(kChildren);
    std::vector<KvControl *> controls = MakeFreeControls(kChildren);
    using Clock = std::chrono::steady_clock;
    std::vector<double> ratios;
    int32_t scrollDirection = 1, moveDirection = 1;
    // The first passes bring both sets into the caches.
    for (int i = 0; i < 4; i++) {
        ScrollOnce(group, scrollDirection);
        MoveOnce(controls, moveDirection);
    }
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        ScrollOnce(group, scrollDirection);
        Clock::time_point middle = Clock::now();
        MoveOnce(controls, moveDirection);
        Clock::duration moving = Clock::now() - middle;
        if (moving.count() > 0)
            ratios.push_back(double((middle - start).count()) / double(moving.count()));
    }
    // The median pass, so that a pass the machine's load delayed does not
    // decide.
    std::sort(ratios.begin(), ratios.end());
    double ratio = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
    state.counters["scroll/moves"] = ratio;
    if (ratio > 3.0)
        state.SkipWithError("scrolling a group costs more than three times moving free controls");
    delete group;
    for (KvControl *control : controls)
        delete control;
}
BENCHMARK(BM_ScrollOverFreeMoves)->Iterations(50)->Unit(benchmark::kMicrosecond);

} // namespace
