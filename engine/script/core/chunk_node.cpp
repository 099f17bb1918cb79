#include "engine/script/core/chunk_node.h"

#include <cstdio>
#include <initializer_list>
#include <new>

#include "engine/script/core/execution_context.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/variable_references.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"

namespace {

// Function codes of the factor table that name a chunk's source.
enum : uint32_t {
    kFunctionClickStack = 33,
    kFunctionMe = 124,
    kFunctionMenuObject = 126,
    kFunctionMouseStack = 142,
    kFunctionOwner = 159,
    kFunctionSelectedObject = 200,
    kFunctionTarget = 220,
    // Just the two ends of the template range are named; ObjectFunctionSourceKind handles the
    // codes between them by arithmetic.
    kFunctionTemplateButton = 222,
    kFunctionTemplateStack = 233,
    kFunctionTopStack = 242,
    // These four make a chunk a line chunk by themselves, without a line term; isLineChunk tests
    // for them.
    kFunctionClickLine = 31,
    kFunctionFoundLine = 81,
    kFunctionMouseLine = 140,
    kFunctionSelectedLine = 197,
};

// Functions that become the chunk's source themselves. The codes accepted by
// KvChunkFunctionNamesObject are among them, so a code added there has to be added here as well.
bool IsChunkOrObjectFunction(uint32_t code) {
    switch (code) {
    case 27: case 28: case 29: case 31: case 34: case 57: case 58: case 61: case 73: case 79: case 80: case 81:
    case 83: case 134: case 135: case 138: case 140: case 143: case 194: case 195: case 196: case 197: case 199:
        return true;
    default:
        return false;
    }
}

// The source kind a function names by itself; 0 for none.
uint8_t ObjectFunctionSourceKind(uint32_t code) {
    // Codes 222 to 233 become kinds 7 to 18. This holds as long as the source kinds stand in the
    // same order as the function codes.
    if (code >= kFunctionTemplateButton && code <= kFunctionTemplateStack)
        return uint8_t(code - 215);
    switch (code) {
    case kFunctionClickStack:
        return kKvChunkSourceClickStack;
    case kFunctionMe:
        return kKvChunkSourceMe;
    case kFunctionMenuObject:
        return kKvChunkSourceMenuObject;
    case kFunctionMouseStack:
        return kKvChunkSourceMouseStack;
    case kFunctionSelectedObject:
        return kKvChunkSourceSelectedObject;
    case kFunctionTarget:
        return kKvChunkSourceTarget;
    case kFunctionTopStack:
        return kKvChunkSourceTopStack;
    // The owner function also ends here, since it needs a chunk of its own after it and parse
    // handles it separately.
    default:
        return 0;
    }
}

// Relies on the unit codes lying next to each other from line to byte, as does the loop in
// takeTextUnits.
bool IsTextUnit(int32_t code) {
    return code >= kKvChunkLine && code <= kKvChunkByte;
}

bool IsControlTerm(int32_t code) {
    return code >= kKvChunkControl && code <= kKvChunkField;
}

// The factor-table row of the current token, or null.
const KvKeywordRow *FactorRow(KvScriptLexer &lexer) {
    const KvKeywordRow *row = nullptr;
    // A quoted text or a number is a literal, even if its characters spell a keyword.
    if (lexer.getTokenType() == kKvCharClassQuote || lexer.getTokenType() == kKvCharClassNumber)
        return nullptr;
    if (lexer.lookupKeyword(kKvKeywordTableFactors, row) != kKvLexerToken)
        return nullptr;
    return row;
}

// The row of the next token without moving the lexer; null for none.
const KvKeywordRow *PeekFactorRow(KvScriptLexer &lexer) {
    // The copy holds the whole lexer state, so after the restore the current token is again the
    // one the caller was looking at.
    KvScriptLexer saved(lexer);
    uint32_t type = 0;
    const KvKeywordRow *row = nullptr;
    if (lexer.nextToken(type) == kKvLexerToken)
        row = FactorRow(lexer);
    lexer.restoreState(saved);
    return row;
}

void DeleteParts(KvChunkObjectPart *&x_part) {
    KvChunkObjectPartListDelete(x_part);
    x_part = nullptr;
}

} // namespace


void KvTextMarkRelease(KvTextMark &x_mark) {
    if (x_mark.text != nullptr)
        KvValueRelease(x_mark.text);
    // Clearing the mark makes a second release harmless.
    x_mark = KvTextMark{nullptr, 0, 0, 0};
}

