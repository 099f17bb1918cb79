/*
 * Reads and writes paragraph settings over a text range of one part of a field. Getters hand Read
 * a small function that fetches one paragraph's value; ReadWalk compares the paragraphs, and the
 * common value or a mixed mark goes into the caller's storage. Setters decode the storage once,
 * then WriteWalk applies the result to each paragraph inside one text change. Settings a paragraph
 * may lack travel as Own on the way out and as a possibly null pointer on the way in. Errors
 * travel through the context, whose failed state stops either walk.
 */
#include "engine/text/field_paragraph_attributes.h"

#include <algorithm>
#include <new>
#include <vector>

#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_custom_types.h"
#include "engine/text/field_attributes.h"
#include "engine/text/paragraph.h"
#include "engine/text/tab_lists.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

namespace {

// The cast is unchecked, so these functions may only be called with a target whose object is a
// KvField.
KvField *FieldOf(const KvPropertyTarget &target) { return static_cast<KvField *>(target.object); }

// Getters that go through Read get a KvPropertyMixed as storage, whose value member points at the
// place for the answer. Setters and the metadata getter get the native value directly and must not
// use this.
KvPropertyMixed &Mixed(void *storage) { return *static_cast<KvPropertyMixed *>(storage); }

// A value together with whether the paragraph sets it. Two unset ones are equal whatever value
// holds, while unset and an explicit 0 differ, so a range with one of each reads as mixed.
template <typename T> struct Own {
    bool has;
    T value;
    bool operator==(const Own &other) const { return has == other.has && (!has || value == other.value); }
};

// The answer of an optional row is a pointer that already aims at a buffer for a T. Unset nulls
// that pointer and set writes through it, so T must be the type the row's buffer was made for.
template <typename T> void SetOptional(void *storage, const Own<T> &own) {
    void *&slot = *static_cast<void **>(Mixed(storage).value);
    if (!own.has)
        slot = nullptr;
    else
        *static_cast<T *>(slot) = own.value;
}

// Each paragraph of the range compared with the first; false when the
// context failed. Stops after the text's last paragraph.
template <typename T, typename Get>
bool ReadWalk(KvExecutionContext &context, const KvPropertyTarget &target, Get get, bool &r_mixed, T &r_first) {
    r_mixed = false;
    KvParagraph *list = FieldOf(target)->getCardParagraphs(target.partId);
    int32_t start = target.start, end = target.finish;
    // The walk counts end down by whole paragraphs from the one returned here, so end has to be
    // relative to that paragraph's start by the time the loop begins.
    KvParagraph *paragraph = KvFieldLocateRange(list, start, end);
    // With no paragraph to read the walk still succeeds, and the default value stands as the
    // answer: unset for Own, false for a bool, an empty list for a vector.
    if (paragraph == nullptr) {
        r_first = T{};
        return true;
    }
    r_first = get(paragraph);
    for (;;) {
        // The first pass reads the first paragraph again and compares it with itself; that pass is
        // what checks the context after the first fetch.
        T value = get(paragraph);
        if (context.isFailed())
            return false;
        // One difference settles the answer, so the remaining paragraphs are not read. Own defines
        // only ==, hence the negated form.
        if (!(value == r_first)) {
            r_mixed = true;
            return true;
        }
        // The extra 1 is the break after the paragraph. With a first paragraph of length 5, an end
        // of 6 drops to 0 and the read stops there, while an end of 7 leaves 1 and the next
        // paragraph is read too.
        end -= paragraph->getLength() + 1;
        paragraph = paragraph->next();
        // Paragraphs form a ring, so coming back to the list head means the last one has been
        // handled.
        if (end <= 0 || paragraph == list)
            return true;
    }
}

// The setter on every paragraph of the range, inside one change; a failure
// stops the walk, keeping what was written.
template <typename Set>
void WriteWalk(KvExecutionContext &context, const KvPropertyTarget &target, bool relayoutAll, Set set) {
    KvField *field = FieldOf(target);
    // Lets the code after the loop find out whether the field still exists before the change is
    // closed on it.
    KvAutoObjectHandle held(field);
    int32_t start = target.start, end = target.finish;
    KvFieldTextChange change;
    KvParagraph *first = change.begin(relayoutAll, field, target.partId, start, end);
    for (KvParagraph *paragraph = first; paragraph != nullptr;) {
        paragraph->setParent(field);
        paragraph->mergeBlocks();
        set(paragraph);
        // Leaving by break rather than return still reaches change.end(), so the change is closed
        // after a failure as well.
        if (context.isFailed())
            break;
        // Runs after the setter because removing a setting can leave the paragraph's attributes
        // with nothing set.
        paragraph->dropEmptyAttributes();
        paragraph->setNeedsLayout();
        end -= paragraph->getLength() + 1;
        paragraph = paragraph->next();
        // The test is < 0 where ReadWalk has <= 0: with a paragraph of length 5 and an end of 6,
        // end drops to 0 and the next paragraph is written as well. The ring is checked against
        // the change's own list head.
        if (end < 0 || paragraph == change.list())
            break;
    }
    if (held.isValid())
        change.end();
}

// A mixed row's answer: "mixed", or the value through the row's form.
template <typename T, typename Get, typename Give>
void Read(KvExecutionContext &context, const KvPropertyTarget &target, void *storage, Get get, Give give) {
    // A failed walk returns before the storage is touched. For a mixed range only isMixed is
    // written and the value stays as the caller left it, so callers must look at isMixed first.
    bool mixed = false;
    T first{};
    if (!ReadWalk(context, target, get, mixed, first))
        return;
    Mixed(storage).isMixed = mixed;
    if (!mixed)
        give(first);
}

// Gives the attribute record only when the paragraph itself sets the attribute behind flag. No
// record and a record without that flag both come back as null, so callers test one pointer before
// reading the member.
const KvParagraphAttrs *Attrs(const KvParagraph *paragraph, uint32_t flag) {
    const KvParagraphAttrs *a = paragraph->getAttributes();
    return a != nullptr && (a->flags & flag) != 0 ? a : nullptr;
}

// Optional settings arrive as a pointer to the row's native storage, or none.
template <typename T, typename N> const T *Narrow(void *storage, T &r_value) {
    if (storage == nullptr)
        return nullptr;
    // N is the type in the row's storage and T the one the paragraph setter takes. The conversion
    // keeps the low bits, so an int32_t of 70000 becomes an int16_t of 4464. The returned pointer
    // aims at the caller's r_value, which must outlive the walk.
    r_value = T(*static_cast<const N *>(storage));
    return &r_value;
}

// --- numbers ---

struct NumberSlot {
    uint32_t flag;
    bool isSigned;
};

// Indexed directly by KvParagraphNumber, so the entries must stay in the order of that enum.
constexpr NumberSlot kNumbers[] = {
    {kKvParagraphAttrLeftIndent, true},  {kKvParagraphAttrRightIndent, true}, {kKvParagraphAttrSpaceAbove, false},
    {kKvParagraphAttrSpaceBelow, false}, {kKvParagraphAttrBorderWidth, false}, {kKvParagraphAttrPadding, false},
};

// The caller must have checked the presence flag, since a is not tested here. The spacings pass
// through uint16_t so that 40000 reads as 40000 and not as a negative number; padding is the
// default case.
int32_t NumberOf(const KvParagraphAttrs *a, KvParagraphNumber number) {
    switch (number) {
    case kKvParagraphNumberLeftIndent: return a->leftIndent;
    case kKvParagraphNumberRightIndent: return a->rightIndent;
    case kKvParagraphNumberSpaceAbove: return uint16_t(a->spaceAbove);
    case kKvParagraphNumberSpaceBelow: return uint16_t(a->spaceBelow);
    case kKvParagraphNumberBorderWidth: return a->borderWidth;
    default: return a->padding;
    }
}

// --- tabs ---

std::vector<uint32_t> StopsOf(const uint16_t *stops, uint16_t count) { return std::vector<uint32_t>(stops, stops + count); }

// Hands the values over in a newly allocated array that the KvPropertyList then points to; nothing
// here frees it. An empty list gets a null pointer and count 0. With widths, stops at 50, 120 and
// 200 come out as 50, 70 and 80. If the allocation fails, the context gets an error status and the
// list is not written.
void GiveList(KvExecutionContext &context, void *storage, const std::vector<uint32_t> &values, bool widths) {
    uint32_t *elements = values.empty() ? nullptr : new (std::nothrow) uint32_t[values.size()];
    if (!values.empty() && elements == nullptr) {
        context.status = kKvEngineStatusError;
        return;
    }
    for (size_t i = 0; i < values.size(); i++)
        elements[i] = widths && i > 0 ? values[i] - values[i - 1] : values[i];
    *static_cast<KvPropertyList *>(Mixed(storage).value) = KvPropertyList{uint32_t(values.size()), elements};
}

// --- colours ---

void GiveColor(void *storage, const Own<uint32_t> &color) {
    // Here value points straight at the record, not at a pointer that could be nulled, so an unset
    // colour is expressed by an empty name. The record gets its own reference to that string, and
    // the colour setter takes an empty name as a request to clear.
    auto &record = *static_cast<KvInterfaceNamedColor *>(Mixed(storage).value);
    if (!color.has) {
        record = KvInterfaceNamedColor{KvRetain(kKvEmptyString), 0, 0, 0};
        return;
    }
    // Multiplying by 257 repeats the byte in both halves of the 16-bit component: 0x80 becomes
    // 0x8080 and 0xFF becomes 0xFFFF. The setter's shift by 8 therefore gets the same byte back.
    KvColor components{uint16_t(((color.value >> 16) & 0xFF) * 257), uint16_t(((color.value >> 8) & 0xFF) * 257),
                       uint16_t((color.value & 0xFF) * 257)};
    KvInterfaceNamedColorMake(components, nullptr, record);
}

// An optional flag uses two bits: one in flags says that the paragraph sets it, and the one
// returned here, in booleans, says whether it is on. Any flag other than the two grids is taken as
// dontWrap.
uint8_t FlagBit(uint32_t flag) {
    return flag == kKvParagraphAttrHGrid ? kKvParagraphHGrid
           : flag == kKvParagraphAttrVGrid ? kKvParagraphVGrid
                                           : kKvParagraphDontWrap;
}

} // namespace

