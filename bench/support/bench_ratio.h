// A benchmark's time against a reference's, both summed over the run, so the
// "ratio" counter is of totals rather than of the last iteration.
#pragma once

#include <benchmark/benchmark.h>

struct KvBenchRatioTotals {
    double measured = 0, reference = 0;
};

// Reports `measured` as the iteration's time and the ratio of the totals.
inline void KvBenchReportRatio(benchmark::State &state, KvBenchRatioTotals &x_totals, double measured,
                               double reference) {
    state.SetIterationTime(measured);
    x_totals.measured += measured;
    x_totals.reference += reference;
    state.counters["ratio"] = x_totals.reference > 0 ? x_totals.measured / x_totals.reference : 0;
}