void KvChunkTextTargetRelease(KvChunkTextTarget &x_target) {
    // The URL text and the mark are released; the other pointers are merely cleared, as the target
    // does not own them.
    if (x_target.urlText != nullptr)
        KvValueRelease(x_target.urlText);
    KvTextMarkRelease(x_target.mark);
    x_target = KvChunkTextTarget{nullptr, nullptr, nullptr, 0, 0, KvTextMark{nullptr, 0, 0, 0}};
}

// Folds kinds into classes by range: 3 gives 8 and 12 gives 26. The two lookup kinds stand for
// themselves, and whatever is left becomes 73.
int32_t KvChunkMarkClass(int32_t markKind) {
    if (markKind == 0)
        return 0;
    if (markKind >= 1 && markKind <= 7)
        return 8;
    if (markKind >= 8 && markKind <= 25)
        return 26;
    if (markKind == kKvChunkById || markKind == kKvChunkByExpression)
        return markKind;
    return 73;
}

uint32_t KvChunkUnitFromToken(int32_t code) {
    switch (code) {
    case kKvChunkParagraph:
        return 1;
    case kKvChunkSentence:
        return 2;
    case kKvChunkItem:
        return 3;
    case kKvChunkTrueword:
        return 4;
    case kKvChunkWord:
        return 5;
    case kKvChunkToken:
        return 6;
    case kKvChunkCharacter:
        return 7;
    case kKvChunkCodepoint:
        return 8;
    case kKvChunkCodeunit:
        return 9;
    case kKvChunkByte:
        return 10;
    // Line is 0, and so is a code that is no text unit; a caller that must tell them apart has to
    // check the code first.
    default:
        return 0;
    }
}

// For these functions the source is an object, so isTextChunk does not take them as text unless a
// text unit is present.
bool KvChunkFunctionNamesObject(uint32_t functionCode) {
    switch (functionCode) {
    case 29: case 57: case 58: case 73: case 80: case 138: case 195: case 196:
        return true;
    default:
        return false;
    }
}

// The destination choice is kept in sourceKind, where parse reads it before a real source replaces
// it.
KvChunk::KvChunk(bool destination)
    : url(nullptr), stacks(nullptr), background(nullptr), card(nullptr), groups(nullptr), controls(nullptr),
      elements(nullptr), lines(nullptr), paragraphs(nullptr), sentences(nullptr), items(nullptr), words(nullptr),
      truewords(nullptr), tokens(nullptr), characters(nullptr), codepoints(nullptr), codeunits(nullptr),
      bytes(nullptr), sourceExpression(nullptr), sourceVariable(nullptr), meObject(nullptr),
      sourceKind(destination ? kKvChunkSourceDestination : kKvChunkSourceNone), functionCode(0),
      markedCards(false), textUnitsTaken(false), next(nullptr) {}

// The next chunk and meObject are left alone: the first belongs to the list, the second is
// borrowed from the lexer.
KvChunk::~KvChunk() {
    for (KvChunkObjectPart **slot : {&url, &stacks, &background, &card, &groups, &controls, &elements, &lines,
                               &paragraphs, &sentences, &items, &words, &truewords, &tokens, &characters,
                               &codepoints, &codeunits, &bytes})
        DeleteParts(*slot);
    delete sourceExpression;
    delete sourceVariable;
}

// Gives a reference to the slot, so callers can replace or move the list. An unknown code ends at
// bytes, so the code has to be checked before the call.
KvChunkObjectPart *&KvChunk::textUnitSlot(int32_t code) {
    switch (code) {
    case kKvChunkLine:
        return lines;
    case kKvChunkParagraph:
        return paragraphs;
    case kKvChunkSentence:
        return sentences;
    case kKvChunkItem:
        return items;
    case kKvChunkWord:
        return words;
    case kKvChunkTrueword:
        return truewords;
    case kKvChunkToken:
        return tokens;
    case kKvChunkCharacter:
        return characters;
    case kKvChunkCodepoint:
        return codepoints;
    case kKvChunkCodeunit:
        return codeunits;
    default:
        return bytes;
    }
}

// Bytes are not counted here, so "byte 1 of x" gives false; hasNoTextUnits does look at them.
bool KvChunk::hasTextUnits() const {
    return lines != nullptr || paragraphs != nullptr || sentences != nullptr || items != nullptr ||
           tokens != nullptr || truewords != nullptr || words != nullptr || characters != nullptr ||
           codepoints != nullptr || codeunits != nullptr;
}

