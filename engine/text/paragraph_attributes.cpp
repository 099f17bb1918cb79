// A paragraph's attributes one at a time, as chunk writes and styledText
// "style" arrays set them. The record is made by the first setter that
// needs it and freed when its last attribute goes.
#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/screen.h"
#include "engine/core/value_helpers.h"
#include "engine/objects/model/property_types.h"
#include "engine/script/core/execution_context.h"
#include "engine/text/paragraph.h"
#include "engine/text/tab_lists.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_value.h"

namespace {

// Handed to KvParseTabStops by setStyleFromArray together with the reader's context and the text
// to parse.
constexpr uint32_t kPropertyTabStops = 585;

// Stores or removes one attribute of the record.
template <typename T, typename V>
void SetMember(KvParagraph *paragraph, uint32_t flag, T KvParagraphAttrs::*member, const V *value) {
    // Removal asks for the record that is already there, so taking an attribute from a paragraph
    // without a record does not make one. The member goes back to T{} along with its flag, so no
    // stale number stays behind.
    if (value == nullptr) {
        if (KvParagraphAttrs *a = paragraph->getAttributes()) {
            a->flags &= ~flag;
            a->*member = T{};
        }
    } else if (KvParagraphAttrs *a = paragraph->ensureAttributes()) {
        // Flag and value are written together, and the flag is what says the attribute is set: a
        // stored 0 with its flag is still a set attribute. If ensureAttributes gives null, nothing
        // is stored.
        a->flags |= flag;
        a->*member = T(*value);
    }
    // This has to follow the flag changes above, since clearing a flag may have left the record
    // empty. The record may be gone afterwards, so no pointer to it is used past this point.
    paragraph->dropEmptyAttributes();
    paragraph->setNeedsLayout();
}

// Keeps two bits per attribute: flag in flags says whether it is set, and bit in booleans holds
// its value. A pointer to false therefore sets flag and clears bit, an explicit "off", while a
// null pointer clears both and leaves the attribute unset.
void SetBoolean(KvParagraph *paragraph, uint32_t flag, uint8_t bit, const bool *on) {
    KvParagraphAttrs *a = on != nullptr ? paragraph->ensureAttributes() : paragraph->getAttributes();
    if (a != nullptr) {
        a->flags = on != nullptr ? a->flags | flag : a->flags & ~flag;
        a->booleans = on != nullptr && *on ? uint8_t(a->booleans | bit) : uint8_t(a->booleans & ~bit);
    }
    paragraph->dropEmptyAttributes();
    paragraph->setNeedsLayout();
}

// --- style array values, read through a context with default settings ---

class StyleReader {
public:
    explicit StyleReader(KvArrayRef style) : m_style(style) { KvExecutionContextInit(m_context, nullptr, nullptr, nullptr); }

    // A failure to make the name and a failed lookup both come back as null, so callers treat them
    // alike as an absent element.
    KvValueRef fetch(const char *key) {
        KvAutoName name;
        KvValueRef value = nullptr;
        if (!KvNameCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(key), uint32_t(strlen(key)),
                                         name.OutRef()) ||
            !KvArrayFetchValue(m_style, false, name.Get(), value))
            return nullptr;
        return value;
    }
    bool text(const char *key, KvAutoString &r_text) {
        KvValueRef value = fetch(key);
        if (value == nullptr)
            return false;
        if (m_context.coerceToString(value, r_text.OutRef()))
            return true;
        // The context is shared by the reads that follow, so a failed conversion puts its status
        // back to normal; otherwise one bad element would leave its error standing for the next.
        m_context.status = kKvEngineStatusNormal;
        return false;
    }
    bool integer(const char *key, int32_t low, int32_t high, int32_t &r_value) {
        KvValueRef value = fetch(key);
        // An empty value counts as absent instead of being converted to a number.
        if (value == nullptr || KvValueIsEmpty(value))
            return false;
        if (!m_context.coerceToInteger(value, r_value)) {
            m_context.status = kKvEngineStatusNormal;
            return false;
        }
        // Out of range values are refused, not clamped: for "listDepth", with a range of 1 to 16,
        // a 17 returns false and the paragraph keeps its depth. r_value has been overwritten by
        // then, so callers must test the result before using it.
        return r_value >= low && r_value <= high;
    }
    // True exactly for the true value.
    bool flag(const char *key, bool &r_on) {
        KvValueRef value = fetch(key);
        if (value == nullptr)
            return false;
        // The return value tells whether the element was found and r_on carries its value. An
        // element that cannot be converted is still reported as found, with r_on false.
        r_on = false;
        if (!m_context.coerceToBool(value, r_on)) {
            r_on = false;
            m_context.status = kKvEngineStatusNormal;
        }
        return true;
    }
    bool rgb(const char *key, uint32_t &r_rgb) {
        KvAutoString text;
        KvColor color{};
        // An empty string is refused before parsing, and without a screen there is nothing to
        // parse the name with, so both leave r_rgb untouched.
        if (!this->text(key, text) || KvStringIsEmpty(text) || g_screen == nullptr ||
            !g_screen->parseColorAndName(text, color, nullptr))
            return false;
        // Takes bits 8 to 15 of each channel and packs them as 0xRRGGBB: red 0xFFFF, green 0x8000
        // and blue 0 give 0xFF8000. The top byte stays zero here; the colour setters fill it.
        r_rgb = (uint32_t(color.red >> 8) << 16) | (uint32_t(color.green >> 8) << 8) | uint32_t(color.blue >> 8);
        return true;
    }
    // The element's index in an enumeration, by its name in any case.
    bool enumeration(const char *key, const KvPropertyEnumInfo &info, uint32_t &r_value) {
        KvAutoString text;
        if (!this->text(key, text))
            return false;
        for (uint32_t i = 0; i < info.count; i++)
            if (KvStringIsEqualToCString(text, info.elements[i].tag, kKvCompareCaseless)) {
                // The caller gets the element's value field, not the loop position i. The first
                // matching tag wins, and without a match r_value is left alone.
                r_value = info.elements[i].value;
                return true;
            }
        return false;
    }
    KvExecutionContext &context() { return m_context; }

private:
    KvArrayRef m_style;
    KvExecutionContext m_context{};
};

} // namespace