// --- lists ---

void KvFieldGetListStyleOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // The style needs no Own, since a paragraph without a list has the style kKvListStyleNone; a
    // range of list and plain paragraphs reads as mixed.
    Read<uint32_t>(context, target, storage, [](KvParagraph *p) { return p->getListStyle(); },
                   [storage](uint32_t style) { *static_cast<uint32_t *>(Mixed(storage).value) = style; });
}

void KvFieldSetListStyleOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // Read without a null test: this row must always bring a value, and a list is taken away by
    // writing kKvListStyleNone.
    uint32_t style = *static_cast<const uint32_t *>(storage);
    WriteWalk(context, target, true, [style](KvParagraph *p) { p->setListStyle(style); });
}

void KvFieldGetListDepthOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    Read<Own<uint32_t>>(
        context, target, storage,
        [](KvParagraph *p) {
            // Depth counts as unset outside a list, so a listed paragraph at any depth next to a
            // plain one gives mixed, and a range of plain paragraphs gives no value.
            bool list = p->getListStyle() != kKvListStyleNone;
            return Own<uint32_t>{list, list ? p->getListDepth() : 0};
        },
        [storage](const Own<uint32_t> &depth) { SetOptional(storage, depth); });
}

// A depth outside 1-16 fails the write without an error of its own, before
// any paragraph changes.
void KvFieldSetListDepthOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    // An absent depth changes nothing and is no error, unlike the other optional rows, where
    // absence removes the setting or is passed on to the paragraph.
    if (storage == nullptr)
        return;
    uint32_t depth = *static_cast<const uint32_t *>(storage);
    if (depth < 1 || depth > 16) {
        context.status = kKvEngineStatusError;
        return;
    }
    WriteWalk(context, target, true, [depth](KvParagraph *p) { p->setListDepth(depth); });
}

void KvFieldGetListIndentOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    Read<Own<int32_t>>(
        context, target, storage,
        [](KvParagraph *p) {
            // The list indent shares the firstIndent member with the first-line indent; the
            // presence flag tells which is meant. It is reported as a magnitude, so a stored -20
            // reads 20, and widening to int32_t first keeps -32768 representable as 32768.
            const KvParagraphAttrs *a = Attrs(p, kKvParagraphAttrListIndent);
            return Own<int32_t>{a != nullptr, a != nullptr ? std::abs(int32_t(a->firstIndent)) : 0};
        },
        [storage](const Own<int32_t> &indent) { SetOptional(storage, indent); });
}

void KvFieldSetListIndentOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    int16_t value = 0;
    const int16_t *indent = Narrow<int16_t, int32_t>(storage, value);
    // The paragraph has separate calls for setting and removing, so the null pointer is resolved
    // here instead of being passed down.
    WriteWalk(context, target, true, [indent](KvParagraph *p) {
        if (indent != nullptr)
            p->setListIndent(*indent);
        else
            p->removeListIndent();
    });
}

// The plain form reports a paragraph without an index of its own as unset; the effective form
// always reports a value, starting from the 0 that index is initialised to.
template <bool kEffective>
void KvFieldGetListIndexOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    Read<Own<uint32_t>>(
        context, target, storage,
        [](KvParagraph *p) {
            uint16_t index = 0;
            bool has = p->getListIndex(index);
            return Own<uint32_t>{has || kEffective, index};
        },
        [storage](const Own<uint32_t> &index) { SetOptional(storage, index); });
}

void KvFieldSetListIndexOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    uint32_t value = 0;
    const uint32_t *index = Narrow<uint32_t, uint32_t>(storage, value);
    // A null index, from absent storage, goes to the paragraph as it is; every paragraph in the
    // range gets the same index, with no counting up.
    WriteWalk(context, target, true, [index](KvParagraph *p) { p->setListIndex(index); });
}

// --- indents and alignment ---

template <bool kEffective>
void KvFieldGetFirstIndentOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    Read<Own<int32_t>>(
        context, target, storage,
        [](KvParagraph *p) {
            // A vertical grid in force (own, else the field's) holds it at 0.
            if (p->getEffectiveVGrid())
                return Own<int32_t>{true, 0};
            // The grid test above comes first in both forms, so even the plain read reports a set
            // 0 under a vertical grid. Past it, the plain form looks only at the first-indent
            // flag: a firstIndent stored under the list-indent flag alone reads as unset.
            if (kEffective)
                return Own<int32_t>{true, p->getEffectiveFirstIndent()};
            const KvParagraphAttrs *a = Attrs(p, kKvParagraphAttrFirstIndent);
            return Own<int32_t>{a != nullptr, a != nullptr ? a->firstIndent : 0};
        },
        [storage](const Own<int32_t> &indent) { SetOptional(storage, indent); });
}

void KvFieldSetFirstIndentOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    int16_t value = 0;
    const int16_t *indent = Narrow<int16_t, int32_t>(storage, value);
    WriteWalk(context, target, true, [indent](KvParagraph *p) { p->setFirstIndentKeepingList(indent); });
}

// The row's values are the paragraph's alignment shifted left by 9, so an alignment of 2 is
// reported as 1024. The effective form always has a value; the plain form has one only where the
// paragraph sets it.
template <bool kEffective>
void KvFieldGetTextAlignOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    Read<Own<uint32_t>>(
        context, target, storage,
        [](KvParagraph *p) {
            if (kEffective)
                return Own<uint32_t>{true, p->getEffectiveTextAlign() << 9};
            const KvParagraphAttrs *a = Attrs(p, kKvParagraphAttrTextAlign);
            return Own<uint32_t>{a != nullptr, a != nullptr ? a->getAlignment() << 9 : 0};
        },
        [storage](const Own<uint32_t> &align) { SetOptional(storage, align); });
}

void KvFieldSetTextAlignOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    uint32_t value = 0;
    const uint32_t *align = Narrow<uint32_t, uint32_t>(storage, value);
    // align points at value, so converting value in place changes what the setter receives: 1024
    // becomes 2. The mask limits the result to 0-3. A null align stays null and needs no
    // conversion.
    if (align != nullptr)
        value = (value >> 9) & 3;
    WriteWalk(context, target, true, [align](KvParagraph *p) { p->setTextAlign(align); });
}

// One body serves six attributes, with kNumbers and NumberOf supplying the differences. The
// effective form turns a missing attribute into a set 0, with no fallback to the field.
template <KvParagraphNumber kNumber, bool kEffective>
void KvFieldGetParagraphNumberOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    Read<Own<int32_t>>(
        context, target, storage,
        [](KvParagraph *p) {
            const KvParagraphAttrs *a = Attrs(p, kNumbers[kNumber].flag);
            return Own<int32_t>{a != nullptr || kEffective, a != nullptr ? NumberOf(a, kNumber) : 0};
        },
        [storage](const Own<int32_t> &number) {
            // The optional's buffer is written as the type the row declares, so unsigned rows are
            // converted to Own<uint32_t> before the write.
            if (kNumbers[kNumber].isSigned)
                SetOptional(storage, number);
            else
                SetOptional(storage, Own<uint32_t>{number.has, uint32_t(number.value)});
        });
}

// Absent storage sends null to the paragraph's setter. Otherwise the value is read with the
// signedness that kNumbers gives, matching what the getter writes.
template <KvParagraphNumber kNumber>
void KvFieldSetParagraphNumberOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    bool has = storage != nullptr;
    int32_t value = !has ? 0 : kNumbers[kNumber].isSigned ? *static_cast<const int32_t *>(storage)
                                                          : int32_t(*static_cast<const uint32_t *>(storage));
    WriteWalk(context, target, true, [has, value](KvParagraph *p) {
        // The paragraph setters take pointers to different widths, so one copy of each is made and
        // the switch picks the matching one. The conversions keep the low bits: 300 as a border
        // width becomes 44.
        int16_t s = int16_t(value);
        uint16_t u = uint16_t(value);
        uint8_t b = uint8_t(value);
        switch (kNumber) {
        case kKvParagraphNumberLeftIndent: p->setLeftIndent(has ? &s : nullptr); break;
        case kKvParagraphNumberRightIndent: p->setRightIndent(has ? &s : nullptr); break;
        case kKvParagraphNumberSpaceAbove: p->setSpaceAbove(has ? &u : nullptr); break;
        case kKvParagraphNumberSpaceBelow: p->setSpaceBelow(has ? &u : nullptr); break;
        case kKvParagraphNumberBorderWidth: p->setBorderWidth(has ? &b : nullptr); break;
        default: p->setPadding(has ? &b : nullptr); break;
        }
    });
}

// --- tabs ---

template <bool kWidths, bool kEffective>
void KvFieldGetTabStopsOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvField *field = FieldOf(target);
    Read<std::vector<uint32_t>>(
        context, target, storage,
        [field](KvParagraph *p) {
            // The presence flag decides, not the count: a paragraph that sets an empty list keeps
            // it even in the effective form, and only an unflagged one takes the field's stops.
            // Paragraphs are compared by absolute stops; GiveList turns them into widths
            // afterwards.
            if (const KvParagraphAttrs *a = Attrs(p, kKvParagraphAttrTabStops))
                return StopsOf(a->tabStops, a->tabStopCount);
            return kEffective ? StopsOf(field->getTabStops(), field->getTabStopCount()) : std::vector<uint32_t>();
        },
        [&context, storage](const std::vector<uint32_t> &stops) { GiveList(context, storage, stops, kWidths); });
}

