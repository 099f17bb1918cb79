// Boundary tests between code points: grapheme clusters by the pairwise
// rule, words by the seven word-break classes, and the line-break
// restriction classes. The classes are read from ICU's character properties.
#include <unicode/uchar.h>

#include "foundation/kv_unicode.h"

namespace {

// Grapheme classes of the pairwise rule.
enum GraphemeClass {
    kOther,
    kControl,
    kCR,
    kExtend,
    kL,
    kLF,
    kLV,
    kLVT,
    kT,
    kV,
    kSpacingMark,
    kPrepend,
    kRegionalIndicator,
};

// Classes without a case of their own end up as kOther, which joins a neighbour only when an
// extender or spacing mark follows it or a Prepend character stands before it.
GraphemeClass GraphemeClassOf(KvCodepoint c) {
    switch (u_getIntPropertyValue(UChar32(c), UCHAR_GRAPHEME_CLUSTER_BREAK)) {
    case U_GCB_CONTROL:
        return kControl;
    case U_GCB_CR:
        return kCR;
    // A zero-width joiner extends the cluster before it, as any other extender.
    case U_GCB_EXTEND:
    case U_GCB_ZWJ:
        return kExtend;
    case U_GCB_L:
        return kL;
    case U_GCB_LF:
        return kLF;
    case U_GCB_LV:
        return kLV;
    case U_GCB_LVT:
        return kLVT;
    case U_GCB_T:
        return kT;
    case U_GCB_V:
        return kV;
    case U_GCB_SPACING_MARK:
        return kSpacingMark;
    case U_GCB_PREPEND:
        return kPrepend;
    case U_GCB_REGIONAL_INDICATOR:
        return kRegionalIndicator;
    default:
        return kOther;
    }
}

bool IsHangul(GraphemeClass c) { return c == kL || c == kLV || c == kLVT || c == kT || c == kV; }

bool IsBreakControl(GraphemeClass c) { return c == kControl || c == kCR || c == kLF; }

} // namespace

// Returns true when a cluster may end between the two code points. Only this pair is looked at, so
// no rule here can depend on what came earlier in the text. The control test has to come first: LF
// followed by U+0301 must break, although the extender rule further down would join them.
KV_API bool KvUnicodeIsGraphemeBreak(KvCodepoint left, KvCodepoint right) {
    GraphemeClass l = GraphemeClassOf(left);
    GraphemeClass r = GraphemeClassOf(right);
    // Each of CR and LF is a cluster of its own, so CR LF is two clusters.
    if (IsBreakControl(l) || IsBreakControl(r))
        return true;
    // Jamo and syllables join only in the order leading, vowel, trailing. A Hangul pair that
    // matches none of the three tests falls through to the last line and breaks there, for example
    // U+1100 (L) followed by U+11A8 (T).
    if (IsHangul(l) && IsHangul(r)) {
        if (l == kL && r != kT)
            return false;
        // U+AC00 (LV) followed by U+11A8 (T) stays together, while U+AC01 (LVT) followed by U+1161
        // (V) breaks, because a syllable that has its trailing consonant takes no further vowel.
        if ((l == kLV || l == kV) && (r == kT || r == kV))
            return false;
        if ((l == kLVT || l == kT) && r == kT)
            return false;
    }
    // The pair alone cannot tell how many indicators precede it, so a run of four regional
    // indicators gives no break at any of its three inner positions.
    if (l == kRegionalIndicator && r == kRegionalIndicator)
        return false;
    if (r == kExtend || r == kSpacingMark)
        return false;
    // A Prepend character such as U+0600 holds on to whatever follows it, apart from the controls
    // handled at the top.
    return l != kPrepend;
}

