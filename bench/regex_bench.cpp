// Regular expressions through the Strings operations against a plain
// pcre2_match_16 loop over the same UTF-16 text, in the same run:
// replaceText of a pattern matching every 10th character of 1 MB (goal:
// within 2x) and matchText with one group over 100,000 lines (goal: within
// 3x). Each reports its time ratio as the counter "ratio".
#include <benchmark/benchmark.h>

// Runs each engine operation and then a bare PCRE2 loop on the same input, and compares what they
// found before their times are added up. Replacement is checked by the length of the result,
// matching by the number of lines with a non-empty group; a mismatch skips the benchmark before a
// ratio is reported. The inputs are built once and kept in function-local statics, and both
// benchmarks share one execution context. The code unit width has to be defined before pcre2.h is
// included.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_size.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/regex_cache.h"
#include "engine/script/core/script_state.h"
#include "engine/script/exec/string_regex.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

const size_t kTextUnits = KvBenchSize<size_t>(1024 * 1024);
const size_t kLineCount = KvBenchSize<size_t>(100000);

typedef std::chrono::steady_clock Clock;

double Since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Nine letters and an X, over and over.
const std::u16string &Text() {
    // Grows by whole ten-unit pieces until it reaches the target, so it can run slightly over:
    // 1,048,576 units become 1,048,580, ending in an X.
    static const std::u16string text = [] {
        std::u16string made;
        while (made.size() < kTextUnits)
            made += u"abcdefghiX";
        return made;
    }();
    return text;
}

const std::vector<std::u16string> &Lines() {
    static const std::vector<std::u16string> lines = [] {
        std::vector<std::u16string> made;
        for (size_t i = 0; i < kLineCount; i++) {
            std::string line = "key" + std::to_string(i) + "=value" + std::to_string(i * 7);
            // Widens char by char, which is enough because the lines are plain ASCII, such as
            // "key3=value21".
            made.emplace_back(line.begin(), line.end());
        }
        return made;
    }();
    return lines;
}

// Compiled as the cache compiles its patterns.
pcre2_code_16 *Compile(const std::u16string &pattern) {
    int error;
    PCRE2_SIZE offset;
    pcre2_code_16 *code = pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(pattern.data()), pattern.size(),
                                           PCRE2_UTF | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
    // The result isn't needed: without JIT code pcre2_match_16 falls back to its interpreter. The
    // caller frees the code.
    if (code != nullptr)
        pcre2_jit_compile_16(code, PCRE2_JIT_COMPLETE);
    return code;
}

// The same replacement as replaceText, with PCRE2 alone.
double PlainReplace(size_t &r_length) {
    const std::u16string &text = Text();
    pcre2_code_16 *code = Compile(u"X");
    // Compiling and allocating stay outside the clock. 50 pairs are more than the pattern needs,
    // so a match returns a positive count and zero or less ends the loop.
    pcre2_match_data_16 *data = pcre2_match_data_create_16(50, nullptr);
    auto start = Clock::now();
    std::u16string result;
    size_t p = 0;
    while (p < text.size() &&
           pcre2_match_16(code, reinterpret_cast<PCRE2_SPTR16>(text.data()), text.size(), p, 0, data, nullptr) > 0) {
        // The pair holds the start and end of the match. The first X gives 9 and 10: nine letters
        // are copied, "--" is added and the search goes on from 10. As X is never an empty match,
        // p moves forward each time.
        const PCRE2_SIZE *vector = pcre2_get_ovector_pointer_16(data);
        result.append(text, p, vector[0] - p);
        result += u"--";
        p = vector[1];
    }
    // Adds what follows the last match. With p at the end of the text this appends nothing.
    result.append(text, p, std::u16string::npos);
    double seconds = Since(start);
    r_length = result.size();
    pcre2_match_data_free_16(data);
    pcre2_code_free_16(code);
    return seconds;
}

