/*
 * Collects errors as lines of text, "code,line,column" with an optional hint, and remembers the
 * position of the first one. The add methods differ only in how they make the hint; each asks
 * accepting first and then goes through append. A list can also be given a whole text and locked,
 * after which it takes no entries until it is cleared or unlocked.
 */
#include "engine/script/core/script_errors.h"

#include "engine/core/value_helpers.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_format.h"

KvScriptErrorList::KvScriptErrorList() : m_text(nullptr), m_first_line(0), m_first_column(0), m_count(0), m_locked(false) {
    // Mutable, because append extends this string in place.
    KvStringCreateMutable(0, m_text);
}

KvScriptErrorList::~KvScriptErrorList() {
    KvValueRelease(m_text);
}

// The suppress count is shared by all lists, while the lock belongs to this one.
bool KvScriptErrorList::accepting() const {
    return g_errorSuppressCount == 0 && !m_locked;
}

// Position and hint come from the lexer's current token, so this has to be called before the lexer
// moves on.
void KvScriptErrorList::addAtToken(uint16_t code, const KvScriptLexer &lexer) {
    if (!accepting())
        return;
    KvAutoString hint;
    if (!KvStringCreateWithChars(lexer.getTokenChars(), lexer.getTokenLength(), hint.OutRef()))
        return;
    append(code, lexer.getLine(), lexer.getTokenColumn(), hint);
}

void KvScriptErrorList::add(uint16_t code, uint16_t line, uint16_t column) {
    if (!accepting())
        return;
    append(code, line, column, nullptr);
}

void KvScriptErrorList::addNumber(uint16_t code, uint16_t line, uint16_t column, uint32_t number) {
    if (!accepting())
        return;
    KvAutoString hint;
    if (!KvStringFormat(hint.OutRef(), "%u", number))
        return;
    append(code, line, column, hint);
}

void KvScriptErrorList::addCString(uint16_t code, uint16_t line, uint16_t column, const char *text) {
    if (!accepting())
        return;
    KvAutoString hint;
    if (text != nullptr && !KvStringCreateWithCString(text, hint.OutRef()))
        return;
    append(code, line, column, hint);
}

// A null value gives an entry without a hint, but a value that cannot become a string drops the
// whole entry.
void KvScriptErrorList::addValue(uint16_t code, uint16_t line, uint16_t column, KvValueRef value) {
    if (!accepting())
        return;
    KvAutoString hint;
    if (value != nullptr && !KvValueCopyAsString(value, hint.OutRef()))
        return;
    append(code, line, column, hint);
}

void KvScriptErrorList::append(uint16_t code, uint16_t line, uint16_t column, KvStringRef hint) {
    if (line != 0 && m_first_line == 0) {
        m_first_line = line;
        m_first_column = column;
    }
    if (m_count > kMaximumCount)
        return;

    // A hint ends at its first line feed.
    KvAutoString first_line;
    if (hint != nullptr) {
        uint32_t feed;
        if (KvStringFirstIndexOfChar(hint, '\n', 0, kKvCompareExact, feed)) {
            if (!KvStringCopySubstring(hint, KvIndexRange{0, feed}, first_line.OutRef()))
                return;
        } else {
            first_line.Retain(hint);
        }
    }

    KvAutoString entry;
    bool formatted = first_line.Get() == nullptr || KvStringIsEmpty(first_line)
                         ? KvStringFormat(entry.OutRef(), "%d,%d,%d", code, line, column)
                         : KvStringFormat(entry.OutRef(), "%d,%d,%d,%@", code, line, column, first_line.Get());
    if (!formatted)
        return;
    // Tests the text, not the count, as setText fills the text without counting.
    if (!KvStringIsEmpty(m_text) && !KvStringAppendChar(m_text, '\n'))
        return;
    if (!KvStringAppend(m_text, entry))
        return;
    m_count += 1;
}

// The copy is made first, so the old text survives a failure; the lock is set either way.
void KvScriptErrorList::setText(KvStringRef text, bool locked) {
    KvStringRef copy;
    if (KvStringMutableCopy(text, copy)) {
        KvValueRelease(m_text);
        m_text = copy;
    }
    m_locked = locked;
}

bool KvScriptErrorList::copyText(KvStringRef &r_text) const {
    return KvStringCopy(m_text, r_text);
}

void KvScriptErrorList::getPosition(uint16_t &r_line, uint16_t &r_column) const {
    r_line = m_first_line;
    r_column = m_first_column;
}

bool KvScriptErrorList::isEmpty() const {
    return m_count == 0 && KvStringIsEmpty(m_text);
}

void KvScriptErrorList::clear() {
    m_first_line = 0;
    m_first_column = 0;
    m_count = 0;
    m_locked = false;
    KvStringRef fresh;
    if (KvStringCreateMutable(0, fresh)) {
        KvValueRelease(m_text);
        m_text = fresh;
    }
    // The thrown value goes with the execution errors; it is nulled so that it is not released
    // twice.
    if (this == g_executionErrors) {
        KvValueRelease(g_thrownErrorValue);
        g_thrownErrorValue = nullptr;
    }
}
