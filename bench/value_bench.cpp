// Interning and hashing: the unique-value table under hits, misses and churn,
// and the hash primitives over short and long inputs.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/kv_auto.h"
#include "foundation/kv_hash.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// Times interning of strings and numbers in the unique-value table, and the hash functions on
// their own. MakeStrings supplies the string keys, "key-0", "key-7919", "key-15838" and so on, the
// same on each call; if a string can't be created, it returns the shorter list made so far. What
// separates the interning benchmarks is how long the members live: for the whole run, for one
// pass, or for a single iteration. The hash benchmarks use no table and vary only in input type
// and length.
std::vector<KvAutoString> MakeStrings(int64_t count) {
    std::vector<KvAutoString> strings;
    strings.reserve(size_t(count));
    for (int64_t i = 0; i < count; i++) {
        std::string text = "key-" + std::to_string(i * 7919);
        KvAutoString string;
        if (!KvStringCreateWithNativeChars(text.data(), uint32_t(text.size()), string.OutRef()))
            break;
        strings.push_back(std::move(string));
    }
    return strings;
}

// Interning values equal to members that are alive: every probe hits.
void BM_InternHits(benchmark::State &state) {
    std::vector<KvAutoString> strings = MakeStrings(state.range(0));
    std::vector<KvAutoValue> members;
    for (const KvAutoString &string : strings) {
        KvAutoValue member;
        KvValueInter(string, member.OutRef());
        members.push_back(std::move(member));
    }
    // A second set with the same texts as the members, created anew, so a probe has to be matched
    // by its content. The members vector keeps its references throughout, which is why the values
    // are still there to be found.
    std::vector<KvAutoString> probes = MakeStrings(state.range(0));
    for (auto _ : state) {
        for (const KvAutoString &probe : probes) {
            KvValueRef unique;
            KvValueInter(probe, unique);
            // Gives back the reference the lookup handed out, so the counts don't climb with each
            // pass.
            KvValueRelease(unique);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InternHits)->Arg(100)->Arg(10000);

// Filling the table from empty and emptying it again: growth and removal.
void BM_InternFillAndRelease(benchmark::State &state) {
    std::vector<KvAutoString> strings = MakeStrings(state.range(0));
    std::vector<KvAutoValue> members(strings.size());
    for (auto _ : state) {
        for (size_t i = 0; i < strings.size(); i++) {
            // A fresh copy is needed in every pass because the interning call consumes the
            // reference it is given. Take() hands that over, so copy doesn't release it a second
            // time.
            KvAutoString copy;
            KvStringMutableCopy(strings[i], copy.OutRef());
            KvValueInterAndRelease(copy.Take(), *members[i].Out());
        }
        // Letting go of the members empties their slots for the next pass. The strings vector
        // holds only the originals, from which the copies were made, so it doesn't keep the
        // interned copies alive.
        for (KvAutoValue &member : members)
            member.Reset();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_InternFillAndRelease)->Arg(100)->Arg(10000);

// Short-lived numbers interned one at a time: the table's deleted slots.
void BM_InternChurn(benchmark::State &state) {
    // Counting up gives each iteration a new value. Both holders go out of scope at the end of the
    // iteration, so one number is dropped before the next is interned.
    int32_t next = 0;
    for (auto _ : state) {
        KvAutoNumber number;
        KvNumberCreateWithInteger(next++, number.OutRef());
        KvAutoValue member;
        KvValueInter(number, member.OutRef());
        benchmark::DoNotOptimize(member.Get());
    }
}
BENCHMARK(BM_InternChurn);

void BM_HashBytes(benchmark::State &state) {
    std::vector<uint8_t> bytes(size_t(state.range(0)), 0x5A);
    for (auto _ : state)
        benchmark::DoNotOptimize(KvHashBytes(bytes.data(), bytes.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HashBytes)->Arg(16)->Arg(4096);

void BM_HashChars(benchmark::State &state) {
    std::u16string units(size_t(state.range(0)), u'x');
    for (auto _ : state)
        benchmark::DoNotOptimize(KvHashChars(units.data(), units.size()));
    // Each UTF-16 unit is two bytes, so 16 units count as 32 bytes and the rate compares with the
    // byte hashes.
    state.SetBytesProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_HashChars)->Arg(16)->Arg(4096);

void BM_HashNativeChars(benchmark::State &state) {
    std::string chars(size_t(state.range(0)), 'x');
    for (auto _ : state)
        benchmark::DoNotOptimize(KvHashNativeChars(chars.data(), chars.size()));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HashNativeChars)->Arg(16)->Arg(4096);

// Both inputs change in each iteration, so no result can be reused. The real number goes 0.25,
// 1.25, 2.25 and keeps its fraction, so the double hash isn't given whole numbers.
void BM_HashNumbers(benchmark::State &state) {
    double real = 0.25;
    int32_t integer = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(KvHashDouble(real));
        benchmark::DoNotOptimize(KvHashInteger(integer++));
        real += 1.0;
    }
}
BENCHMARK(BM_HashNumbers);

} // namespace