// Goes through setAlignment instead of SetMember because the alignment is stored by a method of
// the record. Null clears just the flag and leaves the stored alignment as it was.
void KvParagraph::setTextAlign(const uint32_t *alignment) {
    if (alignment == nullptr) {
        if (m_attributes != nullptr)
            m_attributes->flags &= ~kKvParagraphAttrTextAlign;
    } else if (ensureAttributes() != nullptr) {
        m_attributes->flags |= kKvParagraphAttrTextAlign;
        m_attributes->setAlignment(*alignment);
    }
    dropEmptyAttributes();
    m_layoutNeeded = true;
}

void KvParagraph::setListIndex(const uint32_t *index) {
    // Keeps the index within 1 to 65535 before narrowing to 16 bits: 0 becomes 1 and 70000 becomes
    // 65535, where a bare cast would wrap to 4464. The 0 used for null is not stored, as SetMember
    // is then given null.
    uint16_t raised = index != nullptr ? uint16_t(std::clamp<uint32_t>(*index, 1, 65535)) : 0;
    SetMember(this, kKvParagraphAttrListIndex, &KvParagraphAttrs::listIndex, index != nullptr ? &raised : nullptr);
}

// Zeroes firstIndent, the same member that setFirstIndentKeepingList writes, but leaves the first
// indent flag as it stands.
void KvParagraph::removeListIndent() {
    if (m_attributes != nullptr) {
        m_attributes->flags &= ~kKvParagraphAttrListIndent;
        m_attributes->firstIndent = 0;
    }
    dropEmptyAttributes();
    m_layoutNeeded = true;
}

// Changes the first indent flag and leaves the list indent flag alone, hence the name. Null clears
// the flag without resetting the number, unlike SetMember.
void KvParagraph::setFirstIndentKeepingList(const int16_t *indent) {
    if (indent == nullptr) {
        if (m_attributes != nullptr)
            m_attributes->flags &= ~kKvParagraphAttrFirstIndent;
    } else if (ensureAttributes() != nullptr) {
        m_attributes->flags |= kKvParagraphAttrFirstIndent;
        m_attributes->firstIndent = *indent;
    }
    dropEmptyAttributes();
    m_layoutNeeded = true;
}

void KvParagraph::setLeftIndent(const int16_t *indent) {
    SetMember(this, kKvParagraphAttrLeftIndent, &KvParagraphAttrs::leftIndent, indent);
}

void KvParagraph::setRightIndent(const int16_t *indent) {
    SetMember(this, kKvParagraphAttrRightIndent, &KvParagraphAttrs::rightIndent, indent);
}

void KvParagraph::setSpaceAbove(const uint16_t *space) {
    SetMember(this, kKvParagraphAttrSpaceAbove, &KvParagraphAttrs::spaceAbove, space);
}

void KvParagraph::setSpaceBelow(const uint16_t *space) {
    SetMember(this, kKvParagraphAttrSpaceBelow, &KvParagraphAttrs::spaceBelow, space);
}