// The old stops go before the conversion: a failed one (453) leaves the
// paragraph it failed on without stops.
template <bool kWidths>
void KvFieldSetTabStopsOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    const KvPropertyList &list = *static_cast<const KvPropertyList *>(storage);
    WriteWalk(context, target, true, [&context, &list](KvParagraph *p) {
        p->setTabStops(nullptr, 0);
        uint16_t *stops = nullptr;
        // The paragraph's count is 16 bits wide, so a longer list is refused before conversion.
        // The input is converted anew for each paragraph, giving each pass its own stops array to
        // release.
        if (list.count > 0xFFFF || !KvInterfaceConvertTabStops(context, kWidths,
                                                                static_cast<const uint32_t *>(list.elements),
                                                                list.count, stops)) {
            // An error the conversion raised itself is kept; the general bad tab stop error is
            // thrown only when there is none yet. The failed context then ends WriteWalk's loop.
            if (!context.isFailed())
                context.throwError(kKvInterfaceErrorBadTabStop);
            return;
        }
        // stops still belongs to this function and is deleted whether or not the call succeeds, so
        // setTabStops must not hold on to the pointer.
        if (!p->setTabStops(stops, uint16_t(list.count)))
            context.status = kKvEngineStatusError;
        delete[] stops;
    });
}

// Follows the same rule as the tab stops: the paragraph's flagged list wins even when empty, then
// the field's list in the effective form, else an empty one.
template <bool kEffective>
void KvFieldGetTabAlignOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvField *field = FieldOf(target);
    Read<std::vector<int32_t>>(
        context, target, storage,
        [field](KvParagraph *p) {
            if (const KvParagraphAttrs *a = Attrs(p, kKvParagraphAttrTabAlign))
                return std::vector<int32_t>(a->tabAligns, a->tabAligns + a->tabAlignCount);
            if (!kEffective)
                return std::vector<int32_t>();
            return std::vector<int32_t>(field->getTabAligns(), field->getTabAligns() + field->getTabAlignCount());
        },
        [&context, storage](const std::vector<int32_t> &aligns) {
            // The new array goes to the caller through KvTabAlignList, with null for an empty
            // list. On a failed allocation the status is set and the list stays unwritten.
            int32_t *values = aligns.empty() ? nullptr : new (std::nothrow) int32_t[aligns.size()];
            if (!aligns.empty() && values == nullptr) {
                context.status = kKvEngineStatusError;
                return;
            }
            std::copy(aligns.begin(), aligns.end(), values != nullptr ? values : nullptr);
            *static_cast<KvTabAlignList *>(Mixed(storage).value) = KvTabAlignList{values, uint16_t(aligns.size())};
        });
}

void KvFieldSetTabAlignOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    const KvTabAlignList &aligns = *static_cast<const KvTabAlignList *>(storage);
    WriteWalk(context, target, true, [&context, &aligns](KvParagraph *p) {
        // A refused list sets the error status, which makes WriteWalk stop at this paragraph.
        if (!p->setTabAlign(aligns.values, aligns.count))
            context.status = kKvEngineStatusError;
    });
}

// --- colours ---

template <bool kBorder>
void KvFieldGetParagraphColorOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    Read<Own<uint32_t>>(
        context, target, storage,
        [](KvParagraph *p) {
            const KvParagraphAttrs *a = Attrs(p, kBorder ? kKvParagraphAttrBorderColor : kKvParagraphAttrBackColor);
            // Only the low 24 bits count, so anything above them cannot make two equal colours
            // look mixed.
            return Own<uint32_t>{a != nullptr, a == nullptr ? 0 : (kBorder ? a->borderColor : a->backColor) & 0xFFFFFF};
        },
        [storage](const Own<uint32_t> &color) { GiveColor(storage, color); });
}

