// Input-method composition in the focused field: the composed text is
// typed in place of the previous composed text, leaves no undo record and
// sends no "textChanged" until the composition ends.
#include <algorithm>

#include "engine/core/screen.h"
#include "engine/text/field.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/stacks/stack.h"
#include "engine/text/paragraph.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

bool g_composing = false;

namespace {

// One composition for the engine: only the focused field composes.
int32_t s_start = 0;
int32_t s_length = 0;
int32_t s_cursorOffset = 0;

} // namespace

void KvFieldBeginComposition() {
    if (g_composing)
        return;
    g_composing = true;
    s_length = 0;
    s_cursorOffset = 0;
}

void KvFieldSetCompositionCursor(int32_t offset) { s_cursorOffset = std::max(offset, 0); }

void KvFieldGetComposition(int32_t &r_start, int32_t &r_length, int32_t &r_cursor) {
    r_start = g_composing ? s_start : 0;
    r_length = g_composing ? s_length : 0;
    r_cursor = g_composing ? std::min(s_cursorOffset, s_length) : 0;
}

void KvField::recordComposition(int32_t start, int32_t length) {
    s_start = start;
    s_length = length;
}

void KvField::deleteComposition() {
    if (!g_composing || s_length == 0 || m_paragraphs == nullptr) {
        s_length = s_cursorOffset = 0;
        return;
    }
    int32_t at = s_start;
    int32_t end = std::min(s_start + s_length, getParagraphsLength(nullptr) - 1);
    if (end > at) {
        m_focusedParagraph = deleteListRange(m_paragraphs, at, end, kKvDeleteOnly);
        m_focusedParagraph->setCursor(at);
        m_textChanged = true;
    }
    s_length = s_cursorOffset = 0;
}

void KvField::endComposition(bool remove, bool cancel) {
    if (!g_composing)
        return;
    if (cancel && g_screen != nullptr) {
        KvObject *stack = getStack();
        if (stack != nullptr && stack->getType() == kKvObjectTypeStack)
            g_screen->clearIME(static_cast<KvStack *>(stack)->getWindow());
    }
    if (remove && m_openCount > 0) {
        removeCursor();
        int32_t start = s_start;
        deleteComposition();
        relayout(false);
        setInsertionIndex(start);
        redrawAll();
        showCursor(true);
    }
    g_composing = false;
    s_length = s_cursorOffset = 0;
}

void KvField::endCompositionOutsideSelection() {
    if (!g_composing || getFlag(kKvFieldFlagLockText) || KvObjectHandleGet(g_activeField) != this)
        return;
    int32_t start = 0, end = 0;
    if (!getSelectionRange(false, start, end, false, false))
        return;
    if (start < s_start || end > s_start + s_length)
        endComposition(false, true);
}

bool KvField::getCompositionCaretRect(KvRectangle &r_rect, int32_t offset) {
    if (!g_composing || m_paragraphs == nullptr || m_focusedParagraph == nullptr)
        return false;
    KvParagraph *paragraph = m_focusedParagraph;
    int32_t at = paragraph->getCursor();
    if (s_length > 0) {
        if (s_length < offset)
            return false;
        at = s_start + (offset < 0 ? s_cursorOffset : offset);
        paragraph = shownParagraphAt(at);
    }
    KvRectangle32 caret = paragraph->getCursorRect(at, m_fixedLineHeight, false, 0);
    int64_t x = int64_t(getTextLeft()) + caret.x;
    int64_t y = int64_t(getTextTop()) + getParagraphY(paragraph) + caret.y;
    r_rect = KvRectangle{int16_t(std::clamp<int64_t>(x, INT16_MIN, INT16_MAX)),
                         int16_t(std::clamp<int64_t>(y, INT16_MIN, INT16_MAX)), uint16_t(std::max(caret.width, 0)),
                         uint16_t(std::clamp(caret.height, 0, int32_t(UINT16_MAX)))};
    return true;
}

bool KvField::composeText(bool enabled, int32_t offset, KvStringRef text, KvRectangle &r_selection) {
    KvAutoObjectHandle held(this);
    if (!enabled) {
        endComposition(false, false);
    } else {
        KvFieldBeginComposition();
        if (text == nullptr || KvStringGetLength(text) == 0) {
            removeCursor();
            int32_t start = s_start;
            bool had = s_length > 0;
            deleteComposition();
            if (had && m_openCount > 0) {
                relayout(false);
                setInsertionIndex(start);
                redrawAll();
            }
        } else {
            insertText(text);
        }
        KvFieldSetCompositionCursor(offset);
        if (held.isValid() && isLive())
            showCursor(true);
    }
    if (!held.isValid() || !isLive() || !getCompositionCaretRect(r_selection, -1))
        r_selection = KvRectangle{};
    return true;
}
