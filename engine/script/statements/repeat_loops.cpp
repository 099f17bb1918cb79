// Running repeat: the counted, conditional, forever, with and for-each loops.
#include <cmath>
#include <memory>
#include <new>

#include "engine/script/core/chunk_iterator.h"
#include "engine/script/statements/control_structures.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/loop_pass.h"
#include "engine/script/core/variable_references.h"
#include "engine/script/core/whole_variable.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_text_iterator.h"
#include "foundation/kv_value.h"

namespace {

enum : uint16_t {
    kErrorCountOrContainer = 489,
    kErrorCondition = 491,
    kErrorStartOrEnd = 494,
    kErrorStep = 495,
    kErrorVariable = 496,
};

// The counter stays an unboxed number: no number value is made per pass.
bool StoreReal(KvExecutionContext &context, KvVariableReferenceNode *variable, double value) {
    // The counter is a whole variable nearly always: stored in place.
    if (KvScriptVariable *plain = variable->resolvePlainVariable()) {
        plain->endLiteralState();
        plain->setReal(value, &context);
        return true;
    }
    KvTaggedValue number;
    number.slot.bits = 0;
    number.slot.doubleValue = value;
    number.kind = kKvTaggedValueKindDouble;
    // References that do not resolve to a plain variable take this general path. The error is
    // thrown here, so execWith just returns when it gets false.
    if (!variable->setTaggedValue(context, number, 0)) {
        context.throwError(kErrorVariable);
        return false;
    }
    return true;
}

// The foundation iterator's chunk type for a for-each unit (characters for
// the binary number units).
KvTextChunkType ChunkTypeOf(uint16_t unit) {
    switch (unit) {
    case kKvRepeatUnitLine:
        return kKvTextChunkTypeLine;
    case kKvRepeatUnitParagraph:
        return kKvTextChunkTypeParagraph;
    case kKvRepeatUnitSentence:
        return kKvTextChunkTypeSentence;
    case kKvRepeatUnitItem:
        return kKvTextChunkTypeItem;
    case kKvRepeatUnitTrueword:
        return kKvTextChunkTypeTrueWord;
    case kKvRepeatUnitWord:
        return kKvTextChunkTypeWord;
    case kKvRepeatUnitCodepoint:
        return kKvTextChunkTypeCodepoint;
    case kKvRepeatUnitCodeunit:
        return kKvTextChunkTypeCodeunit;
    case kKvRepeatUnitToken:
        return kKvTextChunkTypeToken;
    // The element, key and byte units never get this far, because execForEach handles them in
    // branches of its own and returns before it asks for a chunk type.
    default:
        return kKvTextChunkTypeCharacter;
    }
}

// An integer key as decimal text without a leading zero.
bool KeyAsInteger(KvNameRef key, int64_t &r_value) {
    KvStringRef text = KvNameGetString(key);
    uint32_t length = KvStringGetLength(text);
    uint32_t start = length > 0 && KvStringGetCharAtIndex(text, 0) == u'-' ? 1 : 0;
    // An empty key and a lone "-" are refused here, as no digits remain after the sign. Ten digits
    // are enough for every 32-bit index, and they keep the sum below far from the limit of
    // int64_t; FindIndexRun checks the exact 32-bit range.
    if (length == start || length - start > 10)
        return false;
    // A zero in front means the key is not the plain text of its number: "07" is refused, while
    // "0" alone passes.
    if (KvStringGetCharAtIndex(text, start) == u'0' && length - start > 1)
        return false;
    int64_t value = 0;
    for (uint32_t i = start; i < length; i++) {
        KvUnichar c = KvStringGetCharAtIndex(text, i);
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
    }
    r_value = start == 1 ? -value : value;
    return true;
}

// The smallest key when the keys are integers forming one run without gaps.
bool FindIndexRun(KvArrayRef array, int64_t &r_first) {
    uint32_t count = KvArrayGetCount(array);
    int64_t smallest = 0, largest = 0;
    uintptr_t cursor = 0;
    KvNameRef key;
    KvValueRef value;
    bool any = false;
    while (KvArrayIterate(array, cursor, key, value)) {
        int64_t index;
        if (!KeyAsInteger(key, index))
            return false;
        // The first key sets both bounds, whatever its value, because the zeros they start with
        // are not keys. Without the test of any, the keys 3, 4, 5 would get a smallest of 0.
        smallest = any && smallest < index ? smallest : index;
        largest = any && largest > index ? largest : index;
        any = true;
    }
    // Keys without gaps span exactly as many numbers as there are keys: 3, 4, 5 give 5 - 3 + 1 = 3
    // for three keys, while 3, 4, 6 give 4 and fail. An empty array fails too. The 32-bit limits
    // make the int32_t cast in execForEach exact for every index of the run.
    if (!any || largest - smallest + 1 != int64_t(count) || smallest < INT32_MIN || largest > INT32_MAX)
        return false;
    r_first = smallest;
    return true;
}

// Lines and items follow the context's delimiters as they stand before each
// step, so a body that changes one changes how the rest is split.
class TextChunks {
public:
    TextChunks(KvStringRef text, KvTextChunkType type) : m_text(text), m_type(type) {}