// An empty name clears the colour, but a null name does not: the components are used then. Each
// component gives its high byte, so red 0x8080, green 0 and blue 0xFFFF pack to 0x8000FF. kBorder
// also serves as the relayoutAll argument, which is false for a background colour.
template <bool kBorder>
void KvFieldSetParagraphColorOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    const auto &record = *static_cast<const KvInterfaceNamedColor *>(storage);
    bool clear = record.name != nullptr && KvStringIsEmpty(record.name);
    uint32_t rgb = (uint32_t(record.red >> 8) << 16) | (uint32_t(record.green >> 8) << 8) | uint32_t(record.blue >> 8);
    const uint32_t *color = clear ? nullptr : &rgb;
    WriteWalk(context, target, kBorder, [color](KvParagraph *p) {
        if (kBorder)
            p->setBorderColor(color);
        else
            p->setBackgroundColor(color);
    });
}

// --- flags ---

template <uint32_t kFlag, bool kEffective>
void KvFieldGetParagraphFlagOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    Read<Own<bool>>(
        context, target, storage,
        [](KvParagraph *p) {
            // The effective answer comes from the paragraph and always counts as set. The plain
            // one keeps unset apart from explicitly off, so those two side by side read as mixed.
            if (kEffective) {
                bool on = kFlag == kKvParagraphAttrHGrid   ? p->getEffectiveHGrid()
                          : kFlag == kKvParagraphAttrVGrid ? p->getEffectiveVGrid()
                                                           : p->getEffectiveDontWrap();
                return Own<bool>{true, on};
            }
            const KvParagraphAttrs *a = Attrs(p, kFlag);
            return Own<bool>{a != nullptr, a != nullptr && (a->booleans & FlagBit(kFlag)) != 0};
        },
        [storage](const Own<bool> &on) { SetOptional(storage, on); });
}

// Null and a pointer to false are different requests, and both reach the paragraph's setter
// unchanged: the first carries no value, the second turns the flag off.
template <uint32_t kFlag>
void KvFieldSetParagraphFlagOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    bool value = false;
    const bool *on = Narrow<bool, bool>(storage, value);
    WriteWalk(context, target, true, [on](KvParagraph *p) {
        if (kFlag == kKvParagraphAttrHGrid)
            p->setHGrid(on);
        else if (kFlag == kKvParagraphAttrVGrid)
            p->setVGrid(on);
        else
            p->setDontWrap(on);
    });
}

// Comparing with kVisible flips the answer for the visible form: a hidden paragraph gives true !=
// true, which is false, and with kVisible false it gives true.
template <bool kVisible>
void KvFieldGetHiddenOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    Read<bool>(context, target, storage, [](KvParagraph *p) { return p->isHidden() != kVisible; },
               [storage](bool hidden) { *static_cast<bool *>(Mixed(storage).value) = hidden; });
}

// Undoes the getter's flip with the same comparison, so writing true to the visible form calls
// setHidden(false).
template <bool kVisible>
void KvFieldSetHiddenOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    bool hidden = *static_cast<const bool *>(storage) != kVisible;
    WriteWalk(context, target, true, [hidden](KvParagraph *p) { p->setHidden(hidden); });
}

// --- metadata ---

// The common metadata, empty when the paragraphs differ (never "mixed").
void KvFieldGetParagraphMetadataOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    auto get = [](KvParagraph *p) {
        const KvParagraphAttrs *a = Attrs(p, kKvParagraphAttrMetadata);
        return a != nullptr && a->metadata != nullptr ? a->metadata : kKvEmptyString;
    };
    // Wraps the string so that ReadWalk's == compares contents exactly instead of pointers. The
    // pointer test comes first and also settles two null strings.
    struct Text {
        KvStringRef string = nullptr;
        bool operator==(const Text &other) const {
            return string == other.string || KvStringIsEqualTo(string, other.string, kKvCompareExact);
        }
    };
    bool mixed = false;
    Text first;
    if (!ReadWalk(context, target, [&get](KvParagraph *p) { return Text{get(p)}; }, mixed, first))
        return;
    // A null string here means the range held no paragraph. The result is retained for the caller,
    // since until now it was only borrowed from the paragraph; storage takes the value directly,
    // without a KvPropertyMixed.
    KvStringRef result = mixed || first.string == nullptr ? kKvEmptyString : first.string;
    *static_cast<KvValueRef *>(storage) = KvValueRetain(KvValueRef(result));
}