bool KvChunk::hasNoTextUnits() const {
    return !hasTextUnits() && bytes == nullptr;
}

// A URL or an element does not count as an object part here, which also affects how parse treats
// the tokens after one.
bool KvChunk::hasNoObjectParts() const {
    return stacks == nullptr && background == nullptr && card == nullptr && groups == nullptr &&
           controls == nullptr;
}

bool KvChunk::isTextChunk() const {
    // A function that gives text is a text chunk even without units.
    if (sourceKind == kKvChunkSourceFunction && !KvChunkFunctionNamesObject(functionCode))
        return true;
    return !hasNoTextUnits();
}

bool KvChunk::isLineChunk() const {
    if (hasNoTextUnits())
        return functionCode == kFunctionClickLine || functionCode == kFunctionFoundLine ||
               functionCode == kFunctionMouseLine || functionCode == kFunctionSelectedLine;
    return lines != nullptr && paragraphs == nullptr && sentences == nullptr && items == nullptr &&
           words == nullptr && truewords == nullptr && tokens == nullptr && characters == nullptr &&
           codepoints == nullptr && codeunits == nullptr && bytes == nullptr;
}

// The chunk is nothing but a variable, so callers may work on the variable directly.
bool KvChunk::isPlainSource() const {
    return sourceKind == kKvChunkSourceVariable && hasNoTextUnits() && sourceExpression == nullptr;
}

// False once takeTextUnits has run on this chunk, even though its slots are filled.
bool KvChunk::isVariableTextChunk() const {
    return sourceKind == kKvChunkSourceVariable && !hasNoTextUnits() && !textUnitsTaken;
}

int32_t KvChunk::getLastChunkType() const {
    const struct {
        KvChunkObjectPart *part;
        int32_t code;
    } order[] = {{bytes, kKvChunkByte},         {codeunits, kKvChunkCodeunit}, {codepoints, kKvChunkCodepoint},
                 {characters, kKvChunkCharacter}, {items, kKvChunkItem},       {truewords, kKvChunkTrueword},
                 {words, kKvChunkWord},           {tokens, kKvChunkToken},     {sentences, kKvChunkSentence},
                 {paragraphs, kKvChunkParagraph}, {lines, kKvChunkLine}};
    for (const auto &entry : order)
        if (entry.part != nullptr)
            return entry.code;
    return 0;
}

// The node stays the chunk's property. If the source expression is itself a reference to a
// variable, that reference is returned in place of the expression.
KvExpressionNode *KvChunk::getSourceNode() {
    if (sourceVariable != nullptr)
        return sourceVariable;
    if (sourceExpression != nullptr) {
        KvVariableReferenceNode *reference = sourceExpression->getVariableReference();
        if (reference != nullptr)
            return reference;
        return sourceExpression;
    }
    return nullptr;
}

KvVariableReferenceNode *KvChunk::getVariableReference() {
    if (sourceVariable != nullptr)
        return sourceVariable;
    if (sourceExpression != nullptr)
        return sourceExpression->getVariableReference();
    return nullptr;
}

bool KvChunk::evalContainer(KvExecutionContext &context, KvVariableTarget &r_target) {
    // With units present the chunk is a part of the variable, and the whole container would be the
    // wrong target.
    if (!isPlainSource() || sourceVariable == nullptr)
        return false;
    return sourceVariable->evalContainer(context, r_target);
}

// Moves the parts instead of copying them: emptying the other slot leaves each list with one
// owner. Passing the chunk itself would delete its own parts.
void KvChunk::takeTextUnits(KvChunk &other) {
    for (int32_t code = kKvChunkLine; code <= kKvChunkByte; code++) {
        KvChunkObjectPart *&mine = textUnitSlot(code);
        KvChunkObjectPart *&theirs = other.textUnitSlot(code);
        DeleteParts(mine);
        mine = theirs;
        theirs = nullptr;
    }
    textUnitsTaken = true;
}