    // Has to succeed before next() is called, since next() uses m_iterator without a null check.
    // The delimiters are remembered first because the iterator is built from them and later steps
    // compare against them.
    bool start(KvExecutionContext &context) {
        remember(context);
        if (m_type == kKvTextChunkTypeToken)
            m_iterator.reset(new (std::nothrow) KvTokenChunkIterator(m_text, nullptr));
        else
            m_iterator.reset(KvTextChunkIteratorCreate(m_text, nullptr, m_type, m_lineDelimiter, m_itemDelimiter,
                                                       KvCompareOption(context.stringOptions)));
        return m_iterator != nullptr;
    }

    // The next chunk; false when the text has no further one.
    bool next(KvExecutionContext &context, KvIndexRange &r_chunk, bool &r_last) {
        // Before the first chunk there is no current chunk to continue after, so the delimiter
        // check waits until one has been taken. A failed restart ends the walk just as running out
        // of text does.
        if (m_taken && delimiterChanged(context) && !restartAfterCurrent(context))
            return false;
        // Set again at every step, so string options changed by the loop body already apply to the
        // next chunk.
        m_iterator->SetOption(KvCompareOption(context.stringOptions));
        if (!m_iterator->Next())
            return false;
        m_taken = true;
        r_chunk = m_iterator->GetChunk();
        r_last = m_iterator->IsLastChunk();
        return true;
    }

private:
    KvStringRef currentDelimiter(KvExecutionContext &context) const {
        return m_type == kKvTextChunkTypeLine ? context.lineDelimiter : context.itemDelimiter;
    }

    bool delimiterChanged(KvExecutionContext &context) const {
        if (m_type != kKvTextChunkTypeLine && m_type != kKvTextChunkTypeItem)
            return false;
        KvStringRef used = m_type == kKvTextChunkTypeLine ? m_lineDelimiter.Get() : m_itemDelimiter.Get();
        // The comparison is exact whatever the context's string options say, so a delimiter that
        // changes merely in case still causes a restart.
        return !KvStringIsEqualTo(used, currentDelimiter(context), kKvCompareExact);
    }

    // A new iterator over the text after the current chunk's delimiter.
    bool restartAfterCurrent(KvExecutionContext &context) {
        KvIndexRange chunk = m_iterator->GetChunk();
        KvStringRef used = m_type == kKvTextChunkTypeLine ? m_lineDelimiter.Get() : m_itemDelimiter.Get();
        // Skips the delimiter that ended the current chunk, so its length must come from the old
        // delimiter, before remember() replaces it. With "a,b;c" split at ",", the chunk "a" has
        // offset 0 and length 1, so from is 0 + 1 + 1 = 2. If the body then sets the delimiter to
        // ";", the rest is {2, 3}, or "b;c", and goes on as "b" and "c".
        uint32_t from = chunk.offset + chunk.length + KvStringGetLength(used);
        uint32_t length = KvStringGetLength(m_text);
        // A chunk that reaches the end of the text has no delimiter after it, which puts from past
        // the end: nothing is left to split. A from equal to the length is allowed and gives an
        // empty rest.
        if (from > length)
            return false;
        remember(context);
        KvIndexRange rest = {from, length - from};
        m_iterator.reset(KvTextChunkIteratorCreate(m_text, &rest, m_type, m_lineDelimiter, m_itemDelimiter,
                                                   KvCompareOption(context.stringOptions)));
        return m_iterator != nullptr;
    }

