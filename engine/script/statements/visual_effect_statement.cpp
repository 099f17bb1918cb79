// visual [effect] EFFECT [words] [with sound S] [and NAME [id] VALUE ...]:
// queues a visual effect request for the next card change or unlock.
#include <new>

#include "engine/script/core/execution_context.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/statements/navigation_statements.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/exec/visual_effect_requests.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_string.h"

namespace {

constexpr uint32_t kTableEffectWords = 32;

// Zero is left out of these ranges on purpose: direction and kind start at 0, and the code below
// reads 0 as "not given".
enum : uint32_t {
    kDirectionFirst = 3,
    kDirectionLast = 13,
    kEffectFirst = 14,
    kEffectLast = 28,
    kEffectCurl = 47,
    kEffectFlip = 48,
    kWordVery = 29,
    kImageFirst = 37,
    kImageCard = 38,
    kImageLast = 41,
    kWordWith = 42,
    kWordSound = 43,
};

enum : uint16_t {
    kParseDirectionTwice = 444,
    kParseEffect = 448,
    kParseArgument = 471,
    kExecEffect = 623,
};

// The effect codes are not one run: 14 to 28 are joined by 47 and 48. So 28 passes, while 29, the
// word "very", does not.
bool IsEffect(uint32_t code) {
    return (code >= kEffectFirst && code <= kEffectLast) || code == kEffectCurl || code == kEffectFlip;
}

// Records the error at the current token and returns 0, the failure result of parse, so a caller
// can report and leave in one statement.
uint32_t FailAt(KvScriptLexer &lexer, uint16_t code) {
    g_parseErrors->addAtToken(code, lexer);
    return 0;
}

// The effect-word row of the current token (a word or a quoted string).
const KvKeywordRow *EffectRow(KvScriptLexer &lexer, uint32_t type) {
    if (type != kKvCharClassWord && type != kKvCharClassQuote)
        return nullptr;
    const KvKeywordRow *row = nullptr;
    if (lexer.lookupKeyword(kTableEffectWords, row) == kKvLexerToken)
        return row;
    return nullptr;
}


} // namespace

// These defaults stand for words the script leaves out. exec hands on speed and direction as they
// are and uses image when the request has none.
KvVisualEffectStatement::KvVisualEffectStatement()
    : effect(nullptr), sound(nullptr), arguments(nullptr), kind(0), direction(0),
      speed(kKvVisualEffectSpeedNormal), image(kImageCard) {}

KvVisualEffectStatement::~KvVisualEffectStatement() {
    delete effect;
    delete sound;
    clearArguments();
}

// Frees the chain from its head. The next pointer is read before the node goes, and the name is
// released because parse retained it. The head ends up null, so a second call does nothing.
void KvVisualEffectStatement::clearArguments() {
    while (arguments != nullptr) {
        Argument *next = arguments->next;
        KvValueRelease(arguments->name);
        delete arguments->value;
        delete arguments;
        arguments = next;
    }
}