// Stores a new part by its code; false for a code that has no slot.
bool KvChunk::storePart(KvChunkObjectPart *part) {
    // On true the chunk owns the part; on false the caller still does and has to delete it.
    int32_t code = part->objectType;
    KvChunkObjectPart **list = nullptr;
    // A later URL replaces an earlier one, as backgrounds, cards and text units do below. Stacks,
    // groups, elements and controls can repeat and are kept in lists.
    if (code == kKvChunkUrl || code == kKvChunkUrlHeader) {
        DeleteParts(url);
        url = part;
        return true;
    }
    if (code >= 34 && code <= kKvChunkStack)
        list = &stacks;
    else if (code == kKvChunkGroup)
        list = &groups;
    else if (code == kKvChunkElement)
        list = &elements;
    else if (code == kKvChunkControl || code == kKvChunkAudioClip || code == kKvChunkVideoClip ||
             (code >= kKvChunkButton && code <= kKvChunkField))
        list = &controls;
    if (list != nullptr) {
        // Written further right is further out: it goes first.
        part->next = *list;
        *list = part;
        return true;
    }
    if (code == kKvChunkBackground) {
        DeleteParts(background);
        background = part;
        return true;
    }
    if (code == kKvChunkCard) {
        DeleteParts(card);
        card = part;
        return true;
    }
    if (IsTextUnit(code)) {
        KvChunkObjectPart *&slot = textUnitSlot(code);
        DeleteParts(slot);
        slot = part;
        return true;
    }
    return false;
}

