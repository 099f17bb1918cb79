// Storing and looking up one million keys in a caseless array, against
// std::unordered_map with a case-insensitive hash over the same keys. The
// array side reports the ratio of its time to the map's as the counter
// "ratio" (the goal is 1.5 or less).
#include <benchmark/benchmark.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/support/bench_size.h"
#include "foundation/kv_array.h"
#include "foundation/kv_name.h"
#include "foundation/kv_value.h"

namespace {

// Times filling a KvArray and a std::unordered_map with mixed-case keys and then finding each key
// by its upper-case spelling. Both sides derive their keys from KeyText, as names from MakeNames
// for the array and as strings from Texts and UpperTexts for the map. The keys are built before
// either clock starts, so storing, finding and freeing are what is measured. BM_ArrayMillion runs
// both sides in each iteration to form the ratio, but reports the array's time alone.
const size_t kKeyCount = KvBenchSize<size_t>(1000000);

// 7919 shares no factor with 100000000, so the keys stay distinct for every i below that modulus
// while their order is scattered: i = 1 gives "Key-7919" and i = 12628 gives "Key-1132".
std::string KeyText(size_t i) { return "Key-" + std::to_string(i * 7919 % 100000000); }

// The keys as names, made once: arrays are keyed by names.
// The keys as names, in their own case or upper-cased for the lookups; the
// caller releases them before the foundation shuts down.
std::vector<KvNameRef> MakeNames(bool upper) {
    std::vector<KvNameRef> made;
    made.reserve(kKeyCount);
    for (size_t i = 0; i < kKeyCount; i++) {
        std::string text = KeyText(i);
        if (upper)
            for (char &c : text)
                c = char(toupper(static_cast<unsigned char>(c)));
        KvNameRef name = nullptr;
        KvNameCreateWithNativeChars(text.data(), uint32_t(text.size()), name);
        made.push_back(name);
    }
    return made;
}

// Emptying the vector after the releases leaves no stale references behind for a later use.
void ReleaseNames(std::vector<KvNameRef> &names) {
    for (KvNameRef name : names)
        KvValueRelease(name);
    names.clear();
}

// Built on the first call and shared by later ones, so repeated iterations reuse the same strings.
const std::vector<std::string> &Texts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> made;
        made.reserve(kKeyCount);
        for (size_t i = 0; i < kKeyCount; i++)
            made.push_back(KeyText(i));
        return made;
    }();
    return texts;
}

// Entry i is Texts()[i] in upper case ("KEY-7919" for "Key-7919"); RunUnorderedMap relies on the
// two lists matching index by index.
const std::vector<std::string> &UpperTexts() {
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> made;
        made.reserve(kKeyCount);
        for (size_t i = 0; i < kKeyCount; i++) {
            std::string text = KeyText(i);
            for (char &c : text)
                c = char(toupper(static_cast<unsigned char>(c)));
            made.push_back(text);
        }
        return made;
    }();
    return texts;
}

// 32-bit FNV-1a over the lower-cased bytes. It must fold case exactly as CaselessEqual does, since
// the map needs equal keys to have equal hashes.
struct CaselessHash {
    size_t operator()(const std::string &text) const {
        uint32_t hash = 0x811C9DC5u;
        for (char c : text)
            hash = (hash ^ uint32_t(tolower(static_cast<unsigned char>(c)))) * 0x01000193u;
        return hash;
    }
};

struct CaselessEqual {
    bool operator()(const std::string &left, const std::string &right) const {
        if (left.size() != right.size())
            return false;
        for (size_t i = 0; i < left.size(); i++)
            if (tolower(static_cast<unsigned char>(left[i])) != tolower(static_cast<unsigned char>(right[i])))
                return false;
        return true;
    }
};

// Each run: insert every key, then look every key up in the other case.
double RunUnorderedMap() {
    // Fetched before the clock is read, because the first call builds a whole list of strings.
    const std::vector<std::string> &texts = Texts();
    const std::vector<std::string> &upper = UpperTexts();
    auto start = std::chrono::steady_clock::now();
    std::unordered_map<std::string, int, CaselessHash, CaselessEqual> map;
    for (size_t i = 0; i < kKeyCount; i++)
        map[texts[i]] = int(i);
    size_t found = 0;
    for (size_t i = 0; i < kKeyCount; i++)
        found += map.find(upper[i]) != map.end();
    benchmark::DoNotOptimize(found);
    // Frees the entries inside the timed span, as RunArray does by releasing its array before
    // reading the clock.
    map.clear();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns the seconds taken, or -1 if the array cannot be created or a store fails; a real time is
// never negative, so the caller tests for below zero.
double RunArray(const std::vector<KvNameRef> &names, const std::vector<KvNameRef> &upper) {
    auto start = std::chrono::steady_clock::now();
    KvArrayRef array;
    if (!KvArrayCreateMutable(array))
        return -1;
    for (size_t i = 0; i < kKeyCount; i++) {
        if (!KvArrayStoreValue(array, false, names[i], kKvTrue)) {
            KvValueRelease(array);
            return -1;
        }
    }
    size_t found = 0;
    for (size_t i = 0; i < kKeyCount; i++) {
        KvValueRef value;
        found += KvArrayFetchValue(array, false, upper[i], value);
    }
    // Keeps the compiler from dropping the lookups, whose count is otherwise unused.
    benchmark::DoNotOptimize(found);
    KvValueRelease(array);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_UnorderedMapMillion(benchmark::State &state) {
    for (auto _ : state)
        state.SetIterationTime(RunUnorderedMap());
}

void BM_ArrayMillion(benchmark::State &state) {
    double array_total = 0;
    double map_total = 0;
    std::vector<KvNameRef> names = MakeNames(false);
    std::vector<KvNameRef> upper = MakeNames(true);
    for (auto _ : state) {
        double array = RunArray(names, upper);
        if (array < 0) {
            state.SkipWithError("array store failed");
            // Leaves the loop instead of returning, so that both name lists are still released
            // below.
            break;
        }
        state.SetIterationTime(array);
        array_total += array;
        map_total += RunUnorderedMap();
    }
    ReleaseNames(names);
    ReleaseNames(upper);
    state.counters["ratio"] = array_total / map_total;
    std::printf("KvArray / std::unordered_map time ratio: %.2f\n", array_total / map_total);
}

// Manual time makes the library report what SetIterationTime was given; wall time for the array
// benchmark would also count the map's run.
BENCHMARK(BM_UnorderedMapMillion)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayMillion)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