double PlainMatchLines(size_t &r_matched) {
    pcre2_code_16 *code = Compile(u"=(\\w+)");
    pcre2_match_data_16 *data = pcre2_match_data_create_16(50, nullptr);
    auto start = Clock::now();
    size_t matched = 0;
    for (const std::u16string &line : Lines()) {
        if (pcre2_match_16(code, reinterpret_cast<PCRE2_SPTR16>(line.data()), line.size(), 0, 0, data, nullptr) >
            0) {
            // Entries 2 and 3 bound the first group. In "key3=value21" they are 5 and 12, giving
            // "value21", while entries 0 and 1 bound the whole match from the "=".
            const PCRE2_SIZE *vector = pcre2_get_ovector_pointer_16(data);
            // Copied out as a string, since the engine's side also hands back a value for the
            // group.
            std::u16string group(line, vector[2], vector[3] - vector[2]);
            matched += group.size() > 0;
        }
    }
    double seconds = Since(start);
    r_matched = matched;
    pcre2_match_data_free_16(data);
    pcre2_code_free_16(code);
    return seconds;
}

struct Context {
    Context() {
        // The script state has to be up before the context is initialized. Being a static in
        // SharedContext, this runs once, on the first call.
        KvScriptStateInitialize();
        KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    }
    KvExecutionContext context{};
};

KvExecutionContext &SharedContext() {
    static Context shared;
    return shared.context;
}

KvStringRef Make(const std::u16string &units) {
    KvStringRef string = nullptr;
    // The length is in UTF-16 units, not bytes.
    KvStringCreateWithChars(reinterpret_cast<const KvUnichar *>(units.data()), uint32_t(units.size()), string);
    return string;
}

void Report(benchmark::State &state, const char *what, double mine, double plain) {
    // No plain time has been added if no iteration ran, and there is nothing to divide by.
    if (plain <= 0)
        return;
    state.counters["ratio"] = mine / plain;
    std::printf("%s / pcre2_match_16 loop time ratio: %.2f\n", what, mine / plain);
}

void BM_ReplaceTextEveryTenthCharacter(benchmark::State &state) {
    KvExecutionContext &context = SharedContext();
    // Converted before the loop, so the engine's time leaves out the making of its input strings.
    KvAutoString text(Make(Text())), pattern(Make(u"X")), replacement(Make(u"--"));
    double mine = 0, plain = 0;
    for (auto _ : state) {
        KvAutoString result;
        auto start = Clock::now();
        KvStringsEvalReplaceText(context, text, pattern, replacement, result.OutRef());
        double seconds = Since(start);
        size_t expected;
        plain += PlainReplace(expected);
        if (context.isFailed() || KvStringGetLength(result) != expected) {
            state.SkipWithError("the replacements disagree");
            return;
        }
        // Only the engine's time goes to the library; the plain loop shows up in the ratio alone.
        state.SetIterationTime(seconds);
        mine += seconds;
    }
    Report(state, "replaceText", mine, plain);
}

void BM_MatchTextOneGroupPerLine(benchmark::State &state) {
    KvExecutionContext &context = SharedContext();
    std::vector<KvAutoString> lines;
    for (const std::u16string &line : Lines())
        lines.emplace_back(Make(line));
    KvAutoString pattern(Make(u"=(\\w+)"));
    double mine = 0, plain = 0;
    for (auto _ : state) {
        size_t matched = 0;
        auto start = Clock::now();
        for (const KvAutoString &line : lines) {
            // Fresh for each line, so a group from the line before can't be counted or released
            // twice.
            KvValueRef group = nullptr;
            bool found = false;
            KvStringsEvalMatchText(context, line, pattern, 1, &group, found);
            // found is tested first, so the group is looked at only when there was a match.
            matched += found && !KvStringIsEmpty(static_cast<KvStringRef>(group));
            // Inside the timed span, just as the plain loop's group string is destroyed inside its
            // own.
            KvValueRelease(group);
        }
        double seconds = Since(start);
        size_t expected;
        plain += PlainMatchLines(expected);
        if (matched != expected) {
            state.SkipWithError("the matches disagree");
            return;
        }
        state.SetIterationTime(seconds);
        mine += seconds;
    }
    Report(state, "matchText", mine, plain);
}

BENCHMARK(BM_ReplaceTextEveryTenthCharacter)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchTextOneGroupPerLine)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