// Returns 1 when the statement can be used and 0 after a fatal error. What was parsed before a
// failure stays in the fields, and the destructor frees it.
uint32_t KvVisualEffectStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken)
        return FailAt(lexer, kParseEffect);
    const KvKeywordRow *row = EffectRow(lexer, type);
    // The word "effect" is optional. When it comes first, the token after it is looked up instead.
    if (row != nullptr && row->code == kKvVisualEffectWordEffect) {
        if (lexer.nextToken(type) != kKvLexerToken)
            return FailAt(lexer, kParseEffect);
        row = EffectRow(lexer, type);
    }
    if (row != nullptr && IsEffect(row->code))
        kind = row->code;
    // The lookup was only a peek. The token goes back so that the effect is parsed as an
    // expression, which also admits a computed name. When the word was a known effect, kind keeps
    // its code for exec to fall back on.
    lexer.ungetToken();
    if (lexer.parseExpression(false, true, effect) != 1)
        return FailAt(lexer, kParseEffect);

    // True only directly after "very", so that the word pairs with the speed that follows it.
    // "very fast" gives the very fast speed, but with a direction word in between the flag is
    // cleared and "fast" counts as plain.
    bool very = false;
    for (;;) {
        if (lexer.nextToken(type) != kKvLexerToken)
            return 1;
        if (type != kKvCharClassWord && type != kKvCharClassQuote) {
            // Punctuation or another kind of token ends the statement without an error and is left
            // for the next reader.
            lexer.ungetToken();
            return 1;
        }
        row = EffectRow(lexer, type);
        if (row == nullptr)
            return FailAt(lexer, kParseEffect);
        uint32_t code = row->code;
        if (code == kWordWith)
            break;
        if (code >= kDirectionFirst && code <= kDirectionLast) {
            // A second direction is refused even when it repeats the first one.
            if (direction != 0)
                return FailAt(lexer, kParseDirectionTwice);
            direction = code;
        } else if (code == kWordVery) {
            very = true;
            speed = kWordVery;
            continue;
        } else if (code >= kKvVisualEffectSpeedSlow && code <= kKvVisualEffectSpeedFast) {
            speed = !very                              ? code
                    : code == kKvVisualEffectSpeedFast ? kKvVisualEffectSpeedVeryFast
                                                       : kKvVisualEffectSpeedVerySlow;
        } else if (code >= kImageFirst && code <= kImageLast) {
            image = code;
        }
        very = false;
    }

    // "with" has been read by now. If "sound" does not follow, the loop below takes the next word
    // as the name of the first argument.
    if (KvLexerSkipWord(lexer, "sound")) {
        // A single factor: "and" goes on to the arguments.
        if (lexer.parseExpression(true, false, sound) != 1)
            return FailAt(lexer, kParseEffect);
        if (!KvLexerSkipWord(lexer, "and"))
            return 1;
    }
    // A malformed argument is recorded in g_parseErrors and left out of the chain, but the loop
    // goes on while "and" follows, so several bad arguments can be reported in one pass.
    for (;;) {
        if (lexer.nextToken(type) != kKvLexerToken)
            return 1;
        Argument *argument = nullptr;
        if (type != kKvCharClassWord || lexer.isQuotedLiteral()) {
            g_parseErrors->addAtToken(kParseArgument, lexer);
        } else {
            argument = new (std::nothrow) Argument{KvRetain(lexer.getTokenString()), false, nullptr, nullptr};
            if (argument == nullptr)
                return FailAt(lexer, kParseArgument);
            if (KvLexerSkipWord(lexer, "id"))
                argument->isId = true;
            if (lexer.parseExpression(true, false, argument->value) != 1) {
                g_parseErrors->addAtToken(kParseArgument, lexer);
                // The argument is not linked yet, so clearArguments could not reach it. Its name,
                // any partly built value and the node are freed here.
                KvValueRelease(argument->name);
                delete argument->value;
                delete argument;
                argument = nullptr;
            }
        }
        if (argument != nullptr) {
            argument->next = arguments;
            arguments = argument;
        }
        if (!KvLexerSkipWord(lexer, "and"))
            return 1;
    }
}

// Evaluates the effect, the sound and then the arguments, and queues a request only when all of
// them succeed. The first failure stops the work.
void KvVisualEffectStatement::exec(KvExecutionContext &context) {
    KvAutoString effectText;
    if (!context.evaluateNodeAsString(effect, kExecEffect, effectText.OutRef()))
        return;
    KvAutoString soundText;
    if (sound != nullptr && !context.evaluateNodeAsString(sound, kExecEffect, soundText.OutRef()))
        return;

    // The array needs its size up front. With no arguments, values stays null and count 0 is
    // passed on.
    uint32_t count = 0;
    for (Argument *argument = arguments; argument != nullptr; argument = argument->next)
        count += 1;
    KvVisualEffectArgument *values = nullptr;
    if (count != 0 && !KvMemoryNewArray(count, values)) {
        context.status = kKvEngineStatusError;
        return;
    }
    // The chain is newest first: fill from the end for the written order.
    uint32_t filled = 0;
    bool ok = true;
    uint32_t slot = count;
    for (Argument *argument = arguments; ok && argument != nullptr; argument = argument->next) {
        KvAutoString value;
        // Three arguments written a, b, c are chained c, b, a and land in slots 2, 1 and 0.
        slot -= 1;
        ok = context.evaluateNodeAsString(argument->value, kExecEffect, value.OutRef()) &&
             KvInterfaceEvalVisualEffectArgument(context, argument->name, value, argument->isId, values[slot]);
        if (ok)
            filled += 1;
    }
    KvVisualEffectRequest *request = nullptr;
    if (ok && KvInterfaceMakeVisualEffectRequest(context, effectText, soundText.Get(), values, count, direction,
                                                 speed, request)) {
        // What the text does not name comes from the statement's own words.
        if (request->effect == 0)
            request->effect = kind;
        if (request->image == 0)
            request->image = image;
        KvInterfaceExecVisualEffect(context, request);
    }
    // Only filled slots hold references, and they sit at the top end. With count 3 and filled 2,
    // the loop releases slots 2 and 1 and leaves slot 0, which was never completed, alone.
    for (uint32_t i = count; i > count - filled; i -= 1) {
        KvValueRelease(values[i - 1].name);
        KvValueRelease(values[i - 1].value);
    }
    KvMemoryDeallocateArray(values);
}
