// Iterators that walk a text unit by unit with the context's delimiters and
// comparison options ("repeat for each", counting, "is among").
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"
#include "foundation/kv_text_iterator.h"

class KvExecutionContext;
class KvScriptLexer;

// Tokens of the script lexer; the lexer's errors end the walk quietly.
class KvTokenChunkIterator : public KvTextChunkIterator {
public:
    // range may be null (the whole text).
    KvTokenChunkIterator(KvStringRef text, const KvIndexRange *range);
    ~KvTokenChunkIterator() override;
    bool Next() override;

private:
    KvStringRef m_source; // the iterated part of the text
    uint32_t m_offset;    // where the source starts in the text
    KvScriptLexer *m_lexer;
    const KvUnichar *m_base;
};

// A new iterator for a unit code (61-70) over a text or a range of it; null
// when it cannot be made. The caller deletes it.
KvTextChunkIterator *KvChunkIteratorCreate(KvExecutionContext &context, int32_t unit, KvStringRef text,
                                           const KvIndexRange *range);

// Takes the context's current comparison options (so a script may change
// them while it walks), then moves to the next chunk.
bool KvChunkIteratorAdvance(KvExecutionContext &context, KvTextChunkIterator &x_iterator);
