// 100,000 internet dates to seconds with the form unspecified (as the
// dateTime sort converts its keys), against glibc's strptime and timegm on
// the same texts. The engine side reports the ratio of its time to glibc's
// as the counter "ratio": the goal is 5 or less.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "bench/support/bench_size.h"
#include "engine/script/exec/date_time.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

const size_t kDateCount = KvBenchSize<size_t>(100000);

// The texts are built on the first call and kept. The benchmark makes that call while it creates
// the engine's strings, so building them never falls inside a timed run.
const std::vector<std::string> &Texts() {
    static const std::vector<std::string> texts = [] {
        static const char *const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        static const char *const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        std::vector<std::string> made;
        for (size_t i = 0; i < kDateCount; ++i) {
            // Each step adds 7919 * 61 = 483059 seconds, or 5 days 14:10:59, so weekday, month and
            // time of day all vary from one text to the next.
            time_t when = time_t(946684800 + i * 7919 * 61);
            tm fields;
            gmtime_r(&when, &fields);
            char text[64];
            // The offset runs from -1200 to +1100 in whole hours, and the width of five includes
            // the sign, so i = 3 gives -0900 and i = 12 gives +0000. The first text is "Sat, 1 Jan
            // 2000 00:00:00 -1200".
            std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d %+05d", kDays[fields.tm_wday],
                          fields.tm_mday, kMonths[fields.tm_mon], fields.tm_year + 1900, fields.tm_hour,
                          fields.tm_min, fields.tm_sec, int(i % 24) * 100 - 1200);
            made.push_back(text);
        }
        return made;
    }();
    return texts;
}

double RunGlibc(double &r_sum) {
    auto start = std::chrono::steady_clock::now();
    for (const std::string &text : Texts()) {
        tm fields = {};
        const char *end = strptime(text.c_str(), "%a, %d %b %Y %H:%M:%S %z", &fields);
        if (end == nullptr)
            return -1;
        // timegm clears the offset, so it is read first.
        long offset = fields.tm_gmtoff;
        // The fields are local to the offset, so it is subtracted to reach UTC. The first text has
        // an offset of -43200 seconds and adds 946684800 + 43200 = 946728000.
        r_sum += double(timegm(&fields) - offset);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The strings are made beforehand, so only parsing and conversion are timed. A negative result
// means a date failed, as in RunGlibc.
double RunEngine(KvExecutionContext &context, const std::vector<KvStringRef> &strings, double &r_sum) {
    auto start = std::chrono::steady_clock::now();
    for (KvStringRef string : strings) {
        KvDateTimeRecord record;
        double seconds = 0;
        if (!KvDateTimeParseValue(context, string, kKvDateFormAny, 0, record) ||
            !KvPlatformLocalDateToSeconds(record, seconds))
            return -1;
        r_sum += seconds;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_InternetDatesToSeconds(benchmark::State &state) {
    // The engine side converts through a local date, so the zone is fixed to UTC before anything
    // starts, replacing any value already set.
    setenv("TZ", "UTC", 1);
    if (!KvScriptStateInitialize()) {
        state.SkipWithError("no script state");
        return;
    }
    KvExecutionContext context{};
    KvExecutionContextInit(context, nullptr, nullptr, nullptr);
    std::vector<KvStringRef> strings;
    for (const std::string &text : Texts()) {
        KvStringRef string = nullptr;
        KvStringCreateWithNativeChars(text.data(), uint32_t(text.size()), string);
        strings.push_back(string);
    }
    double bestEngine = 1e9, bestGlibc = 1e9;
    for (auto _ : state) {
        double engineSum = 0, glibcSum = 0;
        double ours = RunEngine(context, strings, engineSum);
        double theirs = RunGlibc(glibcSum);
        // Comparing doubles exactly works here: the full sum of whole seconds is about 2.5e15,
        // below the 2^53 limit up to which a double holds every integer.
        if (ours < 0 || theirs < 0 || engineSum != glibcSum) {
            state.SkipWithError("the two sides read the dates differently");
            break;
        }
        // Only the engine's time is given to the library; glibc's shows up in the counters.
        state.SetIterationTime(ours);
        bestEngine = std::min(bestEngine, ours);
        bestGlibc = std::min(bestGlibc, theirs);
    }
    // The strings are released while the script state is still up.
    for (KvStringRef string : strings)
        KvValueRelease(string);
    KvScriptStateFinalize();
    state.counters["engine_ms"] = bestEngine * 1000;
    state.counters["glibc_ms"] = bestGlibc * 1000;
    state.counters["ratio"] = bestEngine / bestGlibc;
    std::printf("engine / strptime+timegm time ratio %.2f\n", bestEngine / bestGlibc);
}

BENCHMARK(BM_InternetDatesToSeconds)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
