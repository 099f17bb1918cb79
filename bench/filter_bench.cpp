// Filtering 1,000,000 native lines through KvStringsFilterLines against the
// same test line by line in plain C: a wildcard pattern against glibc
// fnmatch (goal: within 2x) and a regular expression against pcre2_match_16
// over one UTF-16 copy of the text (goal: within 2x). Each reports its time
// ratio as the counter "ratio".
#include <benchmark/benchmark.h>

// Times the engine's line filter and a plain loop over the same generated text, and checks that
// both keep the same lines. RunFilter drives each pass: it builds and prepares the matcher,
// filters, then runs Fnmatch or Pcre2, which share PlainFilter and differ only in the test for a
// line. Only the engine's share is reported as the benchmark's time; both sums go into the ratio.
// The macro has to come before pcre2.h, which takes its code unit width from it.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <fnmatch.h>
#include <pcre2.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/script/core/execution_context.h"
#include "engine/script/exec/filter_matchers.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// The measured count; the CI smoke test runs the small one.
constexpr int64_t kLineCount = 1000000;
constexpr int64_t kSmokeLineCount = 1000;
const char kWildcard[] = "*4?7*";
const char16_t kRegex[] = u"4.7";

typedef std::chrono::steady_clock Clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string MakeText(int64_t lines) {
    std::string made;
    for (int64_t i = 0; i < lines; i++)
        made += "item " + std::to_string(i * 31 % 1000003) + " of the list\n";
    return made;
}

// Kept lines joined by line feeds, as the filter gives them.
template <typename Test>
double PlainFilter(const std::string &text, Test test, std::string &r_kept) {
    auto start = Clock::now();
    std::string kept;
    std::string line;
    size_t position = 0;
    bool first = true;
    for (;;) {
        // Without a further line feed the rest of the text is the last piece. "a\nb\n" gives "a",
        // "b" and an empty piece, which is tested like the others.
        size_t end = text.find('\n', position);
        size_t stop = end == std::string::npos ? text.size() : end;
        if (test(position, stop)) {
            // The separator goes before each kept line but the first, so the result has no
            // trailing line feed.
            if (!first)
                kept += '\n';
            kept.append(text, position, stop - position);
            first = false;
        }
        if (end == std::string::npos)
            break;
        position = end + 1;
    }
    double seconds = Since(start);
    r_kept.swap(kept);
    return seconds;
}

double Fnmatch(const std::string &text, std::string &r_kept) {
    std::string line;
    return PlainFilter(
        text,
        [&](size_t start, size_t stop) {
            // fnmatch needs a terminated string, so the piece is copied. Reusing line saves an
            // allocation per piece.
            line.assign(text, start, stop - start);
            return fnmatch(kWildcard, line.c_str(), 0) == 0;
        },
        r_kept);
}

double Pcre2(const std::string &text, std::string &r_kept) {
    int error;
    PCRE2_SIZE offset;
    // Compiling stays outside the clock here, whereas RunFilter's clock covers preparing the
    // engine's matcher.
    pcre2_code_16 *code = pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(kRegex), PCRE2_ZERO_TERMINATED,
                                           PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    pcre2_jit_compile_16(code, PCRE2_JIT_COMPLETE);
    pcre2_match_data_16 *data = pcre2_match_data_create_16(50, nullptr);
    auto start = Clock::now();
    // Each byte becomes one UTF-16 unit, which is right for ASCII only. Offsets into text then fit
    // units as well, and the copy's time is added at the end.
    std::u16string units(text.begin(), text.end());
    double copied = Since(start);
    double seconds = PlainFilter(
        text,
        [&](size_t from, size_t to) {
            // A match returns a positive count and a failure a negative code.
            return pcre2_match_16(code, reinterpret_cast<PCRE2_SPTR16>(units.data() + from), to - from, 0, 0, data,
                                  nullptr) > 0;
        },
        r_kept);
    pcre2_match_data_free_16(data);
    pcre2_code_free_16(code);
    return copied + seconds;
}

struct Shared {
    Shared() {
        KvScriptStateInitialize();
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
        // The same exact comparison RunFilter gives the matcher.
        context.stringOptions = kKvCompareExact;
        KvStringCreateWithCString("\n", delimiter);
    }
    KvExecutionContext context{};
    KvStringRef delimiter = nullptr;
};

Shared &State() {
    static Shared shared;
    return shared;
}

std::string Native(KvStringRef string) {
    // The "" below keeps a null pointer from reaching std::string.
    uint32_t length = 0;
    const KvNativeChar *chars = KvStringGetNativeCharPtrAndLength(string, length);
    return std::string(chars != nullptr ? chars : "", length);
}

// The caller picks the engine's matcher type and the plain function to set against it. A pattern
// that does not compile, a failed context or differing results end the benchmark with an error, so
// no ratio is given for unequal work.
template <typename Matcher, typename Plain>
void RunFilter(benchmark::State &state, KvStringRef pattern, Plain plain, const char *what) {
    Shared &shared = State();
    const std::string bytes = MakeText(state.range(0));
    KvAutoString text;
    if (!KvStringCreateWithNativeChars(bytes.data(), uint32_t(bytes.size()), text.OutRef())) {
        state.SkipWithError("string creation failed");
        return;
    }
    double mine = 0, theirs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        Matcher matcher(pattern, text, nullptr, kKvCompareExact);
        KvAutoString error, result;
        if (!matcher.prepare(error.OutRef())) {
            state.SkipWithError("the pattern does not compile");
            return;
        }
        KvStringsFilterLines(shared.context, text, false, shared.delimiter, matcher, result.OutRef());
        // Taken before the plain filter and the comparison run, so neither counts as engine time.
        double seconds = Since(start);
        std::string expected;
        theirs += plain(bytes, expected);
        if (shared.context.isFailed() || Native(result) != expected) {
            state.SkipWithError("the filters disagree");
            return;
        }
        state.SetIterationTime(seconds);
        mine += seconds;
    }
    // Guards the division if no pass added any time. 0.3 seconds against 0.2 gives 1.5.
    if (theirs > 0) {
        state.counters["ratio"] = mine / theirs;
        std::printf("%s time ratio: %.2f\n", what, mine / theirs);
    }
}

void BM_FilterWildcard(benchmark::State &state) {
    KvAutoString pattern;
    KvStringCreateWithCString(kWildcard, pattern.OutRef());
    RunFilter<KvWildcardFilterMatcher>(state, pattern, Fnmatch, "wildcard filter / fnmatch");
}

void BM_FilterRegex(benchmark::State &state) {
    KvAutoString pattern;
    // The length leaves out the terminating zero, which must not become part of the pattern.
    KvStringCreateWithChars(reinterpret_cast<const KvUnichar *>(kRegex), uint32_t(std::char_traits<char16_t>::length(kRegex)),
                            pattern.OutRef());
    RunFilter<KvRegexFilterMatcher>(state, pattern, Pcre2, "regex filter / pcre2_match_16");
}

// Manual time makes the library use the seconds from SetIterationTime instead of the whole loop
// body.
BENCHMARK(BM_FilterWildcard)->Arg(kLineCount)->Arg(kSmokeLineCount)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterRegex)->Arg(kLineCount)->Arg(kSmokeLineCount)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
