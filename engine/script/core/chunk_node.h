// The chunk expression node: a reference to a range of text inside a
// container (word 2 of line 3 of x) or to an object (button 2 of card 3),
// parsed from the token stream. Statements use it in container mode: they
// read it with eval, store with set / setTaggedValue, delete text with
// deleteText, and resolve it to an object with resolveToObject or
// getObject; the property node reads and writes properties through
// getProperty / setProperty.
#pragma once

#include <cstdint>

#include "engine/script/core/chunk_object_part.h"
#include "engine/script/core/syntax_nodes.h"
#include "engine/script/core/tagged_value.h"
#include "foundation/kv_base.h"

class KvExecutionContext;
class KvObject;
class KvScriptLexer;
class KvVariableReferenceNode;

// Chunk term codes (the factor table's chunk class).
enum : int32_t {
    kKvChunkRecent = 9,
    kKvChunkThis = 10,
    kKvChunkFirst = 11,
    kKvChunkTenth = 20,
    kKvChunkLast = 21,
    kKvChunkNext = 22,
    kKvChunkPrevious = 23,
    kKvChunkMiddle = 24,
    kKvChunkAny = 25,
    kKvChunkById = 27,
    kKvChunkByExpression = 28,
    kKvChunkRange = 29,
    kKvChunkUrl = 30,
    kKvChunkUrlHeader = 31,
    kKvChunkAlias = 32,
    kKvChunkDocument = 33,
    kKvChunkStack = 41,
    kKvChunkAudioClip = 43,
    kKvChunkVideoClip = 44,
    kKvChunkBackground = 45,
    kKvChunkCard = 46,
    kKvChunkMarked = 47,
    kKvChunkGroup = 48,
    kKvChunkControl = 49,
    kKvChunkButton = 50,
    kKvChunkMenu = 51,
    kKvChunkField = 60,
    kKvChunkLine = 61,
    kKvChunkParagraph = 62,
    kKvChunkSentence = 63,
    kKvChunkItem = 64,
    kKvChunkWord = 65,
    kKvChunkTrueword = 66,
    kKvChunkToken = 67,
    kKvChunkCharacter = 68,
    kKvChunkCodepoint = 69,
    kKvChunkCodeunit = 70,
    kKvChunkByte = 71,
    kKvChunkElement = 72,
};

// Where a chunk's container comes from.
enum : uint8_t {
    kKvChunkSourceNone = 0,
    kKvChunkSourceDestination = 1,
    kKvChunkSourceVariable = 2,
    kKvChunkSourceExpression = 3,
    kKvChunkSourceMe = 4,
    kKvChunkSourceMenuObject = 5,
    kKvChunkSourceTarget = 6,
    kKvChunkSourceTemplateFirst = 7,
    kKvChunkSourceTemplateLast = 18,
    kKvChunkSourceSelectedObject = 20,
    kKvChunkSourceTopStack = 22,
    kKvChunkSourceClickStack = 23,
    kKvChunkSourceMouseStack = 24,
    kKvChunkSourceFunction = 25,
    kKvChunkSourceOwner = 26,
    kKvChunkSourceThisMe = 27,
};

// Prepositions of set: the keyword codes of "into", "before" and "after".
enum : uint32_t {
    kKvChunkPutAfter = 1,
    kKvChunkPutBefore = 4,
    kKvChunkPutInto = 7,
};

// Parse errors of chunks.
enum : uint16_t {
    kKvParseErrorChunkBadTerm = 34,
    kKvParseErrorChunkLiteralDestination = 35,
    kKvParseErrorChunkSourceMissing = 36,
    kKvParseErrorChunkOrder = 37,
    kKvParseErrorChunkPreposition = 38,
    kKvParseErrorChunkRangeAfterOrdinal = 39,
    kKvParseErrorChunkTermMissing = 41,
    kKvParseErrorChunkRangeEnd = 42,
    kKvParseErrorChunkPartExpression = 43,
    kKvParseErrorChunkNotVariable = 44,
    kKvParseErrorChunkBadOwner = 290,
    kKvParseErrorChunkOwnerOf = 297,
};

