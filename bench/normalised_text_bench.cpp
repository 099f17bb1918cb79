// Caseless, normalised comparison and search of 1 MB UTF-16 texts, each beside
// its yardstick in the same run:
//  - comparison of two texts that differ only in their last character,
//    against ICU normalising both (unorm2_normalize) and comparing the results
//    caselessly (u_strCaseCompare);
//  - the offset of a word at the end of a text, against the same search of
//    plain letters without normalisation (KvStringFind, caseless).
// Texts are of letters or of letters with combining marks. The counter
// "ratio" is the engine's time over the yardstick's (the goal is 3 or less).
#include <benchmark/benchmark.h>

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_size.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"

namespace {

enum Kind { kLetters, kMarks };

const std::u16string kWord = u"Harbourmaster";
const std::u16string kNeedle = u"HARBOURMASTER";

// Prose-like words; with marks, some letters carry a combining acute or dot
// below. Their "e" never composes with the mark before the word's end.
std::u16string Prose(Kind kind, size_t units) {
    const char16_t *letters[] = {u"the ", u"Harbour ", u"master ", u"sailed ", u"at ", u"dawn ", u"with ", u"a ",
                                 u"cargo ", u"of ", u"salt ", u"and ", u"rope ", u"past ", u"harbours ", u"mast "};
    const char16_t *marks[] = {u"the ", u"cafe\u0301 ", u"master ", u"sa\u0323iled ", u"at ", u"dawn ",
                               u"wi\u0301th ", u"a ", u"cargo\u0301 ", u"of ", u"salt ", u"and ", u"rope\u0323 ",
                               u"past ", u"harbours ", u"mast "};
    std::u16string text;
    text.reserve(units + kWord.size());
    for (size_t i = 0; text.size() < units; i++)
        text += (kind == kLetters ? letters : marks)[(i * 7 + i / 3) % 16];
    return text;
}

size_t TextUnits() { return KvBenchSize<size_t>(1024 * 1024); }

KvAutoString Make(const std::u16string &units) {
    KvAutoString string;
    KvStringCreateUnicodeWithChars(units.data(), uint32_t(units.size()), string.OutRef());
    return string;
}

template <typename Run> double Seconds(Run run) {
    auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

const UChar *AsUChars(const std::u16string &text) { return reinterpret_cast<const UChar *>(text.data()); }

// ICU's normalisation of both texts, then its caseless comparison.
int32_t IcuCompare(const std::u16string &left, const std::u16string &right, std::vector<UChar> &a,
                   std::vector<UChar> &b) {
    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2 *nfc = unorm2_getNFCInstance(&status);
    int32_t la = unorm2_normalize(nfc, AsUChars(left), int32_t(left.size()), a.data(), int32_t(a.size()), &status);
    int32_t lb = unorm2_normalize(nfc, AsUChars(right), int32_t(right.size()), b.data(), int32_t(b.size()), &status);
    if (U_FAILURE(status))
        return 0;
    return u_strCaseCompare(a.data(), la, b.data(), lb, U_FOLD_CASE_DEFAULT, &status);
}

void BM_CaselessNormalisedCompare(benchmark::State &state) {
    Kind kind = Kind(state.range(0));
    std::u16string left = Prose(kind, TextUnits()) + u"x";
    std::u16string right = left;
    right.back() = u'y';
    KvAutoString a = Make(left), b = Make(right);
    std::vector<UChar> scratchA(left.size() * 3 + 16), scratchB(right.size() * 3 + 16);
    double kv_total = 0, icu_total = 0;
    for (auto _ : state) {
        int32_t order = 0, icu = 0;
        double kv = Seconds([&] { order = KvStringCompareTo(a, b, kKvCompareCaselessNormalized); });
        icu_total += Seconds([&] { icu = IcuCompare(left, right, scratchA, scratchB); });
        if (order >= 0 || icu >= 0 || KvStringIsEqualTo(a, b, kKvCompareCaselessNormalized)) {
            state.SkipWithError("the comparisons disagree");
            break;
        }
        state.SetIterationTime(kv);
        kv_total += kv;
    }
    if (icu_total > 0) {
        state.counters["ratio"] = kv_total / icu_total;
        std::printf("caseless normalised comparison (%s) / ICU normalise + u_strCaseCompare: %.2f\n",
                    kind == kLetters ? "letters" : "marks", kv_total / icu_total);
    }
}

void BM_CaselessNormalisedOffset(benchmark::State &state) {
    Kind kind = Kind(state.range(0));
    std::u16string prose = Prose(kind, TextUnits());
    std::u16string plain = Prose(kLetters, TextUnits());
    KvAutoString text = Make(prose + kWord), plainText = Make(plain + kWord), needle = Make(kNeedle);
    constexpr KvIndexRange kAll{0, 0xFFFFFFFFu};
    double kv_total = 0, plain_total = 0;
    for (auto _ : state) {
        KvIndexRange found{0, 0}, plainFound{0, 0};
        bool ok = false, plainOk = false;
        double kv = Seconds([&] { ok = KvStringFind(text, kAll, needle, kKvCompareCaselessNormalized, found); });
        plain_total +=
            Seconds([&] { plainOk = KvStringFind(plainText, kAll, needle, kKvCompareCaseless, plainFound); });
        if (!ok || !plainOk || found.offset != prose.size() || plainFound.offset != plain.size()) {
            state.SkipWithError("the searches missed the word");
            break;
        }
        state.SetIterationTime(kv);
        kv_total += kv;
    }
    if (plain_total > 0) {
        state.counters["ratio"] = kv_total / plain_total;
        std::printf("caseless normalised offset (%s) / caseless offset in plain letters: %.2f\n",
                    kind == kLetters ? "letters" : "marks", kv_total / plain_total);
    }
}

BENCHMARK(BM_CaselessNormalisedCompare)->Arg(kLetters)->Arg(kMarks)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CaselessNormalisedOffset)->Arg(kLetters)->Arg(kMarks)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