// Returns 1 with the lexer after the chunk, or 0 on failure. Parts stored before a failure stay in
// the chunk and go when the caller deletes it.
uint32_t KvChunk::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    bool destination = sourceKind == kKvChunkSourceDestination;
    // "the" written before the chunk (read by the caller) or inside it.
    bool theWritten = afterThe;
    // "the" read by this parse as the previous token, to be put back.
    bool theHere = false;
    // True while the chunk cannot end yet: at the start, after "of", and after a text unit, which
    // needs something to be taken from. An object term clears it.
    bool moreExpected = true;
    // An ordinal comes before its term, as in "last char", so it waits here until the term creates
    // a part.
    int32_t pendingOrdinal = 0;
    // Codes have to fall from left to right, from fine to coarse; 0 means that no term was read
    // yet.
    int32_t lastCode = 0;
    KvChunkObjectPart *lastPart = nullptr;

    auto fail = [&](uint16_t code) -> uint32_t {
        g_parseErrors->addAtToken(code, lexer);
        return 0;
    };
    // Hands the current token back to the caller, along with a "the" just before it, so that the
    // two are read together again.
    auto putBack = [&]() {
        lexer.ungetToken();
        if (theHere)
            lexer.ungetToken();
        theHere = false;
    };
    // The token just read is the first of the value, so it is put back and the expression parser
    // reads it again.
    auto expressionSource = [&]() -> uint32_t {
        putBack();
        KvExpressionNode *expression = nullptr;
        if (lexer.parseExpression(true, false, expression) != 1)
            return fail(kKvParseErrorChunkSourceMissing);
        delete sourceExpression;
        sourceExpression = expression;
        sourceKind = kKvChunkSourceExpression;
        return 1;
    };
    // A token that starts no object part: the chunk ends before it, or it
    // starts the value the chunk is taken from.
    auto valueSource = [&]() -> uint32_t {
        if (!moreExpected) {
            putBack();
            return 1;
        }
        // A value cannot hold an object, so "button 1 of" before a literal is an error, and a
        // literal cannot be written to.
        if (!hasNoObjectParts())
            return fail(kKvParseErrorChunkTermMissing);
        if (destination)
            return fail(kKvParseErrorChunkLiteralDestination);
        return expressionSource();
    };
    auto theFunctionSource = [&](uint32_t code) -> uint32_t {
        KvExpressionNode *function = KvFunctionFactoryCreate(code);
        if (function == nullptr)
            return 0;
        // Set before the parse, since the "the" has already been read and the function's own parse
        // cannot see it in the lexer.
        function->afterThe = true;
        if (function->parse(lexer) != 1) {
            delete function;
            return fail(kKvParseErrorChunkSourceMissing);
        }
        delete sourceExpression;
        sourceExpression = function;
        sourceKind = kKvChunkSourceExpression;
        return 1;
    };
    // Accepts "()" after a function name but does not require it. Other tokens are left for the
    // caller, while a parenthesis with something in it is an error.
    auto emptyArguments = [&]() -> uint32_t {
        KvScriptLexer saved(lexer);
        uint32_t type = 0;
        if (lexer.nextToken(type) != kKvLexerToken || type != kKvCharClassLeftParen) {
            lexer.restoreState(saved);
            return 1;
        }
        if (lexer.nextToken(type) != kKvLexerToken || type != kKvCharClassRightParen)
            return fail(kKvParseErrorChunkSourceMissing);
        return 1;
    };

    uint32_t type = 0;
    if (lexer.nextToken(type) != kKvLexerToken)
        return fail(kKvParseErrorChunkTermMissing);
    for (bool atStart = true;; atStart = false) {
        bool wasThe = false;
        // Looked up again in each round, because the lookup works on the lexer's current token.
        const KvKeywordRow *row = FactorRow(lexer);
        bool isWord = type == kKvCharClassWord;
        uint32_t kind = row != nullptr ? row->kind : kKvKeywordKindNone;

        if (row == nullptr || kind == kKvKeywordKindProperty) {
            // A literal or a symbol that is no keyword.
            if (!isWord && row == nullptr)
                return valueSource();
            // The chunk was complete, so this word belongs to the statement around it.
            if (!moreExpected) {
                putBack();
                return 1;
            }
            // For a destination a plain name has to be a variable that can be written to;
            // elsewhere it goes through the expression parser.
            if (destination && hasNoObjectParts()) {
                // "the x" names a property or function, but the "the" of
                // "the last char of x" belongs to the chunk. A property
                // word without "the" ("put 9 into label") is a variable.
                bool theBeforeName = theHere || (atStart && afterThe);
                if (theBeforeName)
                    return fail(kKvParseErrorChunkNotVariable);
                KvNameRef name = lexer.getTokenName();
                KvVariableReferenceNode *reference = nullptr;
                // An unknown name becomes a new local variable, unless variables must be declared
                // or the name is a constant.
                if (!KvScriptFindVariable(lexer, name, reference)) {
                    uint32_t constant = 0;
                    if (g_explicitVariables || lexer.findConstant(constant) == kKvLexerToken ||
                        !KvScriptDeclareLocal(lexer, name, kKvEmptyString, reference) || reference == nullptr)
                        return fail(kKvParseErrorChunkNotVariable);
                }
                if (reference->parse(lexer) != 1) {
                    // The reference does not belong to the chunk yet, so a failed parse has to
                    // free it here.
                    delete reference;
                    return 0;
                }
                delete sourceVariable;
                sourceVariable = reference;
                sourceKind = kKvChunkSourceVariable;
                return 1;
            }
            return expressionSource();
        }

        switch (kind) {
        case kKvKeywordKindThe:
            // In "char 1 of the name", the "the" starts the value, so the expression parser needs
            // to get it back.
            if (!destination && hasTextUnits() && hasNoObjectParts())
                return expressionSource();
            theWritten = true;
            wasThe = true;
            break;
        case kKvKeywordKindChunk: {
            int32_t code = int32_t(row->code);
            if (code == kKvChunkThis) {
                // The lexer moves on just when "me" follows "this"; otherwise "this" goes through
                // the checks below.
                const KvKeywordRow *following = PeekFactorRow(lexer);
                if (following != nullptr && following->kind == kKvKeywordKindFunction &&
                    following->code == kFunctionMe) {
                    lexer.nextToken(type);
                    sourceKind = kKvChunkSourceThisMe;
                    meObject = lexer.getObject();
                    return 1;
                }
            }
            if (code >= kKvChunkRecent && code <= kKvChunkAny) {
                pendingOrdinal = code;
                break;
            }
            if (code <= 7 || code == kKvChunkById || code == kKvChunkByExpression)
                return fail(kKvParseErrorChunkBadTerm);
            bool repeatable = code == kKvChunkStack || code == kKvChunkGroup || code == kKvChunkControl ||
                              code == kKvChunkElement;
            if (lastCode != 0 && (code > lastCode || (code == lastCode && !repeatable)))
                return fail(kKvParseErrorChunkOrder);
            KvChunkObjectPart *part = new (std::nothrow) KvChunkObjectPart();
            if (part == nullptr)
                return 0;
            part->objectType = code;
            // In "card button 1" the card is no part of its own: it qualifies the button, so the
            // two words make one part with the button's type.
            if (code == kKvChunkBackground || code == kKvChunkCard) {
                const KvKeywordRow *following = PeekFactorRow(lexer);
                if (following != nullptr && following->kind == kKvKeywordKindChunk &&
                    IsControlTerm(int32_t(following->code))) {
                    lexer.nextToken(type);
                    part->qualifyingType = code;
                    part->objectType = int32_t(following->code);
                }
            }
            if (pendingOrdinal != 0) {
                part->entryKind = pendingOrdinal;
                pendingOrdinal = 0;
            } else {
                // A property keyword before the index, as in "button id 5", is consumed and makes
                // it a lookup by id.
                const KvKeywordRow *following = PeekFactorRow(lexer);
                part->entryKind = kKvChunkByExpression;
                if (following != nullptr && following->kind == kKvKeywordKindProperty) {
                    lexer.nextToken(type);
                    part->entryKind = kKvChunkById;
                }
                bool single = part->objectType <= kKvChunkField;
                if (lexer.parseExpression(single, false, part->first) != 1) {
                    KvChunkObjectPartListDelete(part);
                    return fail(kKvParseErrorChunkPartExpression);
                }
            }
            // Takes the part's final type, so after "card button 1" the order check goes on from
            // the button and a card can still follow.
            lastCode = part->objectType;
            // These terms have no slot: the part is logged and dropped, and the parse continues.
            // Clearing lastPart keeps a later "to" from touching the deleted part.
            if (code == kKvChunkAlias || code == kKvChunkDocument) {
                fprintf(stderr, "KvChunk: ERROR bad chunk type %d\n", code);
                delete part;
                lastPart = nullptr;
            } else if (!storePart(part)) {
                delete part;
                return fail(kKvParseErrorChunkBadTerm);
            } else {
                lastPart = part;
            }
            // An object can stand alone, so the chunk may end here. A text unit leaves
            // moreExpected set.
            if (code <= kKvChunkField)
                moreExpected = false;
            break;
        }
        case kKvKeywordKindFunction: {
            uint32_t code = row->code;
            functionCode = code;
            if (IsChunkOrObjectFunction(code)) {
                // A value chunk with text units reads the function as an expression instead;
                // otherwise the function is the source itself.
                if (destination || !hasTextUnits()) {
                    sourceKind = kKvChunkSourceFunction;
                    return emptyArguments();
                }
                return expressionSource();
            }
            uint8_t objectKind = ObjectFunctionSourceKind(code);
            if (objectKind != 0) {
                sourceKind = objectKind;
                if (objectKind == kKvChunkSourceMe)
                    meObject = lexer.getObject();
                return emptyArguments();
            }
            if (code == kFunctionOwner) {
                sourceKind = kKvChunkSourceOwner;
                // Without "the", owner has to be followed by "of". Moving to the next token first
                // makes the error point at the token that is wrong.
                if (!theWritten) {
                    const KvKeywordRow *following = PeekFactorRow(lexer);
                    if (following == nullptr || following->kind != kKvKeywordKindOf) {
                        lexer.nextToken(type);
                        return fail(kKvParseErrorChunkOwnerOf);
                    }
                }
                const KvKeywordRow *following = PeekFactorRow(lexer);
                if (following != nullptr && following->kind == kKvKeywordKindOf)
                    lexer.nextToken(type);
                // What follows is a complete chunk, parsed by a second KvChunk. It is stored as
                // the source expression, so the destructor frees it.
                KvChunk *inner = new (std::nothrow) KvChunk(false);
                if (inner == nullptr)
                    return 0;
                if (inner->parse(lexer) != 1) {
                    delete inner;
                    return fail(kKvParseErrorChunkBadOwner);
                }
                delete sourceExpression;
                sourceExpression = inner;
                return 1;
            }
            // This function says nothing about the chunk itself, so its code must not remain for
            // isTextChunk or isLineChunk to read.
            functionCode = 0;
            if (!moreExpected) {
                putBack();
                return 1;
            }
            if (destination)
                return 0;
            // The caller read "the" before this chunk: it is the function's
            // own, as in "the number of lines of the constantNames".
            if (atStart && afterThe)
                return theFunctionSource(code);
            return expressionSource();
        }
        case kKvKeywordKindPreposition:
            // After "of" or a bare text unit a source is due, so a preposition is an error; after
            // a complete chunk it belongs to the statement.
            if (moreExpected)
                return fail(kKvParseErrorChunkPreposition);
            putBack();
            return 1;
        case kKvKeywordKindOf:
            // Even a complete chunk has to go on after "of".
            moreExpected = true;
            break;
        case kKvKeywordKindIn:
            // After a text unit "in" works like "of"; after an object it belongs to the caller.
            if (!moreExpected) {
                putBack();
                return 1;
            }
            break;
        case kKvKeywordKindTo:
            // In "char 2 to 5 of x" the "to" adds the second index to the part just read. After an
            // object it ends the chunk, as in a statement that sets something to a value.
            if (lastPart != nullptr && IsTextUnit(lastPart->objectType)) {
                // An ordinal has no start index to build on, and a part that already is a range
                // cannot get another end.
                if (lastPart->entryKind != kKvChunkByExpression)
                    return fail(kKvParseErrorChunkRangeAfterOrdinal);
                lastPart->entryKind = kKvChunkRange;
                if (lexer.parseExpression(false, false, lastPart->second) != 1)
                    return fail(kKvParseErrorChunkRangeEnd);
                break;
            }
            putBack();
            return 1;
        case kKvKeywordKindPluralChunk:
            if (row->code != uint32_t(kKvChunkMarked))
                return fail(kKvParseErrorChunkTermMissing);
            markedCards = true;
            break;
        default:
            return valueSource();
        }
        // Holds for the next token alone, so that putBack returns a "the" just when it stood
        // directly before the current token.
        theHere = wasThe;
        KvLexerResult result = lexer.nextToken(type);
        if (result != kKvLexerToken) {
            // Running out of tokens is a normal end unless the chunk still needs a term or a
            // source.
            if (result == kKvLexerError || moreExpected)
                return fail(kKvParseErrorChunkTermMissing);
            return 1;
        }
    }
}

