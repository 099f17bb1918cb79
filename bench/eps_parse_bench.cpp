// Reading the structure of a 64 MB EPS document with 100,000 "%%Page:"
// comments and its "(atend)" box in the trailer, against three caseless
// scans of the same bytes for "\n%%" (the preview, box and page searches
// each pass over the text once): the parse should stay within 2x of that.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/support/bench_script_engine.h"
#include "bench/support/bench_size.h"
#include "engine/objects/controls/eps.h"

namespace {

std::string Document() {
    size_t total = KvBenchSize<size_t>(size_t(64) << 20);
    uint32_t pages = KvBenchSize<uint32_t>(100000);
    std::string text = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: (atend)\n%%Pages: (atend)\n";
    std::string line = "0 0 moveto 100 100 lineto stroke % drawing the page's content\n";
    // At full size this is 67108864 / 100000 = 671 bytes for a page, its "%%Page:" line included.
    size_t perPage = total / pages;
    text.reserve(total + 4096);
    for (uint32_t page = 1; page <= pages; page++) {
        text += "%%Page: " + std::to_string(page) + " " + std::to_string(page) + "\n";
        // The end is counted from the start of the whole text, so the space a page leaves unfilled
        // does not add up over the pages.
        size_t end = std::min(total, size_t(page) * perPage);
        while (text.size() + line.size() < end)
            text += line;
    }
    text += "%%Trailer\n%%BoundingBox: 0 0 612 792\n%%EOF\n";
    return text;
}

// Changes ASCII capitals only, so a percent sign passes through as it is.
uint8_t Lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? uint8_t(c + 32) : c; }

// One caseless pass counting "\n%%".
size_t Scan(const uint8_t *text, size_t size) {
    static const char pattern[] = "\n%%";
    size_t count = 0, from = 0;
    while (from < size) {
        const void *hit = std::memchr(text + from, '\n', size - from);
        if (hit == nullptr)
            break;
        size_t at = size_t(static_cast<const uint8_t *>(hit) - text);
        // The size test comes first so that the two bytes after a newline at the very end are not
        // read.
        if (at + 3 <= size && Lower(text[at + 1]) == pattern[1] && Lower(text[at + 2]) == pattern[2])
            count++;
        // The search goes on right after the newline, not after the match, so a newline close
        // behind is still found.
        from = at + 1;
    }
    return count;
}

void BM_ParsePostScript(benchmark::State &state) {
    // Declared first, so the engine state outlives the KvEPS object below.
    KvBenchScriptEngine engine;
    if (!engine.ready) {
        state.SkipWithError("the engine state failed to start");
        return;
    }
    std::string text = Document();
    {
        KvEPS eps;
        // The copy includes the terminating zero, although the size passed on leaves it out. This
        // function does not free it after handing it over.
        char *copy = static_cast<char *>(std::malloc(text.size() + 1));
        std::memcpy(copy, text.data(), text.size() + 1);
        eps.replacePostScript(copy, uint32_t(text.size()));
        for (auto _ : state) {
            eps.parsePostScript();
            benchmark::DoNotOptimize(eps.pageCount);
        }
        // The header only says (atend), so a width of 612 shows that the parse reached the
        // trailer.
        if (eps.boxWidth != 612)
            state.SkipWithError("the trailer's box was not read");
    }
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_ParsePostScript)->Unit(benchmark::kMillisecond);

void BM_ThreeScans(benchmark::State &state) {
    std::string text = Document();
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(text.data());
    // A round makes three scans but counts the text's bytes once, so the rate compares directly
    // with that of BM_ParsePostScript.
    for (auto _ : state)
        for (int i = 0; i < 3; i++)
            benchmark::DoNotOptimize(Scan(bytes, text.size()));
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_ThreeScans)->Unit(benchmark::kMillisecond);

} // namespace