bool KvParagraph::setTabStops(const uint16_t *stops, uint16_t count) {
    // The copy is made before the record is touched, so a failed allocation returns false with the
    // old stops intact. A count of 0 allocates nothing and means removal.
    uint16_t *copy = count > 0 ? new (std::nothrow) uint16_t[count] : nullptr;
    if (count > 0 && copy == nullptr)
        return false;
    std::copy(stops, stops + count, copy);
    KvParagraphAttrs *a = count > 0 ? ensureAttributes() : m_attributes;
    // With a count of 0 a missing record means there was nothing to remove, which is success; with
    // a larger count it means the record could not be made, so the unused copy is freed and the
    // call fails.
    if (a == nullptr) {
        delete[] copy;
        return count == 0;
    }
    // The record owns its array, so the old one is freed before the new pointer goes in. The input
    // has been copied by now, so it may even be the array freed here.
    delete[] a->tabStops;
    a->tabStops = copy;
    a->tabStopCount = count;
    a->flags = count > 0 ? a->flags | kKvParagraphAttrTabStops : a->flags & ~kKvParagraphAttrTabStops;
    dropEmptyAttributes();
    m_layoutNeeded = true;
    return true;
}

// Works like setTabStops, with the same ownership and results, but on its own array, count and
// flag. The two counts are not compared, so the lists may differ in length.
bool KvParagraph::setTabAlign(const int32_t *alignments, uint16_t count) {
    int32_t *copy = count > 0 ? new (std::nothrow) int32_t[count] : nullptr;
    if (count > 0 && copy == nullptr)
        return false;
    std::copy(alignments, alignments + count, copy);
    KvParagraphAttrs *a = count > 0 ? ensureAttributes() : m_attributes;
    if (a == nullptr) {
        delete[] copy;
        return count == 0;
    }
    delete[] a->tabAligns;
    a->tabAligns = copy;
    a->tabAlignCount = count;
    a->flags = count > 0 ? a->flags | kKvParagraphAttrTabAlign : a->flags & ~kKvParagraphAttrTabAlign;
    dropEmptyAttributes();
    m_layoutNeeded = true;
    return true;
}

void KvParagraph::setBackgroundColor(const uint32_t *rgb) {
    // Drops bits above the low 24 and sets the top byte to 0xFF: 0x123456 is stored as 0xFF123456.
    // Black becomes 0xFF000000, which keeps it distinct from the 0 left by removal.
    uint32_t packed = rgb != nullptr ? 0xFF000000u | (*rgb & 0xFFFFFF) : 0;
    SetMember(this, kKvParagraphAttrBackColor, &KvParagraphAttrs::backColor, rgb != nullptr ? &packed : nullptr);
}

void KvParagraph::setBorderColor(const uint32_t *rgb) {
    uint32_t packed = rgb != nullptr ? 0xFF000000u | (*rgb & 0xFFFFFF) : 0;
    SetMember(this, kKvParagraphAttrBorderColor, &KvParagraphAttrs::borderColor, rgb != nullptr ? &packed : nullptr);
}

void KvParagraph::setBorderWidth(const uint8_t *width) {
    SetMember(this, kKvParagraphAttrBorderWidth, &KvParagraphAttrs::borderWidth, width);
}

void KvParagraph::setPadding(const uint8_t *padding) {
    SetMember(this, kKvParagraphAttrPadding, &KvParagraphAttrs::padding, padding);
}

void KvParagraph::setHGrid(const bool *on) { SetBoolean(this, kKvParagraphAttrHGrid, kKvParagraphHGrid, on); }

void KvParagraph::setVGrid(const bool *on) { SetBoolean(this, kKvParagraphAttrVGrid, kKvParagraphVGrid, on); }

void KvParagraph::setDontWrap(const bool *on) { SetBoolean(this, kKvParagraphAttrDontWrap, kKvParagraphDontWrap, on); }

void KvParagraph::setHidden(bool hidden) {
    const bool on = true;
    // False is passed on as null, so showing the paragraph removes the attribute instead of
    // storing an "off" value, and may let the whole record go.
    SetBoolean(this, kKvParagraphAttrHidden, kKvParagraphHidden, hidden ? &on : nullptr);
}