bool KvParseChunkList(KvScriptLexer &lexer, bool destination, KvChunk *&r_first) {
    enum : uint16_t { kErrorChunk = 391, kErrorAfterChunk = 398 };
    r_first = nullptr;
    // Appending through the tail keeps the chunks in written order without a special case for the
    // first.
    KvChunk **tail = &r_first;
    uint32_t type = 0;
    {
        // A list that ends before it starts is no error: r_first stays null and the ending token
        // is left in the lexer.
        KvScriptLexer saved(lexer);
        if (lexer.nextToken(type) != kKvLexerToken)
            return true;
        const KvKeywordRow *row = FactorRow(lexer);
        bool ends = row != nullptr && (row->kind == kKvKeywordKindTo || lexer.tokenIs("else"));
        lexer.restoreState(saved);
        if (ends || lexer.tokenIs("else"))
            return true;
    }
    for (;;) {
        KvChunk *chunk = new (std::nothrow) KvChunk(destination);
        if (chunk == nullptr)
            return false;
        if (chunk->parse(lexer) != 1) {
            // The failed chunk was not linked yet and is deleted here; chunks read before it stay
            // in r_first for the caller to delete.
            delete chunk;
            g_parseErrors->addAtToken(kErrorChunk, lexer);
            return false;
        }
        *tail = chunk;
        tail = &chunk->next;
        KvScriptLexer beforeNext(lexer);
        if (lexer.nextToken(type) != kKvLexerToken)
            return true;
        if (lexer.tokenIs("and")) {
            KvScriptLexer afterAnd(lexer);
            // "and" promises another chunk, so a list that stops after it is an error. The token
            // read for this check is put back for that chunk's parse.
            if (lexer.nextToken(type) != kKvLexerToken) {
                g_parseErrors->addAtToken(kErrorChunk, lexer);
                return false;
            }
            lexer.restoreState(afterAnd);
            continue;
        }
        const KvKeywordRow *row = FactorRow(lexer);
        if (lexer.tokenIs("else") || (row != nullptr && row->kind == kKvKeywordKindTo)) {
            // The lexer returns to before "to" or "else", so the statement's own parser can read
            // the word.
            lexer.restoreState(beforeNext);
            return true;
        }
        g_parseErrors->addAtToken(kErrorAfterChunk, lexer);
        return false;
    }
}

void KvChunkListDelete(KvChunk *&x_first) {
    while (x_first != nullptr) {
        // Read before the delete, because the destructor does not follow the link and the pointer
        // is gone afterwards.
        KvChunk *next = x_first->next;
        delete x_first;
        x_first = next;
    }
}

KvExpressionNode *KvChunkNodeCreate(bool afterThe) {
    KvChunk *chunk = new (std::nothrow) KvChunk(false);
    // Has to be set before parse runs, which reads it to decide whom an already read "the" belongs
    // to. The result is null when memory runs out, and otherwise the caller owns it.
    if (chunk != nullptr)
        chunk->afterThe = afterThe;
    return chunk;
}
