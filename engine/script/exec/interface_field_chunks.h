// Putting text into, deleting it from and replacing it in chunks of a
// field's text. Offsets are code units of the part's plain text, where each
// paragraph end counts one unit, so a chunk mark is a field index as it
// stands. The field keeps the styles of the text outside the range; text put
// in takes the style of the text it lands next to.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/kv_base.h"

class KvExecutionContext;
class KvField;
class KvObject;
struct KvTextMark;

// Put modes over a marked range of a field part. whole says the chunk named
// the field with no text units: into then sets its text (572) or unicode
// text (573) as a whole.
struct KvFieldPut {
    uint32_t partId;
    uint32_t preposition; // 7 into, 4 before, 1 after
    bool whole;
};

// The filler a padded mark carries (the delimiters that reach a chunk past
// the end of the text) goes in first, then the text replaces the range the
// preposition picks. False with 85 thrown when the field refuses the text.
bool KvInterfaceExecPutIntoField(KvExecutionContext &context, KvField &field, const KvFieldPut &put,
                                 const KvTextMark &mark, KvStringRef text);
// The data is UTF-16 in host order; a whole-field into sets the unicode
// text directly. False with the status error when the data does not decode.
bool KvInterfaceExecPutUnicodeIntoField(KvExecutionContext &context, KvField &field, const KvFieldPut &put,
                                        const KvTextMark &mark, KvDataRef data);
// Only the filler of a padded mark (a property write to a chunk past the end
// of the text sets the range after it exists); true when there is none.
bool KvInterfaceInsertFieldFiller(KvExecutionContext &context, KvField &field, uint32_t partId,
                                  const KvTextMark &mark);

// What a chunk-naming function (the found, selected, click and mouse
// chunk, line and text functions, by function code) answers for the field,
// and the range it names; false when it names none.
bool KvInterfaceFieldFunctionText(KvField &field, uint32_t functionCode, KvStringRef &r_text);
bool KvInterfaceFieldFunctionRange(KvField &field, uint32_t functionCode, int32_t &r_start, int32_t &r_end);

// The found functions (of the field holding the last find's match) and the
// field-naming functions: "field N" of the found, active or clicked field,
// "card field N" under card addressing for the clicked one; empty when
// there is no such field.
void KvInterfaceEvalFoundText(KvExecutionContext &context, KvStringRef &r_text);
void KvInterfaceEvalFoundChunk(KvExecutionContext &context, KvStringRef &r_text);
void KvInterfaceEvalFoundLine(KvExecutionContext &context, KvStringRef &r_text);
void KvInterfaceEvalFoundLoc(KvExecutionContext &context, KvStringRef &r_text);
void KvInterfaceEvalFoundField(KvExecutionContext &context, KvStringRef &r_text);
void KvInterfaceEvalSelectedField(KvExecutionContext &context, KvStringRef &r_text);
void KvInterfaceEvalClickField(KvExecutionContext &context, KvStringRef &r_text);
// The click and mouse text functions by function code (the clicked field's
// at the last press, the field under the pointer's at the pointer).
template <uint32_t kFunctionCode> void KvInterfaceEvalPointFunction(KvExecutionContext &context, KvStringRef &r_text);

// A range of the text of a field or button part.
struct KvObjectTextRange {
    KvObject *object;
    uint32_t partId;
    uint32_t start;
    uint32_t finish;
};

// Deletes every range, each object part's ranges merged and taken from the
// highest start down so each removes the text it named before anything
// moved. Buttons get their text back without the ranges.
void KvInterfaceExecDeleteObjectText(KvExecutionContext &context, std::vector<KvObjectTextRange> &ranges);

// Each occurrence of old between the range's ends, searched in the text as
// it was, is replaced by new; preserving keeps the replaced text's style.
// An empty old changes nothing.
void KvInterfaceExecReplaceInField(KvExecutionContext &context, KvField &field, uint32_t partId,
                                   const KvTextMark &mark, KvStringRef oldText, KvStringRef newText,
                                   bool preserveStyles);