// Folds ICU's finer classes into a smaller set: Hebrew letters count as ALetter and the single
// quote as MidNumLet. Classes without a case, line ends and extenders among them, become Other,
// which KvUnicodeIsWordBreak separates from every neighbour.
KV_API uint32_t KvUnicodeGetWordBreakClass(KvCodepoint c) {
    switch (u_getIntPropertyValue(UChar32(c), UCHAR_WORD_BREAK)) {
    case U_WB_KATAKANA:
        return kKvUnicodeWordBreakKatakana;
    case U_WB_ALETTER:
    case U_WB_HEBREW_LETTER:
        return kKvUnicodeWordBreakALetter;
    case U_WB_MIDLETTER:
        return kKvUnicodeWordBreakMidLetter;
    case U_WB_MIDNUM:
        return kKvUnicodeWordBreakMidNum;
    case U_WB_MIDNUMLET:
    case U_WB_SINGLE_QUOTE:
        return kKvUnicodeWordBreakMidNumLet;
    case U_WB_NUMERIC:
        return kKvUnicodeWordBreakNumeric;
    case U_WB_EXTENDNUMLET:
        return kKvUnicodeWordBreakExtendNumLet;
    default:
        return kKvUnicodeWordBreakOther;
    }
}

// Decides the position between left and right; before and after are the code points one step
// further out and matter only around mid-word punctuation. In "can't", the position before the
// quote is joined by looking ahead to t, and the position after it by looking back to n, so both
// halves of the rule must agree.
KV_API bool KvUnicodeIsWordBreak(KvCodepoint before, KvCodepoint left, KvCodepoint right, KvCodepoint after) {
    uint32_t l = KvUnicodeGetWordBreakClass(left);
    uint32_t r = KvUnicodeGetWordBreakClass(right);
    bool mid_letter = r == kKvUnicodeWordBreakMidLetter || r == kKvUnicodeWordBreakMidNumLet;
    bool mid_num = r == kKvUnicodeWordBreakMidNum || r == kKvUnicodeWordBreakMidNumLet;
    switch (l) {
    case kKvUnicodeWordBreakKatakana:
        if (r == kKvUnicodeWordBreakKatakana || r == kKvUnicodeWordBreakExtendNumLet)
            return false;
        break;
    case kKvUnicodeWordBreakALetter:
        if (r == kKvUnicodeWordBreakALetter || r == kKvUnicodeWordBreakNumeric ||
            r == kKvUnicodeWordBreakExtendNumLet)
            return false;
        if (mid_letter && KvUnicodeGetWordBreakClass(after) == kKvUnicodeWordBreakALetter)
            return false;
        break;
    case kKvUnicodeWordBreakNumeric:
        if (r == kKvUnicodeWordBreakALetter || r == kKvUnicodeWordBreakNumeric ||
            r == kKvUnicodeWordBreakExtendNumLet)
            return false;
        // In "3,5" the comma joins because a digit follows. In "3, " the test fails, and the
        // second switch reports a break before the comma.
        if (mid_num && KvUnicodeGetWordBreakClass(after) == kKvUnicodeWordBreakNumeric)
            return false;
        break;
    default:
        break;
    }
    // Reached only when the left-hand rules found no join; the second switch covers the joins that
    // depend on the right class and on the code point before left.
    uint32_t b = KvUnicodeGetWordBreakClass(before);
    switch (r) {
    case kKvUnicodeWordBreakKatakana:
    case kKvUnicodeWordBreakExtendNumLet:
        // Letters, digits and Katakana standing before an ExtendNumLet have already returned false
        // above, so the one join left here is ExtendNumLet on the left.
        return l != kKvUnicodeWordBreakExtendNumLet;
    case kKvUnicodeWordBreakALetter:
        if (l == kKvUnicodeWordBreakExtendNumLet)
            return false;
        if (l == kKvUnicodeWordBreakMidLetter || l == kKvUnicodeWordBreakMidNumLet)
            return b != kKvUnicodeWordBreakALetter;
        return true;
    case kKvUnicodeWordBreakNumeric:
        if (l == kKvUnicodeWordBreakExtendNumLet)
            return false;
        if (l == kKvUnicodeWordBreakMidNum || l == kKvUnicodeWordBreakMidNumLet)
            return b != kKvUnicodeWordBreakNumeric;
        return true;
    default:
        return true;
    }
}

