// Workload sizes of the benchmarks. Measuring runs take them whole; the test
// tree's smoke run (HALVEX_BENCH_SMOKE in the environment) takes a thousandth,
// which shows a benchmark still works without paying for a measurement
// under the sanitizers.
#pragma once

#include <cstdlib>

template <typename T> T KvBenchSize(T full) {
    static const bool smoke = std::getenv("HALVEX_BENCH_SMOKE") != nullptr;
    T scaled = full / 1000;
    return smoke ? (scaled > 0 ? scaled : T(1)) : full;
}