// Execution errors of chunks.
enum : uint16_t {
    kKvChunkErrorBackground = 62,
    kKvChunkErrorCard = 63,
    kKvChunkErrorTextProperty = 65,
    kKvChunkErrorCountSource = 66,
    kKvChunkErrorControl = 69,
    kKvChunkErrorEndIndex = 70,
    kKvChunkErrorStartIndex = 71,
    kKvChunkErrorStack = 72,
    kKvChunkErrorNoObject = 77,
    kKvChunkErrorVariable = 79,
    kKvChunkErrorSource = 81,
    kKvChunkErrorMark = 83,
    kKvChunkErrorPutNotString = 85,
    kKvChunkErrorGroupNotFound = 87,
    kKvChunkErrorCardNotFound = 88,
    kKvChunkErrorControlNotFound = 89,
    kKvChunkErrorObjectRequired = 90,
    kKvChunkErrorStackNotFound = 91,
    kKvChunkErrorNoFunctionObject = 92,
    kKvChunkErrorNoText = 94,
    kKvChunkErrorBadDestination = 97,
    kKvChunkErrorBinaryPut = 766,
    kKvChunkErrorOrdinal = 810,
};


// A text or data value being narrowed to a range of code units (bytes for
// data): [start, finish), and the code units inserted by padding.
struct KvTextMark {
    KvValueRef text; // owned
    uint32_t start;
    uint32_t finish;
    int32_t padding;
};

// Releases the mark's text and empties it.
void KvTextMarkRelease(KvTextMark &x_mark);

// An object a chunk names and the id of the card it is addressed through
// (0: the stack's current card).
struct KvChunkObject {
    KvObject *object;
    uint32_t partId;
};

// A text range of an object, a variable or a URL's contents.
struct KvChunkTextTarget {
    KvObject *object;
    KvVariableReferenceNode *variable; // borrowed from the chunk
    KvStringRef urlText;               // owned
    uint32_t partId;
    int32_t chunkType;
    KvTextMark mark;
};

void KvChunkTextTargetRelease(KvChunkTextTarget &x_target);

class KvChunk : public KvExpressionNode {
public:
    explicit KvChunk(bool destination);
    ~KvChunk() override;

    // 1 on success; errors go to the parse error list.
    uint32_t parse(KvScriptLexer &lexer) override;
    // The chunk as an expression.
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;
    // A plain variable source gives its target.
    bool evalContainer(KvExecutionContext &context, KvVariableTarget &r_target) override;
    KvVariableReferenceNode *getVariableReference() override;
    // The variable node, else the source expression's own source node.
    KvExpressionNode *getSourceNode();

    bool hasTextUnits() const;
    bool hasNoTextUnits() const;
    bool hasNoObjectParts() const;
    bool hasUrl() const { return url != nullptr; }
    bool isTextChunk() const;
    bool isLineChunk() const;
    bool isPlainSource() const;
    bool isVariableTextChunk() const;
    int32_t getLastChunkType() const;

    // Objects. Failures are recorded on the context (status 0).
    bool resolveObjectCore(KvExecutionContext &context, KvChunkObject &r_object, bool evaluateSource);
    bool resolveToObject(KvExecutionContext &context, KvObject *&r_object, uint32_t &r_partId);
    bool resolveToObjectRecord(KvExecutionContext &context, KvChunkObject &r_object);
    // Status is back to normal afterwards; an absent object gives null.
    void resolveToObjectQuietly(KvExecutionContext &context, KvObject *&r_object, uint32_t &r_partId);
    // The object of a chunk that names one: 90 for text, 77 for none.
    bool getObject(KvExecutionContext &context, KvObject *&r_object, uint32_t &r_partId);

    // Text ranges; pad adds missing lines and items, includeDelimiter takes
    // the delimiter after the range too (delete).
    bool resolveObjectTextRange(KvExecutionContext &context, bool pad, bool includeDelimiter,
                                KvChunkTextTarget &r_target);
    // The same for an object already resolved.
    bool markObjectTextRange(KvExecutionContext &context, const KvChunkObject &found, bool pad,
                             bool includeDelimiter, KvChunkTextTarget &r_target);
    bool resolveVariableTextRange(KvExecutionContext &context, bool pad, bool includeDelimiter,
                                  KvChunkTextTarget &r_target);
    bool resolveUrlTextRange(KvExecutionContext &context, bool pad, bool includeDelimiter,
                             KvChunkTextTarget &r_target);
    // The element keys, outermost first, as a proper list.
    bool evaluateElementPath(KvExecutionContext &context, KvProperListRef &r_path);
    void takeTextUnits(KvChunk &other);

