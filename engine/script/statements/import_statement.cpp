// import: parsing the forms and handing them to the import operations.
#include "engine/script/statements/import_statement.h"

#include <new>

#include "engine/objects/model/object.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/statements/image_transfer_parsing.h"
#include "engine/script/exec/interface_import.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/statements/stream_statements.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"

namespace {

// Numbers of the keyword tables passed to KvStreamNextInTable: one for the word after "import",
// one for the source kind after "from".
enum : uint32_t {
    kTableFormats = 7,
    kTableStreamKinds = 18,
};

// The format codes are those the format table gives for its words. kKindWidget is assigned by the
// parser itself, and exec tells the forms apart by these values.
enum : uint32_t {
    kFormatAudioClip = 1,
    kFormatEps = 3,
    kFormatSnapshot = 8,
    kFormatStack = 9,
    kFormatVideoClip = 10,
    kKindWidget = 28,
};

// Parse errors, added at the current token. Several clauses of a snapshot share kParseOperand.
enum : uint16_t {
    kParseContainer = 65,
    kParseOperand = 191,
    kParseMaskPath = 192,
    kParseKind = 193,
    kParseSource = 194,
    kParseFrom = 195,
    kParseMaskFormat = 196,
    kParseNothing = 197,
    kParseArray = 565,
};

// Execution errors. kExecSnapshot is also the code passed when a path, a mask, a window or a
// display cannot be evaluated.
enum : uint16_t {
    kExecNotAContainer = 131,
    kExecSnapshot = 261,
    kExecSize = 812,
    kExecArray = 872,
};

// "in" or a preposition before the container.
bool SkipContainerWord(KvScriptLexer &lexer) {
    // A quoted literal never counts, so a string that spells such a word is put back like any
    // other token.
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken)
        return false;
    const KvKeywordRow *row = nullptr;
    if (!lexer.isQuotedLiteral() && lexer.lookupKeyword(kKvKeywordTableFactors, row) == kKvLexerToken &&
        (row->kind == kKvKeywordKindIn || row->kind == kKvKeywordKindPreposition))
        return true;
    lexer.ungetToken();
    return false;
}

// Looks ahead without consuming a token: the line's end, or an "at" that starts the size clause,
// ends the area.
bool AtSnapshotEnd(KvScriptLexer &lexer) {
    if (KvLexerAtLineEnd(lexer))
        return true;
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken)
        return true;
    bool end = lexer.tokenIs("at");
    lexer.ungetToken();
    return end;
}

// Null gives false, so callers need no check of their own after a failed resolve.
bool IsGroupOrCard(KvObject *object) {
    return object != nullptr &&
           (object->getType() == kKvObjectTypeGroup || object->getType() == kKvObjectTypeCard);
}

} // namespace

// The node owns its parts. A parse that fails halfway leaves what it has read in these fields, and
// it is freed here.
KvImportStatement::~KvImportStatement() {
    delete pathOrRectangle;
    delete maskOrWindow;
    delete display;
    delete container;
    delete size;
}

uint32_t KvImportStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (KvLexerAtLineEnd(lexer)) {
        g_parseErrors->addAtToken(kParseNothing, lexer);
        return 0;
    }
    // "widget" is tried before the format table, and its kind is set by hand.
    if (KvLexerSkipWord(lexer, "widget")) {
        kind = kKindWidget;
    } else if (!KvStreamNextInTable(lexer, kTableFormats, kind)) {
        g_parseErrors->addAtToken(kParseKind, lexer);
        return 0;
    }
    // Snapshots have their own grammar; the other kinds share "from", a source and an optional
    // container.
    if (kind == kFormatSnapshot)
        return parseSnapshot(lexer) ? 1 : 0;
    return parseSource(lexer) ? 1 : 0;
}

bool KvImportStatement::parseSource(KvScriptLexer &lexer) {
    if (!KvLexerSkipWord(lexer, "from")) {
        g_parseErrors->addAtToken(kParseFrom, lexer);
        return false;
    }
    // Only the presence of a stream kind word matters; its code is not kept.
    uint32_t streamKind = 0;
    // Either source fills pathOrRectangle. An array takes no mask clause, while a file may be
    // followed by "with", a format and the mask's path.
    if (KvLexerSkipWord(lexer, "array")) {
        if (lexer.parseExpression(false, true, pathOrRectangle) != 1) {
            g_parseErrors->addAtToken(kParseArray, lexer);
            return false;
        }
    } else if (KvStreamNextInTable(lexer, kTableStreamKinds, streamKind)) {
        if (!KvTransferParseFileAndMask(lexer, pathOrRectangle, maskOrWindow, kParseOperand, kParseMaskFormat,
                                        kParseMaskPath))
            return false;
    } else {
        g_parseErrors->addAtToken(kParseSource, lexer);
        return false;
    }
    // The container is optional, and the field stays null without it. Once the word is consumed, a
    // chunk must follow.
    if (SkipContainerWord(lexer)) {
        // Stored in the field before it is parsed, so a chunk that fails to parse is freed with
        // the statement.
        container = new (std::nothrow) KvChunk(false);
        if (container == nullptr || container->parse(lexer) != 1) {
            g_parseErrors->addAtToken(kParseContainer, lexer);
            return false;
        }
    }
    return true;
}

