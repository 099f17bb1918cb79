// Cards printed to PDF through the printer library, against exporting the
// same cards as PNG snapshots in the same player run. Goals: 200 cards (a
// styled field, ten graphics and an image each) print within 2x of their
// PNG export (the "pdf_per_png" counter), and 400 cards within 2.1x of the
// time of 200 (BM_PrintCardsToPdfGrowth's "growth" counter).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/bench_size.h"

namespace {

// One player run over COUNT cards: the PDF's and the PNGs' milliseconds.
bool RunPlayer(int64_t count, double &r_pdf, double &r_png) {
    char folder[] = "/tmp/print_pdf_bench_XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return false;
    std::string command = std::string("'") + HALVEX_PLAYER_PATH + "' -ui '" + HALVEX_PRINT_PDF_SCRIPT + "' " +
                          std::to_string(count) + " '" + folder + "'";
    FILE *pipe = popen(command.c_str(), "r");
    bool ok = pipe != nullptr && fscanf(pipe, "%lf %lf", &r_pdf, &r_png) == 2;
    if (pipe != nullptr)
        ok = pclose(pipe) == 0 && ok;
    std::string clean = std::string("rm -rf '") + folder + "'";
    ok = std::system(clean.c_str()) == 0 && ok;
    return ok;
}

void BM_PrintCardsToPdf(benchmark::State &state) {
    int64_t count = KvBenchSize<int64_t>(state.range(0));
    double pdf = 0, png = 0, totalPdf = 0, totalPng = 0;
    for (auto _ : state) {
        if (!RunPlayer(count, pdf, png)) {
            state.SkipWithError("the player failed");
            return;
        }
        state.SetIterationTime(pdf / 1000);
        totalPdf += pdf;
        totalPng += png;
    }
    state.counters["pdf_per_png"] = totalPng > 0 ? totalPdf / totalPng : 0;
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_PrintCardsToPdfGrowth(benchmark::State &state) {
    int64_t count = KvBenchSize<int64_t>(200);
    double small = 0, large = 0, pdf = 0, png = 0;
    for (auto _ : state) {
        if (!RunPlayer(count, pdf, png)) {
            state.SkipWithError("the player failed");
            return;
        }
        small += pdf;
        if (!RunPlayer(count * 2, pdf, png)) {
            state.SkipWithError("the player failed");
            return;
        }
        large += pdf;
        state.SetIterationTime(pdf / 1000);
    }
    state.counters["growth"] = small > 0 ? large / small : 0;
}

} // namespace

BENCHMARK(BM_PrintCardsToPdf)->Arg(200)->Arg(400)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintCardsToPdfGrowth)->UseManualTime()->Unit(benchmark::kMillisecond);