    void remember(KvExecutionContext &context) {
        m_lineDelimiter.Retain(context.lineDelimiter);
        m_itemDelimiter.Retain(context.itemDelimiter);
    }

    // Held as a plain reference without a retain, so the caller's string has to outlive this
    // object. In execForEach the text is declared before the chunks and is therefore released
    // after them.
    KvStringRef m_text;
    KvTextChunkType m_type;
    std::unique_ptr<KvTextChunkIterator> m_iterator;
    KvAutoString m_lineDelimiter;
    KvAutoString m_itemDelimiter;
    bool m_taken = false;
};

} // namespace

void KvRepeat::exec(KvExecutionContext &context) {
    switch (form) {
    case kKvRepeatFormCount:
        // The parser gives "for each" the count form as well; the loop variable, set by parseFor
        // for that form alone, tells the two apart.
        if (variable != nullptr)
            execForEach(context);
        else
            execCount(context);
        return;
    case kKvRepeatFormUntil:
    case kKvRepeatFormWhile:
        execCondition(context);
        return;
    case kKvRepeatFormWith:
        execWith(context);
        return;
    default:
        execForever(context);
        return;
    }
}

void KvRepeat::execForever(KvExecutionContext &context) {
    bool done = false;
    // No condition is tested here: the loop ends when KvLoopPassRun sets done, and in no other
    // way.
    while (!done)
        KvLoopPassRun(context, body, line, column, done);
}

void KvRepeat::execCount(KvExecutionContext &context) {
    KvAutoValue countValue;
    if (!context.evaluateNodeAsValue(mainExpression, kErrorCountOrContainer, countValue.OutRef()))
        return;
    double count;
    // A NaN would fail both comparisons below and quietly run no pass, so it is reported as a bad
    // count instead.
    if (!context.coerceToReal(countValue, count) || std::isnan(count)) {
        context.throwError(kErrorCountOrContainer);
        return;
    }
    // Half away from zero, as every count is rounded.
    double passes = std::round(count);
    // A count of 2.5 rounds to 3 passes, 0.4 rounds to 0, and negative counts run none.
    bool done = passes < 1;
    for (double pass = 0; !done && pass < passes; pass += 1)
        KvLoopPassRun(context, body, line, column, done);
}

void KvRepeat::execCondition(KvExecutionContext &context) {
    // "until" stops on a true condition and "while" on a false one, so a single comparison serves
    // both. The condition is evaluated anew before every pass, and the body may not run at all.
    bool stopWhen = form == kKvRepeatFormUntil;
    for (;;) {
        bool isTrue = false;
        if (!context.evaluateNodeIsTrue(mainExpression, kErrorCondition, isTrue))
            return;
        if (isTrue == stopWhen)
            return;
        bool done = false;
        KvLoopPassRun(context, body, line, column, done);
        if (done)
            return;
    }
}

void KvRepeat::execWith(KvExecutionContext &context) {
    // The parser leaves 1 here, or -1 for "down to". A written step replaces that value outright,
    // so the sign of its result alone decides the direction.
    double increment = step;
    if (stepExpression != nullptr) {
        if (!context.evaluateNodeAsDouble(stepExpression, kErrorStep, increment))
            return;
        // A zero step would never move the counter towards the end value.
        if (increment == 0) {
            context.throwError(kErrorStep);
            return;
        }
    }
    double start, end;
    // The counter is stored one step before the start, because each round of the loop adds the
    // step before it runs the body. For 1 to 3 it is stored as 0, the passes see 1, 2 and 3, and
    // the test 3 >= 3 then stops, leaving 3 in the variable. For 1 to 0 the stored 0 already meets
    // the end and no pass runs. The end expression is evaluated after this store, so it sees the
    // stored value if it reads the variable.
    if (!context.evaluateNodeAsDouble(startExpression, kErrorStartOrEnd, start) ||
        !StoreReal(context, variable, start - increment) ||
        !context.evaluateNodeAsDouble(mainExpression, kErrorStartOrEnd, end))
        return;
    // The variable is read back before every pass, so a body that changes
    // it changes the course of the loop.
    const double pace = increment, last = end;
    const bool down = pace < 0;
    KvWholeVariable counter;
    counter.bind(variable);
    for (;;) {
        // A counter that still holds the number it was given is read, and
        // then stored, as it is.
        KvScriptVariable *plain = counter.resolve();
        // Any other kind of content, such as text the body put there, goes through the branch
        // below, which evaluates the variable as a number or fails with kErrorVariable.
        if (plain != nullptr && !plain->holdsOwnName() && plain->value.kind == kKvTaggedValueKindDouble) {
            double current = plain->value.slot.doubleValue;
            if (down ? current <= last : current >= last)
                return;
            plain->setReal(current + pace, &context);
        } else {
            double current;
            if (!context.evaluateNodeAsDouble(variable, kErrorVariable, current))
                return;
            if (down ? current <= last : current >= last)
                return;
            if (!StoreReal(context, variable, current + pace))
                return;
        }
        bool done = false;
        KvLoopPassRun(context, body, line, column, done);
        if (done)
            return;
    }
}

