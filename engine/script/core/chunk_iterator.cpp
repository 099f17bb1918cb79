/*
 * Steps through a string unit by unit: tokens come from the script lexer, units from line to
 * codeunit from the general text iterator. KvChunkIteratorCreate chooses between them, and
 * KvChunkIteratorAdvance makes each step.
 */
#include "engine/script/core/chunk_iterator.h"

#include <new>

#include "engine/script/core/chunk_node.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

KvTokenChunkIterator::KvTokenChunkIterator(KvStringRef text, const KvIndexRange *range)
    : KvTextChunkIterator(text, range, kKvTextChunkTypeToken), m_source(nullptr), m_offset(m_range_start),
      m_lexer(nullptr), m_base(nullptr) {
    // The lexer gets a copy of the range alone, so its positions count from the start of that
    // range.
    KvIndexRange part{m_range_start, m_end - m_range_start};
    if (!KvStringCopySubstring(text, part, m_source))
        return;
    m_lexer = new (std::nothrow) KvScriptLexer(m_source);
    if (m_lexer != nullptr)
        m_base = m_lexer->getPosition();
}

KvTokenChunkIterator::~KvTokenChunkIterator() {
    delete m_lexer;
    KvValueRelease(m_source);
}

bool KvTokenChunkIterator::Next() {
    // Also covers a constructor that could not make the copy or the lexer.
    if (m_lexer == nullptr)
        return false;
    uint32_t type = 0;
    // Text that does not lex ends the walk without reporting errors.
    g_errorSuppressCount++;
    KvLexerResult result = m_lexer->nextTokenSkippingLineEnds(type);
    g_errorSuppressCount--;
    if (result != kKvLexerToken) {
        delete m_lexer;
        m_lexer = nullptr;
        return false;
    }
    uint32_t start = uint32_t(m_lexer->getTokenStart() - m_base);
    uint32_t finish = uint32_t(m_lexer->getPosition() - m_base);
    // With a range starting at 10, a token at 3 to 7 in the copy becomes start 13, length 4.
    m_chunk = KvIndexRange{m_offset + start, finish - start};
    return true;
}

KvTextChunkIterator *KvChunkIteratorCreate(KvExecutionContext &context, int32_t unit, KvStringRef text,
                                           const KvIndexRange *range) {
    if (unit == kKvChunkToken)
        return new (std::nothrow) KvTokenChunkIterator(text, range);
    if (unit < kKvChunkLine || unit > kKvChunkCodeunit)
        return nullptr;
    return KvTextChunkIteratorCreate(text, range, KvTextChunkType(KvChunkUnitFromToken(unit)), context.lineDelimiter,
                                     context.itemDelimiter, KvCompareOption(context.stringOptions));
}

bool KvChunkIteratorAdvance(KvExecutionContext &context, KvTextChunkIterator &x_iterator) {
    // Refreshed before each step, so a changed string option takes effect during the walk.
    x_iterator.SetOption(KvCompareOption(context.stringOptions));
    return x_iterator.Next();
}