    // Puts a value into (7), before (4) or after (1) the chunk.
    bool set(KvExecutionContext &context, uint32_t preposition, KvValueRef value, bool binary = false);
    bool setTaggedValue(KvExecutionContext &context, uint32_t preposition, const KvTaggedValue &value,
                        bool binary = false);
    // Removes the chunk's text from its variable with its delimiter.
    bool deleteText(KvExecutionContext &context);

    // The number of units (codes 61-72) or objects (up to 60) of a term.
    // part (45 background, 46 card, 0 both) limits a count of controls to
    // one layer.
    bool countElements(KvExecutionContext &context, int32_t term, uint32_t part, uint32_t &r_count);

    // Properties of the object or text range; false leaves the status for
    // the caller (an error is recorded at the chunk's position).
    bool getProperty(KvExecutionContext &context, uint32_t propertyId, KvNameRef key, bool effective,
                     KvTaggedValue &r_value);
    bool setProperty(KvExecutionContext &context, uint32_t propertyId, KvNameRef key, bool effective,
                     const KvTaggedValue &value);
    bool getCustomProperty(KvExecutionContext &context, KvNameRef setName, KvNameRef key, KvTaggedValue &r_value);
    bool setCustomProperty(KvExecutionContext &context, KvNameRef setName, KvNameRef key,
                           const KvTaggedValue &value);

    // The text of a mark over the value (a string or data), applying every
    // text unit of the chunk in order; bytes convert the text to data.
    bool markText(KvExecutionContext &context, KvTextMark &x_mark);
    // The same for a target to change or address.
    bool markTargetText(KvExecutionContext &context, KvTextMark &x_mark, bool pad, bool includeDelimiter);

    KvChunkObjectPart *url;
    KvChunkObjectPart *stacks;
    KvChunkObjectPart *background;
    KvChunkObjectPart *card;
    KvChunkObjectPart *groups;
    KvChunkObjectPart *controls;
    KvChunkObjectPart *elements;
    KvChunkObjectPart *lines;
    KvChunkObjectPart *paragraphs;
    KvChunkObjectPart *sentences;
    KvChunkObjectPart *items;
    KvChunkObjectPart *words;
    KvChunkObjectPart *truewords;
    KvChunkObjectPart *tokens;
    KvChunkObjectPart *characters;
    KvChunkObjectPart *codepoints;
    KvChunkObjectPart *codeunits;
    KvChunkObjectPart *bytes;
    KvExpressionNode *sourceExpression;
    KvVariableReferenceNode *sourceVariable;
    KvObject *meObject;
    uint8_t sourceKind;
    uint32_t functionCode;
    bool markedCards;
    bool textUnitsTaken;
    // The next chunk of a chunk list.
    KvChunk *next;

private:
    bool accessProperty(KvExecutionContext &context, uint32_t propertyId, KvNameRef key, bool effective,
                        bool isSet, KvTaggedValue &x_value);
    // A field or button range's chunk-mode row, with the range in its target.
    bool accessRangeProperty(KvExecutionContext &context, const KvChunkTextTarget &target, uint32_t propertyId,
                             KvNameRef key, bool effective, bool isSet, KvTaggedValue &x_value);
    bool accessCustomProperty(KvExecutionContext &context, KvNameRef setName, KvNameRef key, bool isSet,
                              KvTaggedValue &x_value);
    bool fetchContainerValue(KvExecutionContext &context, KvTaggedValue &r_value);
    KvChunkObjectPart *&textUnitSlot(int32_t code);
    bool storePart(KvChunkObjectPart *part);
};

// A chunk term class: 0 stays 0, 1-7 give 8, 8-25 give 26 (ordinal), 27 and
// 28 stay, anything else gives 73 (a range).
int32_t KvChunkMarkClass(int32_t markKind);
// The foundation's text chunk unit of a text-unit code (line for others).
uint32_t KvChunkUnitFromToken(int32_t code);

// The chunk-naming function source kinds that name an object, not text.
bool KvChunkFunctionNamesObject(uint32_t functionCode);

// Chunks joined by "and", ending at "to", "else" or the line end; every
// chunk parsed as a destination when asked. The list is chained through
// next and owned by the caller (KvChunkListDelete).
bool KvParseChunkList(KvScriptLexer &lexer, bool destination, KvChunk *&r_first);
void KvChunkListDelete(KvChunk *&x_first);

// Installed at script start-up: makes chunk nodes for the expression parser.
KvExpressionNode *KvChunkNodeCreate(bool afterThe);
