// The chunk family, one table for its four units: characters and code
// units of strings, bytes of data and elements of lists. Each family is an
// adapter over its handlers; containers are written as letters, one a unit.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "modules/library/byte_handlers.h"
#include "modules/library/char_handlers.h"
#include "modules/library/codeunit_handlers.h"
#include "modules/library/list_handlers.h"
#include "tests/module_library/library_test_support.h"

namespace {

using namespace kv_library_test;

// Erases the handlers' container and element types, so that one table of cases can drive strings,
// data and lists alike. Every reference passes as KvValueRef, and the adapters cast it back to the
// type its handler takes. Containers that an operation edits are passed by reference because the
// handler may replace them.
struct Family {
    const char *name;
    // Builds a container with one unit for each letter. The caller owns the returned reference and
    // has to release it.
    std::function<KvValueRef(std::string_view)> make;
    // The unit "X" as the store handlers take it.
    std::function<KvValueRef()> unit;
    // Takes the first and last position, then the container, then the result. Positions count from
    // 1, or back from the end when negative.
    std::function<void(int32_t, int32_t, KvValueRef, KvValueRef &)> fetch;
    std::function<void(int32_t, KvValueRef, KvValueRef &)> fetch_one;
    std::function<void(KvValueRef, KvValueRef &)> fetch_first;
    std::function<void(KvValueRef, KvValueRef &)> fetch_last;
    // The value to store comes first, then the positions, then the container to be changed.
    std::function<void(KvValueRef, int32_t, int32_t, KvValueRef &)> store;
    std::function<void(KvValueRef, int32_t, KvValueRef &)> store_one;
    std::function<void(KvValueRef, KvValueRef &)> store_first;
    std::function<void(KvValueRef, KvValueRef &)> store_last;
    std::function<void(int32_t, int32_t, KvValueRef &)> remove;
    std::function<void(int32_t, KvValueRef &)> remove_one;
    std::function<void(KvValueRef &)> remove_first;
    std::function<void(KvValueRef &)> remove_last;
    // Offsets: the needle is written as letters too.
    std::function<void(bool, KvValueRef, KvValueRef, uint32_t &)> offset;
    // The flag picks which end of the searched part to start from; needle, position and haystack
    // follow, and the answer goes to the last parameter.
    std::function<void(bool, KvValueRef, int32_t, KvValueRef, uint32_t &)> offset_before;
    std::function<void(bool, KvValueRef, int32_t, KvValueRef, uint32_t &)> offset_after;
    // Gives one unit per call and returns false at the end. The void pointer holds the progress
    // between calls and must start as null.
    std::function<bool(void *&, KvValueRef &, KvValueRef)> repeat;
};

template <typename T>
T As(KvValueRef value) {
    // A static cast checks nothing at run time, so a value may only go to the family whose make or
    // unit function built it.
    return static_cast<T>(value);
}

// The adapters of one container type C and its element type E.
template <typename C, typename E>
Family MakeFamily(const char *name, std::function<KvValueRef(std::string_view)> make, std::function<KvValueRef()> unit,
                  void (*fetch)(int32_t, int32_t, C, E &), void (*fetch_one)(int32_t, C, E &),
                  void (*fetch_first)(C, E &), void (*fetch_last)(C, E &), void (*store)(E, int32_t, int32_t, C &),
                  void (*store_one)(E, int32_t, C &), void (*store_first)(E, C &), void (*store_last)(E, C &),
                  void (*remove)(int32_t, int32_t, C &), void (*remove_one)(int32_t, C &), void (*remove_first)(C &),
                  void (*remove_last)(C &)) {
    Family family;
    family.name = name;
    family.make = make;
    family.unit = unit;
    // A KvValueRef can't bind to the handler's E & parameter, so a typed local stands between
    // them. It starts as null, which lets a handler that fails without writing leave a null
    // result, as ExpectFetch requires.
    family.fetch = [fetch](int32_t a, int32_t b, KvValueRef t, KvValueRef &r) {
        E out = nullptr;
        fetch(a, b, As<C>(t), out);
        r = out;
    };
    family.fetch_one = [fetch_one](int32_t a, KvValueRef t, KvValueRef &r) {
        E out = nullptr;
        fetch_one(a, As<C>(t), out);
        r = out;
    };
    family.fetch_first = [fetch_first](KvValueRef t, KvValueRef &r) {
        E out = nullptr;
        fetch_first(As<C>(t), out);
        r = out;
    };
    family.fetch_last = [fetch_last](KvValueRef t, KvValueRef &r) {
        E out = nullptr;
        fetch_last(As<C>(t), out);
        r = out;
    };
    // The handler edits through a typed copy of the reference, and the copy must be written back:
    // when the handler replaces the container, x would otherwise go on naming the old one. The
    // same holds for the other store and remove adapters.
    family.store = [store](KvValueRef v, int32_t a, int32_t b, KvValueRef &x) {
        C target = As<C>(x);
        store(As<E>(v), a, b, target);
        x = target;
    };
    family.store_one = [store_one](KvValueRef v, int32_t a, KvValueRef &x) {
        C target = As<C>(x);
        store_one(As<E>(v), a, target);
        x = target;
    };
    family.store_first = [store_first](KvValueRef v, KvValueRef &x) {
        C target = As<C>(x);
        store_first(As<E>(v), target);
        x = target;
    };
    family.store_last = [store_last](KvValueRef v, KvValueRef &x) {
        C target = As<C>(x);
        store_last(As<E>(v), target);
        x = target;
    };
    family.remove = [remove](int32_t a, int32_t b, KvValueRef &x) {
        C target = As<C>(x);
        remove(a, b, target);
        x = target;
    };
    family.remove_one = [remove_one](int32_t a, KvValueRef &x) {
        C target = As<C>(x);
        remove_one(a, target);
        x = target;
    };
    family.remove_first = [remove_first](KvValueRef &x) {
        C target = As<C>(x);
        remove_first(target);
        x = target;
    };
    family.remove_last = [remove_last](KvValueRef &x) {
        C target = As<C>(x);
        remove_last(target);
        x = target;
    };
    return family;
}

template <typename C, typename N>
void SetOffsets(Family &family, void (*offset)(bool, N, C, uint32_t &),
                void (*before)(bool, N, int32_t, C, uint32_t &), void (*after)(bool, N, int32_t, C, uint32_t &)) {
    // The needle has its own type N instead of the element type E: a list is searched for a list
    // of elements, while its stores take a single element.
    family.offset = [offset](bool last, KvValueRef n, KvValueRef t, uint32_t &r) { offset(last, As<N>(n), As<C>(t), r); };
    family.offset_before = [before](bool last, KvValueRef n, int32_t p, KvValueRef t, uint32_t &r) {
        before(last, As<N>(n), p, As<C>(t), r);
    };
    family.offset_after = [after](bool last, KvValueRef n, int32_t p, KvValueRef t, uint32_t &r) {
        after(last, As<N>(n), p, As<C>(t), r);
    };
}

template <typename C, typename E>
void SetRepeat(Family &family, bool (*repeat)(void *&, E &, C)) {
    // The result is written back even when the handler returns false, so a loop ends with a null
    // unit if the handler left its output alone.
    family.repeat = [repeat](void *&iterator, KvValueRef &r, KvValueRef c) {
        E out = nullptr;
        bool more = repeat(iterator, out, As<C>(c));
        r = out;
        return more;
    };
}

// Widens each char to one UTF-16 code unit. For the plain ASCII letters used here, character and
// code unit positions therefore coincide, and the two string families can share their expected
// texts.
KvValueRef MakeString(std::string_view letters) { return Str(std::u16string(letters.begin(), letters.end())); }
KvValueRef MakeData(std::string_view letters) { return Bytes(letters); }
KvValueRef MakeList(std::string_view letters) { return Letters(letters); }

// The list handlers' Fetch and Store of elements take an element; for the
// range forms the family's element is still one value.
void ListFetchRangeAsElement(int32_t a, int32_t b, KvProperListRef t, KvValueRef &r) {
    // The list handler writes a KvProperListRef, but MakeFamily needs a function whose output is
    // the element type, KvValueRef. This local bridges the two, and its null start carries through
    // when the fetch fails.
    KvProperListRef part = nullptr;
    KvListFetchElementRangeOf(a, b, t, part);
    r = part;
}

// The order of the families is part of the contract: OffsetCase::answers is indexed by it, so
// char, codeunit, byte and element must stay in this sequence. A family added here needs another
// column in that table.
std::vector<Family> Families() {
    std::vector<Family> families;
    Family chars = MakeFamily<KvStringRef, KvStringRef>(
        "char", MakeString, [] { return MakeString("X"); }, KvCharFetchCharRangeOf, KvCharFetchCharOf,
        KvCharFetchFirstCharOf, KvCharFetchLastCharOf, KvCharStoreCharRangeOf, KvCharStoreCharOf,
        KvCharStoreFirstCharOf, KvCharStoreLastCharOf, KvCharExecDeleteCharRangeOf, KvCharExecDeleteCharOf,
        KvCharExecDeleteFirstCharOf, KvCharExecDeleteLastCharOf);
    SetOffsets<KvStringRef, KvStringRef>(chars, KvCharEvalOffsetOfChars, KvCharEvalOffsetOfCharsBefore,
                                         KvCharEvalOffsetOfCharsAfter);
    SetRepeat<KvStringRef, KvStringRef>(chars, KvCharRepeatForEachChar);
    families.push_back(chars);

    // Same container type and builder as the char family; only the handlers differ, so any
    // difference in the results comes from them.
    Family codeunits = MakeFamily<KvStringRef, KvStringRef>(
        "codeunit", MakeString, [] { return MakeString("X"); }, KvCodeunitFetchCodeunitRangeOf,
        KvCodeunitFetchCodeunitOf, KvCodeunitFetchFirstCodeunitOf, KvCodeunitFetchLastCodeunitOf,
        KvCodeunitStoreCodeunitRangeOf, KvCodeunitStoreCodeunitOf, KvCodeunitStoreFirstCodeunitOf,
        KvCodeunitStoreLastCodeunitOf, KvCodeunitExecDeleteCodeunitRangeOf, KvCodeunitExecDeleteCodeunitOf,
        KvCodeunitExecDeleteFirstCodeunitOf, KvCodeunitExecDeleteLastCodeunitOf);
    SetOffsets<KvStringRef, KvStringRef>(codeunits, KvCodeunitEvalOffsetOfCodeunits,
                                         KvCodeunitEvalOffsetOfCodeunitsBefore, KvCodeunitEvalOffsetOfCodeunitsAfter);
    SetRepeat<KvStringRef, KvStringRef>(codeunits, KvCodeunitRepeatForEachCodeunit);
    families.push_back(codeunits);

    Family bytes = MakeFamily<KvDataRef, KvDataRef>(
        "byte", MakeData, [] { return MakeData("X"); }, KvByteFetchByteRangeOf, KvByteFetchByteOf,
        KvByteFetchFirstByteOf, KvByteFetchLastByteOf, KvByteStoreByteRangeOf, KvByteStoreByteOf,
        KvByteStoreFirstByteOf, KvByteStoreLastByteOf, KvByteExecDeleteByteRangeOf, KvByteExecDeleteByteOf,
        KvByteExecDeleteFirstByteOf, KvByteExecDeleteLastByteOf);
    SetOffsets<KvDataRef, KvDataRef>(bytes, KvByteEvalOffsetOfBytes, KvByteEvalOffsetOfBytesBefore,
                                     KvByteEvalOffsetOfBytesAfter);
    SetRepeat<KvDataRef, KvDataRef>(bytes, KvByteRepeatForEachByte);
    families.push_back(bytes);

    // The element type is the general KvValueRef, because a list can hold any value. The unit is
    // therefore the string "X" itself, not a list around it; storing it over 2 to 4 of "abcde"
    // leaves the three elements a, X and e.
    Family elements = MakeFamily<KvProperListRef, KvValueRef>(
        "element", MakeList, [] { return MakeString("X"); }, ListFetchRangeAsElement, KvListFetchElementOf,
        KvListFetchFirstElementOf, KvListFetchLastElementOf, KvListStoreElementRangeOf, KvListStoreElementOf,
        KvListStoreFirstElementOf, KvListStoreLastElementOf, KvListExecDeleteElementRangeOf,
        KvListExecDeleteElementOf, KvListExecDeleteFirstElementOf, KvListExecDeleteLastElementOf);
    // Needles here are lists, so "an" means two neighbouring elements and not one element holding
    // two letters.
    SetOffsets<KvProperListRef, KvProperListRef>(elements, KvListEvalOffsetOfList, KvListEvalOffsetOfListBefore,
                                                 KvListEvalOffsetOfListAfter);
    SetRepeat<KvProperListRef, KvValueRef>(elements, KvListRepeatForEachElement);
    families.push_back(elements);
    return families;
}

constexpr const char *kOutOfRange = "chunk index out of range";
constexpr int32_t kLargest = 2147483647;
// Written as a subtraction because 2147483648 doesn't fit a 32-bit int, so the minus sign would be
// applied to a wider type.
constexpr int32_t kSmallest = -2147483647 - 1;

// A range of five units ("abcde"), with what fetch, store ("X") and delete
// give; "!" marks the range error.
struct RangeCase {
    // Both ends are inclusive. In five units -1 means 5 and -5 means 1, so 0, 6 and -6 all lie
    // outside.
    int32_t first;
    int32_t last;
    const char *fetched;
    const char *stored;
    const char *deleted;
};

// The row 2 to -2 resolves to 2 to 4 and must match the row above it. An end outside the container
// is an error and isn't clamped: 5 to 6 fails although unit 5 exists. The row 3 to 1 is an empty
// range before unit 3: fetch gives nothing, store inserts to make "abXcde", and delete changes
// nothing. The row 3 to 2 expects the error. The extreme integers check that working out a
// position or a length doesn't overflow into a valid one.
const RangeCase kRangeCases[] = {
    {0, 0, "!", "!", "!"},
    {6, 6, "!", "!", "!"},
    {-6, -6, "!", "!", "!"},
    {-1, -1, "e", "abcdX", "abcd"},
    {1, 1, "a", "Xbcde", "bcde"},
    {2, 4, "bcd", "aXe", "ae"},
    {2, -2, "bcd", "aXe", "ae"},
    {1, 5, "abcde", "X", ""},
    {5, 6, "!", "!", "!"},
    {3, 1, "", "abXcde", "abcde"},
    {3, 2, "!", "!", "!"},
    {kLargest, kLargest, "!", "!", "!"},
    {kSmallest, kSmallest, "!", "!", "!"},
    {1, kLargest, "!", "!", "!"},
    {kSmallest, -1, "!", "!", "!"},
};

// Runs an edit on a target the test alone holds; an error leaves it as it
// was and is the range error.
void ExpectEdit(const std::function<void(KvValueRef &)> &edit, std::string_view letters, const Family &family,
                const char *expected, const std::string &label) {
    // Held as a plain reference with no second holder, since the edit may swap it for another
    // container; the release at the end then applies to whatever the edit left here.
    KvValueRef target = family.make(letters);
    edit(target);
    if (std::string(expected) == "!") {
        EXPECT_EQ(CaughtReason(), kOutOfRange) << label;
        EXPECT_EQ(Show(target), letters) << label;
    } else {
        EXPECT_FALSE(KvErrorIsPending()) << label;
        // Clears an unexpected error after reporting it, so one failing case doesn't make the
        // following ones fail too.
        KvErrorReset();
        EXPECT_EQ(Show(target), expected) << label;
    }
    KvValueRelease(target);
}

void ExpectFetch(const std::function<void(KvValueRef, KvValueRef &)> &fetch, std::string_view letters,
                 const Family &family, const char *expected, const std::string &label) {
    KvAutoValue target(family.make(letters));
    // Starts as null so that the error branch can tell that the failed fetch produced nothing.
    KvValueRef value = nullptr;
    fetch(target, value);
    if (std::string(expected) == "!") {
        EXPECT_EQ(CaughtReason(), kOutOfRange) << label;
        EXPECT_EQ(value, nullptr) << label;
    } else {
        EXPECT_FALSE(KvErrorIsPending()) << label;
        KvErrorReset();
        EXPECT_EQ(Show(value), expected) << label;
    }
    // Reading must not change the container, whether the fetch succeeded or failed.
    EXPECT_EQ(Show(target), letters) << label;
    KvValueRelease(value);
}

TEST(ChunkFamilies, RangesFetchStoreAndDeleteAlike) {
    for (const Family &family : Families()) {
        KvAutoValue unit(family.unit());
        for (const RangeCase &c : kRangeCases) {
            std::string label = std::string(family.name) + " " + std::to_string(c.first) + " to " +
                                std::to_string(c.last);
            // Each operation gets a container freshly built from the letters, so the store and the
            // delete don't see each other's changes.
            ExpectFetch([&](KvValueRef t, KvValueRef &r) { family.fetch(c.first, c.last, t, r); }, "abcde", family,
                        c.fetched, label + " fetch");
            ExpectEdit([&](KvValueRef &x) { family.store(unit, c.first, c.last, x); }, "abcde", family, c.stored,
                       label + " store");
            ExpectEdit([&](KvValueRef &x) { family.remove(c.first, c.last, x); }, "abcde", family, c.deleted,
                       label + " delete");
            // Only rows such as -1 to -1 name a single unit. Those are run again through the
            // one-position handlers, which must agree with the range handlers in results and
            // errors alike.
            if (c.first != c.last)
                continue;
            // The single forms are the range (i, i).
            ExpectFetch([&](KvValueRef t, KvValueRef &r) { family.fetch_one(c.first, t, r); }, "abcde", family,
                        c.fetched, label + " fetch one");
            ExpectEdit([&](KvValueRef &x) { family.store_one(unit, c.first, x); }, "abcde", family, c.stored,
                       label + " store one");
            ExpectEdit([&](KvValueRef &x) { family.remove_one(c.first, x); }, "abcde", family, c.deleted,
                       label + " delete one");
        }
    }
}

TEST(ChunkFamilies, FirstAndLastOfFiveAndOfNothing) {
    for (const Family &family : Families()) {
        KvAutoValue unit(family.unit());
        std::string name = family.name;
        ExpectFetch(family.fetch_first, "abcde", family, "a", name + " first");
        ExpectFetch(family.fetch_last, "abcde", family, "e", name + " last");
        ExpectEdit([&](KvValueRef &x) { family.store_first(unit, x); }, "abcde", family, "Xbcde", name);
        ExpectEdit([&](KvValueRef &x) { family.store_last(unit, x); }, "abcde", family, "abcdX", name);
        ExpectEdit(family.remove_first, "abcde", family, "bcde", name);
        ExpectEdit(family.remove_last, "abcde", family, "abcd", name);

        // An empty container has no first or last unit, so fetching, storing and deleting all give
        // the range error. In particular, storing must not insert the unit as though it were being
        // appended.
        ExpectFetch(family.fetch_first, "", family, "!", name + " first of empty");
        ExpectFetch(family.fetch_last, "", family, "!", name + " last of empty");
        ExpectEdit([&](KvValueRef &x) { family.store_first(unit, x); }, "", family, "!", name + " empty");
        ExpectEdit([&](KvValueRef &x) { family.store_last(unit, x); }, "", family, "!", name + " empty");
        ExpectEdit(family.remove_first, "", family, "!", name + " empty");
        ExpectEdit(family.remove_last, "", family, "!", name + " empty");
        // Storing into unit 2 of a one-unit container.
        ExpectEdit([&](KvValueRef &x) { family.store_one(unit, 2, x); }, "a", family, "!", name + " 2 of one");
    }
}

// An offset search: the handler, IsLast, needle, position, haystack, and the
// answer of each family (char, codeunit, byte, element); -1 marks the error.
enum class Form { kPlain, kBefore, kAfter };
// The position is ignored for kPlain, whose handler takes none; those rows write 0.
struct OffsetCase {
    Form form;
    // For kPlain and kAfter, false asks for the match nearest the start and true for the one
    // nearest the end. For kBefore the search runs backwards from the position, so false gives the
    // nearest match and true the farthest: before 6 in "banana" these are 4 and 2.
    bool is_last;
    const char *needle;
    int32_t position;
    const char *haystack;
    // Zero means not found, and real positions count from 1. The type is signed and wider than the
    // handlers' uint32_t, so -1 can mark an error without clashing with an answer.
    int64_t answers[4];
};

// Before and after leave out the unit at the position itself. After 3 in "abcabc", "c" is at 6 of
// the whole container; the codeunit family counts from the position instead and expects 3. After
// accepts 0 up to the length, before accepts up to one more: 7 works for the six units of
// "banana", 8 fails. After -7 resolves to 0 there and searches everything. Before 0 is an error
// for the two string families, while byte and element search the whole container from its end. An
// empty needle gives 0.
const OffsetCase kOffsetCases[] = {
    {Form::kPlain, false, "", 0, "banana", {0, 0, 0, 0}},
    {Form::kAfter, false, "", 2, "banana", {0, 0, 0, 0}},
    {Form::kBefore, false, "", 2, "banana", {0, 0, 0, 0}},
    {Form::kPlain, false, "a", 0, "banana", {2, 2, 2, 2}},
    {Form::kPlain, true, "a", 0, "banana", {6, 6, 6, 6}},
    {Form::kPlain, false, "an", 0, "banana", {2, 2, 2, 2}},
    {Form::kPlain, false, "x", 0, "banana", {0, 0, 0, 0}},
    {Form::kBefore, false, "a", 4, "banana", {2, 2, 2, 2}},
    {Form::kBefore, true, "a", 6, "banana", {2, 2, 2, 2}},
    {Form::kBefore, false, "a", 7, "banana", {6, 6, 6, 6}},
    {Form::kBefore, false, "a", 8, "banana", {-1, -1, -1, -1}},
    {Form::kBefore, false, "a", -1, "banana", {4, 4, 4, 4}},
    {Form::kAfter, false, "c", 3, "abcabc", {6, 3, 6, 6}},
    {Form::kAfter, true, "b", 1, "abcabc", {5, 4, 5, 5}},
    {Form::kAfter, false, "a", 6, "banana", {0, 0, 0, 0}},
    {Form::kAfter, false, "a", 7, "banana", {-1, -1, -1, -1}},
    {Form::kAfter, false, "a", -6, "banana", {2, 1, 2, 2}},
    {Form::kAfter, false, "a", -7, "banana", {2, 2, 2, 2}},
    {Form::kAfter, false, "a", -8, "banana", {-1, -1, -1, -1}},
    // Position 0: the place before the first unit.
    {Form::kAfter, false, "a", 0, "banana", {2, 2, 2, 2}},
    {Form::kBefore, false, "c", 0, "abcabc", {-1, -1, 6, 6}},
    {Form::kBefore, true, "c", 0, "abcabc", {-1, -1, 3, 3}},
    {Form::kBefore, false, "a", kSmallest, "banana", {-1, -1, -1, -1}},
    {Form::kAfter, false, "a", kLargest, "banana", {-1, -1, -1, -1}},
};

TEST(ChunkFamilies, OffsetsPlainBeforeAndAfter) {
    // Built once outside the loop because the index f has to select both the family and its column
    // in answers.
    std::vector<Family> families = Families();
    for (const OffsetCase &c : kOffsetCases) {
        for (size_t f = 0; f < families.size(); f++) {
            const Family &family = families[f];
            KvAutoValue needle(family.make(c.needle));
            KvAutoValue haystack(family.make(c.haystack));
            // No haystack here is this long, so the number can't be a real answer; an error row
            // expects to find it untouched.
            uint32_t offset = 12345;
            if (c.form == Form::kPlain)
                family.offset(c.is_last, needle, haystack, offset);
            else if (c.form == Form::kBefore)
                family.offset_before(c.is_last, needle, c.position, haystack, offset);
            else
                family.offset_after(c.is_last, needle, c.position, haystack, offset);
            std::string label = std::string(family.name) + " " + c.needle + " in " + c.haystack + " at " +
                                std::to_string(c.position) + (c.is_last ? " last" : "");
            if (c.answers[f] < 0) {
                EXPECT_EQ(CaughtReason(), kOutOfRange) << label;
                EXPECT_EQ(offset, 12345u) << label;
            } else {
                EXPECT_EQ(CaughtReason(), "") << label;
                EXPECT_EQ(offset, uint32_t(c.answers[f])) << label;
            }
        }
    }
}

TEST(ChunkFamilies, RepeatVisitsEachUnitOnceThenStops) {
    for (const Family &family : Families()) {
        for (std::string_view letters : {"abc", ""}) {
            KvAutoValue container(family.make(letters));
            void *iterator = nullptr;
            std::string seen;
            KvValueRef unit = nullptr;
            // Each unit handed out belongs to the loop and is released before the next call. The
            // comma after each one keeps the boundaries visible, so a unit of two letters can't
            // pass for two units.
            while (family.repeat(iterator, unit, container)) {
                seen += Show(unit) + ",";
                KvValueRelease(unit);
                unit = nullptr;
            }
            EXPECT_EQ(unit, nullptr) << family.name;
            std::string expected;
            for (char letter : letters)
                expected += std::string(1, letter) + ",";
            EXPECT_EQ(seen, expected) << family.name;
            // Once past the end (the body shortened the container) it stays ended.
            iterator = reinterpret_cast<void *>(uintptr_t(10));
            EXPECT_FALSE(family.repeat(iterator, unit, container)) << family.name;
            EXPECT_EQ(unit, nullptr) << family.name;
            EXPECT_FALSE(KvErrorIsPending());
        }
    }
}

// The caller holding the only reference gets its own value edited; a second
// holder keeps seeing the old one.
TEST(ChunkFamilies, EditsInPlaceOnlyForTheSoleHolder) {
    for (const Family &family : Families()) {
        KvAutoValue unit(family.unit());
        KvValueRef target = family.make("abcde");
        // A plain copy of the reference, deliberately not retained: a retain would add a second
        // holder and the edit could no longer be in place. It serves only for comparing identity.
        KvValueRef before = target;
        family.store_one(unit, 2, target);
        EXPECT_EQ(target, before) << family.name << " edits its sole copy in place";
        EXPECT_EQ(Show(target), "aXcde");

        // With this second holder the delete must leave the shared container alone and put a new
        // one into target, so the two references differ afterwards and second still shows "aXcde".
        KvAutoValue second(KvValueRetain(target));
        family.remove_one(1, target);
        EXPECT_NE(target, second.Get()) << family.name;
        EXPECT_EQ(Show(target), "Xcde") << family.name;
        EXPECT_EQ(Show(second), "aXcde") << family.name;
        KvValueRelease(target);
    }
}

} // namespace