bool KvImportStatement::parseSnapshot(KvScriptLexer &lexer) {
    // Without "from" there is no area, and the snapshot is of the screen; a size may still follow.
    if (KvLexerSkipWord(lexer, "from")) {
        bool hasWindow = false;
        if (!KvTransferParseSnapshotArea(lexer, pathOrRectangle, maskOrWindow, display, kParseOperand, kParseOperand,
                                         hasWindow))
            return false;
        // With no window, an object must follow unless a rectangle ends the area. "from rect r at
        // size p" is a part of the screen, "from rect r of image 1" reads the image, and a bare
        // "from" is an error.
        if (!hasWindow && (pathOrRectangle == nullptr || !AtSnapshotEnd(lexer))) {
            if (!KvStreamParseChunk(lexer, container)) {
                g_parseErrors->addAtToken(kParseOperand, lexer);
                return false;
            }
            if (!KvTransferParseEffects(lexer, flags, kParseOperand))
                return false;
        }
    }
    return KvTransferParseAtSize(lexer, size, kParseOperand);
}

// Succeeds with a null result when no container was written. One that was written must resolve to
// a group or a card, else the error is thrown and the import must not go on.
bool KvImportStatement::resolveContainer(KvExecutionContext &context, KvObject *&r_container) {
    r_container = nullptr;
    if (container == nullptr)
        return true;
    uint32_t partId = 0;
    container->resolveToObjectQuietly(context, r_container, partId);
    if (!IsGroupOrCard(r_container)) {
        context.throwError(kExecNotAContainer);
        return false;
    }
    return true;
}

void KvImportStatement::execSnapshot(KvExecutionContext &context) {
    KvRectangle rectValue{};
    // The pointers start out null for a clause that was not written and otherwise point at the
    // local value, so that an absent rectangle differs from an empty one.
    KvRectangle *rect = pathOrRectangle != nullptr ? &rectValue : nullptr;
    KvPoint sizeValue{};
    KvPoint *sizePoint = size != nullptr ? &sizeValue : nullptr;
    if (!context.evaluateOptionalNodeAsRectangle(pathOrRectangle, kExecSnapshot, rect) ||
        !context.evaluateOptionalNodeAsPoint(size, kExecSize, sizePoint))
        return;
    // For a snapshot this field holds the object to draw, so any object will do and
    // resolveContainer is not used. The parser sets an object or a window, not both; with neither,
    // the screen is taken.
    if (container != nullptr) {
        KvObject *object = nullptr;
        uint32_t partId = 0;
        container->resolveToObjectQuietly(context, object, partId);
        if (object == nullptr) {
            context.throwError(kExecSnapshot);
            return;
        }
        KvInterfaceExecImportSnapshotOfObject(context, rect, object, (flags & 1) != 0, sizePoint);
        return;
    }
    if (maskOrWindow != nullptr) {
        KvAutoString windowText, displayText;
        if (!context.evaluateNodeAsString(maskOrWindow, kExecSnapshot, windowText.OutRef()) ||
            !context.evaluateOptionalNodeAsNullableString(display, kExecSnapshot, displayText.OutRef()))
            return;
        KvInterfaceExecImportSnapshotOfWindow(context, rect, windowText, displayText, sizePoint);
        return;
    }
    KvInterfaceExecImportSnapshotOfScreen(context, rect, sizePoint);
}

// Sorts by kind: snapshots and widgets first, as their pathOrRectangle is no path, then the
// formats that need a path alone, and last the images.
void KvImportStatement::exec(KvExecutionContext &context) {
    context.line = line;
    context.column = column;
    if (kind == kFormatSnapshot) {
        execSnapshot(context);
        return;
    }
    if (kind == kKindWidget) {
        KvAutoArray array;
        KvObject *target = nullptr;
        if (!context.evaluateNodeAsArray(pathOrRectangle, kExecArray, array.OutRef()) ||
            !resolveContainer(context, target))
            return;
        KvInterfaceExecImportWidgetFromArray(context, array, target);
        return;
    }
    KvAutoString path;
    if (!context.evaluateOptionalNodeAsNullableString(pathOrRectangle, kExecSnapshot, path.OutRef()))
        return;
    // These four kinds take only the path; a mask or container that was parsed is not evaluated
    // for them.
    switch (kind) {
    case kFormatAudioClip:
        KvInterfaceExecImportAudioClip(context, path);
        return;
    case kFormatVideoClip:
        KvInterfaceExecImportVideoClip(context, path);
        return;
    case kFormatEps:
        KvInterfaceExecImportEps(context, path);
        return;
    case kFormatStack:
        KvInterfaceExecImportHyperCardStack(context, path);
        return;
    // Every remaining format is imported as an image, the one kind here that uses both the mask
    // and the container.
    default:
        break;
    }
    KvAutoString mask;
    KvObject *target = nullptr;
    // The mask is evaluated before the container is resolved, and nothing is imported if either
    // fails.
    if (!context.evaluateOptionalNodeAsNullableString(maskOrWindow, kExecSnapshot, mask.OutRef()) ||
        !resolveContainer(context, target))
        return;
    KvInterfaceExecImportImage(context, path, mask, target);
}

// Gives null both for another code and when the allocation fails.
KvStatementNode *KvImportStatementCreate(uint32_t code) {
    return code == kKvStatementCodeImport ? new (std::nothrow) KvImportStatement() : nullptr;
}