void KvParagraph::setMetadata(KvStringRef metadata) {
    KvStringRef copy = nullptr;
    // The order matters: the record is asked for after the copy has succeeded, so a failed copy
    // does not leave a new empty record. Null metadata changes nothing; it does not remove what is
    // there.
    if (metadata == nullptr || !KvStringCopy(metadata, copy) || ensureAttributes() == nullptr) {
        KvValueRelease(KvValueRef(copy));
        return;
    }
    // The record holds the reference to its copy, so the previous one is released before being
    // replaced. Unlike the other setters here, this one does not request a layout.
    KvValueRelease(KvValueRef(m_attributes->metadata));
    m_attributes->metadata = copy;
    m_attributes->flags |= kKvParagraphAttrMetadata;
}

// Tries the known keys one by one and passes what it can read to the matching setter. A key that
// is absent, unreadable or out of range leaves its attribute as it was, and the rest are still
// applied.
void KvParagraph::setStyleFromArray(KvArrayRef style) {
    if (style == nullptr)
        return;
    StyleReader reader(style);
    uint32_t code = 0;
    int32_t number = 0;
    if (reader.enumeration("textAlign", kKvInterfaceTextAlignEnumInfo, code)) {
        // The enumeration's values hold the alignment 9 bits up, so a value of 1024 gives
        // alignment 2, the form setTextAlign takes.
        uint32_t alignment = code >> 9;
        setTextAlign(&alignment);
    }
    if (reader.enumeration("listStyle", kKvInterfaceListStyleEnumInfo, code))
        setListStyle(code);
    if (reader.integer("listDepth", 1, 16, number))
        setListDepth(uint32_t(number));
    if (reader.integer("listIndent", INT16_MIN, INT16_MAX, number))
        setListIndent(int16_t(number));
    // The setter runs after a successful range check, and the ranges passed below fit the type
    // each setter casts to, so those casts lose nothing. Widening a range means checking its cast
    // too.
    auto setShort = [&](const char *key, int32_t low, int32_t high, auto setter) {
        if (reader.integer(key, low, high, number))
            setter(number);
    };
    setShort("firstIndent", INT16_MIN, INT16_MAX, [this](int32_t n) {
        int16_t v = int16_t(n);
        setFirstIndentKeepingList(&v);
    });
    setShort("leftIndent", INT16_MIN, INT16_MAX, [this](int32_t n) {
        int16_t v = int16_t(n);
        setLeftIndent(&v);
    });
    setShort("rightIndent", INT16_MIN, INT16_MAX, [this](int32_t n) {
        int16_t v = int16_t(n);
        setRightIndent(&v);
    });
    setShort("spaceAbove", 0, UINT16_MAX, [this](int32_t n) {
        uint16_t v = uint16_t(n);
        setSpaceAbove(&v);
    });
    setShort("spaceBelow", 0, UINT16_MAX, [this](int32_t n) {
        uint16_t v = uint16_t(n);
        setSpaceBelow(&v);
    });
    KvAutoString text;
    uint16_t *stops = nullptr;
    uint16_t count = 0;
    if (reader.text("tabStops", text)) {
        if (KvParseTabStops(reader.context(), kPropertyTabStops, text, stops, count))
            setTabStops(stops, count);
        // The parser was given the reader's context, so whatever status it left is cleared before
        // the next element is read.
        reader.context().status = kKvEngineStatusNormal;
    }
    // setTabStops made its own copy, so the parsed array is still owned here. It is null when
    // nothing was parsed, which delete[] accepts.
    delete[] stops;
    int32_t *alignments = nullptr;
    if (reader.text("tabAlign", text) && KvParseTabAlignments(text, alignments, count))
        setTabAlign(alignments, count);
    delete[] alignments;
    uint32_t rgb = 0;
    if (reader.rgb("backgroundColor", rgb))
        setBackgroundColor(&rgb);
    setShort("borderWidth", 0, UINT8_MAX, [this](int32_t n) {
        uint8_t v = uint8_t(n);
        setBorderWidth(&v);
    });
    if (reader.rgb("borderColor", rgb))
        setBorderColor(&rgb);
    bool on = false;
    // A false element reaches the setter as a pointer to false, so it is stored as an explicit
    // "off" and does not remove the attribute.
    if (reader.flag("hGrid", on))
        setHGrid(&on);
    if (reader.flag("vGrid", on))
        setVGrid(&on);
    if (reader.flag("dontWrap", on))
        setDontWrap(&on);
    setShort("padding", 0, UINT8_MAX, [this](int32_t n) {
        uint8_t v = uint8_t(n);
        setPadding(&v);
    });
    // A 0 passes this range and is then raised to 1 by setListIndex, while -1 is refused and
    // changes nothing.
    setShort("listIndex", 0, UINT16_MAX, [this](int32_t n) {
        uint32_t v = uint32_t(n);
        setListIndex(&v);
    });
    if (reader.flag("hidden", on))
        setHidden(on);
}