void KvRepeat::execForEach(KvExecutionContext &context) {
    KvAutoValue container;
    if (!context.evaluateNodeAsValue(mainExpression, kErrorCountOrContainer, container.OutRef()))
        return;
    bool done = false;
    if (unit == kKvRepeatUnitElement || unit == kKvRepeatUnitKey) {
        KvAuto<KvArrayRef> array;
        if (!context.coerceToArray(container, false, array.OutRef()))
            return;
        int64_t first = 0;
        // An array whose keys form a run, such as 3, 4, 5, is walked in index order from first =
        // 3. Other arrays, and loops over keys, follow the order KvArrayIterate gives.
        if (unit == kKvRepeatUnitElement && FindIndexRun(array, first)) {
            uint32_t count = KvArrayGetCount(array);
            for (uint32_t i = 0; i < count && !done; i++) {
                KvValueRef element = nullptr;
                if (!KvArrayFetchValueAtIndex(array, int32_t(first + i), element) ||
                    !variable->set(context, element, 0))
                    return;
                KvLoopPassRun(context, body, line, column, done);
            }
            return;
        }
        uintptr_t cursor = 0;
        KvNameRef key;
        KvValueRef element;
        while (!done && KvArrayIterate(array, cursor, key, element)) {
            KvValueRef value = unit == kKvRepeatUnitKey ? KvValueRef(KvNameGetString(key)) : element;
            if (!variable->set(context, value, 0))
                return;
            KvLoopPassRun(context, body, line, column, done);
        }
        return;
    }
    if (unit == kKvRepeatUnitByte) {
        KvAuto<KvDataRef> data;
        if (!context.coerceToData(container, data.OutRef()))
            return;
        uint32_t length = KvDataGetLength(data);
        for (uint32_t i = 0; i < length && !done; i++) {
            KvAuto<KvDataRef> byte;
            if (!KvDataCreateWithBytes(KvDataGetBytePtr(data) + i, 1, byte.OutRef()) ||
                !variable->set(context, byte, 0))
                return;
            KvLoopPassRun(context, body, line, column, done);
            // After the final pass the variable gets the last byte back, even if the body changed
            // it. A loop that was left early keeps what the body stored, and empty data leaves the
            // variable untouched.
            if (i + 1 == length && !done && !variable->set(context, byte, 0))
                return;
        }
        return;
    }
    // The chunker's ranges and the substrings copied below both refer to this one string, so they
    // have to stay in step; the converted value is needed just long enough to copy it.
    KvAutoString text;
    {
        KvAutoString converted;
        if (!context.coerceToString(container, converted.OutRef()) || !KvStringCopy(converted, text.OutRef()))
            return;
    }
    TextChunks chunks(text, ChunkTypeOf(unit));
    if (!chunks.start(context)) {
        context.status = kKvEngineStatusError;
        return;
    }
    while (!done) {
        KvIndexRange range;
        bool last = false;
        // Reached when the text yields no chunk at all, or when nothing can be split off after a
        // delimiter change. The variable then ends up empty.
        if (!chunks.next(context, range, last)) {
            variable->set(context, kKvEmptyString, 0);
            return;
        }
        KvAutoString chunk;
        if (!KvStringCopySubstring(text, range, chunk.OutRef()) || !variable->set(context, chunk, 0))
            return;
        KvLoopPassRun(context, body, line, column, done);
        // The flag was read before the body ran, so a delimiter changed during the final pass
        // cannot split the text any further.
        if (last) {
            // The variable ends on the last chunk even if the body changed it.
            if (!done && !variable->set(context, chunk, 0))
                return;
            return;
        }
    }
}