void KvFieldSetParagraphMetadataOfRange(KvExecutionContext &context, const KvPropertyTarget &target, void *storage) {
    KvStringRef text = *static_cast<KvStringRef *>(storage);
    WriteWalk(context, target, false, [text](KvParagraph *p) { p->setMetadata(text); });
}

// The header only declares these templates, so each combination that other source files call has
// to be instantiated here; one left out shows up as an unresolved symbol when linking.
template void KvFieldGetListIndexOfRange<false>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldGetListIndexOfRange<true>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldGetFirstIndentOfRange<false>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldGetFirstIndentOfRange<true>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldGetTextAlignOfRange<false>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldGetTextAlignOfRange<true>(KvExecutionContext &, const KvPropertyTarget &, void *);
// A further number needs a line below and also a kNumbers entry, a case in NumberOf and one in the
// setter, whose defaults would otherwise treat it as padding.
#define KV_NUMBER(n)                                                                                              \
    template void KvFieldGetParagraphNumberOfRange<n, false>(KvExecutionContext &, const KvPropertyTarget &,     \
                                                             void *);                                             \
    template void KvFieldGetParagraphNumberOfRange<n, true>(KvExecutionContext &, const KvPropertyTarget &, void *); \
    template void KvFieldSetParagraphNumberOfRange<n>(KvExecutionContext &, const KvPropertyTarget &, void *);
KV_NUMBER(kKvParagraphNumberLeftIndent)
KV_NUMBER(kKvParagraphNumberRightIndent)
KV_NUMBER(kKvParagraphNumberSpaceAbove)
KV_NUMBER(kKvParagraphNumberSpaceBelow)
KV_NUMBER(kKvParagraphNumberBorderWidth)
KV_NUMBER(kKvParagraphNumberPadding)
#undef KV_NUMBER
#define KV_TABS(w)                                                                                                \
    template void KvFieldGetTabStopsOfRange<w, false>(KvExecutionContext &, const KvPropertyTarget &, void *);    \
    template void KvFieldGetTabStopsOfRange<w, true>(KvExecutionContext &, const KvPropertyTarget &, void *);     \
    template void KvFieldSetTabStopsOfRange<w>(KvExecutionContext &, const KvPropertyTarget &, void *);
KV_TABS(false)
KV_TABS(true)
#undef KV_TABS
template void KvFieldGetTabAlignOfRange<false>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldGetTabAlignOfRange<true>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldGetParagraphColorOfRange<false>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldGetParagraphColorOfRange<true>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldSetParagraphColorOfRange<false>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldSetParagraphColorOfRange<true>(KvExecutionContext &, const KvPropertyTarget &, void *);
// The getter, the setter and FlagBit each handle dontWrap in their last branch, so a further flag
// needs a branch in all three before it is listed here.
#define KV_FLAG(f)                                                                                                \
    template void KvFieldGetParagraphFlagOfRange<f, false>(KvExecutionContext &, const KvPropertyTarget &, void *); \
    template void KvFieldGetParagraphFlagOfRange<f, true>(KvExecutionContext &, const KvPropertyTarget &, void *);  \
    template void KvFieldSetParagraphFlagOfRange<f>(KvExecutionContext &, const KvPropertyTarget &, void *);
KV_FLAG(kKvParagraphAttrHGrid)
KV_FLAG(kKvParagraphAttrVGrid)
KV_FLAG(kKvParagraphAttrDontWrap)
#undef KV_FLAG
template void KvFieldGetHiddenOfRange<false>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldGetHiddenOfRange<true>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldSetHiddenOfRange<false>(KvExecutionContext &, const KvPropertyTarget &, void *);
template void KvFieldSetHiddenOfRange<true>(KvExecutionContext &, const KvPropertyTarget &, void *);
