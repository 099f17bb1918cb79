// export: parsing the forms and handing them to the export operations.
#include "engine/script/statements/export_statement.h"

#include <new>

#include "engine/core/colour_names.h"
#include "engine/media/image_palette.h"
#include "engine/objects/model/object.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/statements/image_transfer_parsing.h"
#include "engine/script/statements/import_statement.h"
#include "engine/script/exec/interface_export.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/statements/statement_families.h"
#include "engine/script/statements/stream_statements.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_memory.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_proper_list.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_split.h"

namespace {

// Keyword tables for KvStreamNextInTable. The format table is read in three places: for the word
// right after "export", for the word after "as", and for the byte order after "raw".
enum : uint32_t {
    kTableFormats = 7,
    kTableStreamKinds = 18,
};

// The codes from kFormatArgb to kFormatBgra are tested as one range, 18 to 21, in parseFormat and
// parsePalette, so the byte orders must stay contiguous. kFormatRawPalette is set by parsePalette
// when a raw format is given a custom palette.
enum : uint32_t {
    kFormatRaw = 17,
    kFormatArgb = 18,
    kFormatBgra = 21,
    kFormatGif = 4,
    kFormatPng = 7,
    kFormatRawPalette = 26,
};

// Codes reported through g_parseErrors at the current token while parsing.
enum : uint16_t {
    kParseExportPath = 102,
    kParseExportMaskPath = 103,
    kParseExportSource = 104,
    kParseExportDestination = 105,
    kParseExportMaskFormat = 106,
    kParseExportTo = 107,
    kParseExportNothing = 108,
    kParseExportSnapshot = 191,
    kParseExportPalette = 482,
    kParseExportArray = 566,
};

// Codes thrown through the execution context while the statement runs. They are separate from the
// parse codes, even where a number such as 191 appears in both lists.
enum : uint16_t {
    kExecExportPath = 188,
    kExecExportSnapshot = 191,
    kExecExportNoSource = 192,
    kExecExportRectangle = 261,
    kExecExportPalette = 705,
    kExecExportColorCount = 706,
};

// Consumes one of the three words. The caller is not told which one matched, so "relative" and
// "rel" act exactly as "to" does.
bool SkipToWord(KvScriptLexer &lexer) {
    return KvLexerSkipWord(lexer, "to") || KvLexerSkipWord(lexer, "relative") || KvLexerSkipWord(lexer, "rel");
}

// The words that end a snapshot's source: what may follow it.
bool AtSnapshotEnd(KvScriptLexer &lexer) {
    // A snapshot that ends the line needs no further source, so "export snapshot from rect ..." is
    // not forced to name an object here.
    if (KvLexerAtLineEnd(lexer))
        return true;
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken)
        return true;
    bool end = lexer.tokenIs("to") || lexer.tokenIs("relative") || lexer.tokenIs("rel") || lexer.tokenIs("at") ||
               lexer.tokenIs("with") || lexer.tokenIs("and");
    // The token was read just to look at it. It goes back so that the clause parsers after the
    // source can still find their own keyword.
    lexer.ungetToken();
    return end;
}

// "with metadata" follows (nothing is consumed).
bool NextIsWithMetadata(KvScriptLexer &lexer) {
    // The words are tried on a copy of the lexer, so the caller's position does not move whether
    // they match or not.
    KvScriptLexer probe(lexer);
    return KvLexerSkipWord(probe, "with") && KvLexerSkipWord(probe, "metadata");
}

} // namespace

// The statement owns its nodes. Clauses that were not given stay null, and deleting null does
// nothing, so a statement whose parse stopped halfway can be destroyed as well.
KvExportStatement::~KvExportStatement() {
    delete rectangle;
    delete window;
    delete display;
    delete path;
    delete maskPath;
    delete palette;
    delete colorCount;
    delete source;
    delete destination;
    delete size;
    delete metadata;
}

// Returns 1 on success and 0 after reporting an error. The clauses are read in a fixed order:
// source, optional metadata, the "to" word, then either an array container or a destination
// followed by an optional format.
uint32_t KvExportStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (KvLexerAtLineEnd(lexer)) {
        g_parseErrors->addAtToken(kParseExportNothing, lexer);
        return 0;
    }
    uint32_t word = 0;
    // A word from the format table sets both sourceKind and format, so "export snapshot" starts
    // with 8 in both until an "as" clause replaces the format. Anything else is parsed as an
    // object chunk and leaves both at 0.
    if (KvStreamNextInTable(lexer, kTableFormats, word)) {
        sourceKind = word;
        format = word;
        if (word == kKvExportSourceSnapshot && !parseSnapshot(lexer))
            return 0;
    } else if (!KvStreamParseChunk(lexer, source)) {
        g_parseErrors->addAtToken(kParseExportSource, lexer);
        return 0;
    }
    // Either word commits to the metadata clause: once it is consumed, a missing "metadata" is an
    // error and not a reason to back up.
    if ((KvLexerSkipWord(lexer, "with") || KvLexerSkipWord(lexer, "and"))) {
        if (!KvLexerSkipWord(lexer, "metadata") || lexer.parseExpression(false, true, metadata) != 1) {
            g_parseErrors->addAtToken(kParseExportSnapshot, lexer);
            return 0;
        }
    }
    if (!SkipToWord(lexer)) {
        g_parseErrors->addAtToken(kParseExportTo, lexer);
        return 0;
    }
    // The array form is tried just when no metadata was given. With metadata, the word is left for
    // parseDestination to read.
    if (metadata == nullptr && KvLexerSkipWord(lexer, "array")) {
        // This replaces whatever kind the source word had set, and it is what sends exec to
        // execArray. The form returns without calling parseFormat, so it takes no "as" clause.
        sourceKind = kKvExportSourceArray;
        destination = new (std::nothrow) KvChunk(true);
        if (destination == nullptr || destination->parse(lexer) != 1) {
            g_parseErrors->addAtToken(kParseExportArray, lexer);
            return 0;
        }
        return 1;
    }
    return parseDestination(lexer) && parseFormat(lexer) ? 1 : 0;
}

// Without "from", rectangle, window and source all stay null, which execWithPalette treats as a
// snapshot of the screen. The size clause is read in both cases.
bool KvExportStatement::parseSnapshot(KvScriptLexer &lexer) {
    if (KvLexerSkipWord(lexer, "from")) {
        bool hasWindow = false;
        if (!KvTransferParseSnapshotArea(lexer, rectangle, window, display, kParseExportSource, kParseExportSnapshot,
                                         hasWindow))
            return false;
        // An object is read when no window was named and either there is no rectangle or something
        // other than an ending word follows it. A rectangle followed by "to" is therefore an area
        // of the screen, while a rectangle followed by an object reference is an area of that
        // object.
        if (!hasWindow && (rectangle == nullptr || !AtSnapshotEnd(lexer))) {
            if (!KvStreamParseChunk(lexer, source)) {
                g_parseErrors->addAtToken(kParseExportSnapshot, lexer);
                return false;
            }
            // "with metadata" is the statement's own clause, read later.
            if (!NextIsWithMetadata(lexer) && !KvTransferParseEffects(lexer, flags, kParseExportSnapshot))
                return false;
        }
    }
    return KvTransferParseAtSize(lexer, size, kParseExportSnapshot);
}

// A word from the stream table selects a file and an optional mask file. Its code is read into a
// local and not kept. Otherwise the destination is a container, and a non-null destination is what
// later tells execWithPalette to store the data.
bool KvExportStatement::parseDestination(KvScriptLexer &lexer) {
    uint32_t kind = 0;
    if (KvStreamNextInTable(lexer, kTableStreamKinds, kind))
        return KvTransferParseFileAndMask(lexer, path, maskPath, kParseExportPath, kParseExportMaskFormat,
                                          kParseExportMaskPath);
    destination = new (std::nothrow) KvChunk(true);
    if (destination == nullptr || destination->parse(lexer) != 1) {
        g_parseErrors->addAtToken(kParseExportDestination, lexer);
        return false;
    }
    return true;
}

// The clause is optional. Without "as" the format stays as parse left it, and no palette clause is
// looked for.
bool KvExportStatement::parseFormat(KvScriptLexer &lexer) {
    if (!KvLexerSkipWord(lexer, "as"))
        return true;
    uint32_t word = 0;
    if (!KvStreamNextInTable(lexer, kTableFormats, word)) {
        g_parseErrors->addAtToken(kParseExportSource, lexer);
        return false;
    }
    format = word;
    // Plain "raw" becomes kFormatArgb unless a byte order follows. A following word with code 21
    // is kept as the format, while one with code 7 lies outside 18 to 21 and is returned to the
    // lexer, leaving 18.
    if (format == kFormatRaw) {
        uint32_t order = 0;
        format = kFormatArgb;
        if (KvStreamNextInTable(lexer, kTableFormats, order)) {
            if (order < kFormatArgb || order > kFormatBgra) {
                lexer.ungetToken();
            } else {
                format = order;
            }
        }
    }
    // "with" is taken as the start of a palette clause for GIF, PNG and the raw byte orders. For
    // other formats it is left unread.
    bool paletted = format == kFormatGif || format == kFormatPng || (format >= kFormatArgb && format <= kFormatBgra);
    if (paletted && KvLexerSkipWord(lexer, "with"))
        return parsePalette(lexer);
    return true;
}

// Called with "with" already consumed. It accepts "palette" and an expression, "standard palette",
// "optimized palette", or a colour count followed by "color", an optional "optimized" and
// "palette".
bool KvExportStatement::parsePalette(KvScriptLexer &lexer) {
    if (KvLexerSkipWord(lexer, "palette")) {
        if (lexer.parseExpression(false, true, palette) != 1) {
            g_parseErrors->addAtToken(kParseExportPalette, lexer);
            return false;
        }
        // A custom palette on a raw format replaces the byte order with kFormatRawPalette, so 18
        // becomes 26. GIF and PNG keep their code, and the standard and optimized forms do not
        // change the format.
        paletteKind = kKvExportPaletteCustom;
        if (format >= kFormatArgb && format <= kFormatBgra)
            format = kFormatRawPalette;
        return true;
    }
    if (KvLexerSkipWord(lexer, "standard")) {
        if (!KvLexerSkipWord(lexer, "palette")) {
            g_parseErrors->addAtToken(kParseExportPalette, lexer);
            return false;
        }
        paletteKind = kKvExportPaletteStandard;
        return true;
    }
    if (KvLexerSkipWord(lexer, "optimized")) {
        if (!KvLexerSkipWord(lexer, "palette")) {
            g_parseErrors->addAtToken(kParseExportPalette, lexer);
            return false;
        }
        // colorCount stays null here, so exec falls back to a count of 0.
        paletteKind = kKvExportPaletteOptimized;
        return true;
    }
    if (lexer.parseExpression(true, false, colorCount) != 1 || !KvLexerSkipWord(lexer, "color")) {
        g_parseErrors->addAtToken(kParseExportPalette, lexer);
        return false;
    }
    // The result is ignored because the word is optional: "16 color palette" and "16 color
    // optimized palette" give the same statement.
    KvLexerSkipWord(lexer, "optimized");
    if (!KvLexerSkipWord(lexer, "palette")) {
        g_parseErrors->addAtToken(kParseExportPalette, lexer);
        return false;
    }
    paletteKind = kKvExportPaletteOptimized;
    return true;
}

// Exports the source object to an array and puts that in the destination. The source is null when
// the statement named a format word or a bare snapshot, and that case gets its own error.
void KvExportStatement::execArray(KvExecutionContext &context) {
    if (source == nullptr) {
        context.throwError(kExecExportNoSource);
        return;
    }
    KvObject *object = nullptr;
    uint32_t partId = 0;
    // The lookup is the quiet one, so a failure is recognised by the null object and the error is
    // thrown here.
    source->resolveToObjectQuietly(context, object, partId);
    if (object == nullptr) {
        context.throwError(kExecExportSnapshot);
        return;
    }
    KvAutoArray array;
    KvInterfaceExecExportWidgetToArray(context, object, array.OutRef());
    // The destination is written just when the export did not fail and produced an array, so its
    // old value survives a failure.
    if (!context.isFailed() && array != nullptr)
        destination->set(context, 7, array);
}

// Evaluates the operands that do not depend on the kind of source, then passes them to
// execWithPalette. Any failed evaluation returns before an export operation is called.
void KvExportStatement::exec(KvExecutionContext &context) {
    if (sourceKind == kKvExportSourceArray) {
        execArray(context);
        return;
    }
    KvAutoString pathText, maskText;
    if (!context.evaluateOptionalNodeAsNullableString(path, kExecExportPath, pathText.OutRef()) ||
        !context.evaluateOptionalNodeAsNullableString(maskPath, kExecExportPath, maskText.OutRef()))
        return;
    // The empty array is the default when no metadata was given, so the density lookup below needs
    // no separate case for it.
    KvAutoArray metadataArray;
    if (!context.evaluateOptionalNodeAsArray(metadata, kKvEmptyArray, kExecExportSnapshot, metadataArray.OutRef()))
        return;
    KvImageMetadata imageMetadata{0, 0};
    KvAutoName densityKey;
    KvValueRef density = nullptr;
    // The 7 is the length of "density" and must change together with the literal.
    if (KvNameCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>("density"), 7, densityKey.OutRef()) &&
        KvArrayFetchValue(metadataArray, false, densityKey, density)) {
        bool converted = false;
        double number = 0;
        context.tryCoerceToReal(density, converted, number);
        // A density that does not convert to a number leaves the flags at 0, so the exporter sees
        // no density.
        if (converted) {
            imageMetadata.flags = kKvImageMetadataDensity;
            imageMetadata.density = number;
        }
    }
    KvObject *object = nullptr;
    if (source != nullptr) {
        uint32_t partId = 0;
        source->resolveToObjectQuietly(context, object, partId);
        if (object == nullptr) {
            context.throwError(kExecExportSnapshot);
            return;
        }
    }

    // The count matters for two kinds: an optimized palette takes it from colorCount, and a custom
    // one from the number of colours parsed.
    KvExportPalette exportPalette{paletteKind, 0, nullptr};
    if (paletteKind == kKvExportPaletteOptimized &&
        !context.evaluateOptionalNodeAsUnsigned(colorCount, 0, kExecExportColorCount, exportPalette.count))
        return;
    // This method owns the parsed colours, and exportPalette just points at them. They must
    // outlive the call to execWithPalette, whose early returns all come back to the release that
    // follows it.
    KvImagePaletteColour *colours = nullptr;
    if (paletteKind == kKvExportPaletteCustom) {
        KvAutoString text;
        if (!context.evaluateNodeAsString(palette, kExecExportPalette, text.OutRef()))
            return;
        if (!KvImageParsePalette(text, exportPalette.count, colours)) {
            context.throwError(kExecExportPalette);
            return;
        }
        exportPalette.colours = colours;
    }
    execWithPalette(context, object, pathText, maskText, exportPalette, imageMetadata);
    KvMemoryDelete(colours);
}

void KvExportStatement::execWithPalette(KvExecutionContext &context, KvObject *object, KvStringRef pathText,
                                        KvStringRef maskText, const KvExportPalette &exportPalette,
                                        KvImageMetadata &imageMetadata) {
    // The paths go in and encoded data comes back through target.data.
    KvExportTarget target{pathText, maskText, nullptr};
    if (sourceKind == kKvExportSourceSnapshot) {
        KvRectangle rectValue{};
        // The pointers stay null when the clause was absent, which lets the snapshot operations
        // tell "not given" from a rectangle or size of zeros.
        KvRectangle *rect = rectangle != nullptr ? &rectValue : nullptr;
        KvPoint sizeValue{};
        KvPoint *sizePoint = size != nullptr ? &sizeValue : nullptr;
        if (!context.evaluateOptionalNodeAsRectangle(rectangle, kExecExportRectangle, rect) ||
            !context.evaluateOptionalNodeAsPoint(size, kExecExportSnapshot, sizePoint))
            return;
        // The window is tested first, then the object; with neither, the snapshot is of the
        // screen.
        if (window != nullptr) {
            KvAutoString windowText, displayText;
            if (!context.evaluateNodeAsString(window, kExecExportSnapshot, windowText.OutRef()) ||
                !context.evaluateOptionalNodeAsNullableString(display, kExecExportSnapshot, displayText.OutRef()))
                return;
            KvInterfaceExecExportSnapshotOfWindow(context, windowText, displayText, rect, sizePoint, format,
                                                  exportPalette, &imageMetadata, target);
        } else if (source != nullptr) {
            KvInterfaceExecExportSnapshotOfObject(context, object, rect, (flags & 1) != 0, sizePoint, format,
                                                  exportPalette, &imageMetadata, target);
        } else {
            KvInterfaceExecExportSnapshotOfScreen(context, rect, sizePoint, format, exportPalette, &imageMetadata,
                                                  target);
        }
    } else {
        // Reached for sources other than a snapshot. The object is null when the statement named a
        // format word in place of an object.
        KvInterfaceExecExportImage(context, object, format, exportPalette, &imageMetadata, target);
    }
    KvAutoData data(target.data);
    // A file export has no destination and skips this. A container is left untouched if the export
    // failed or returned no data.
    if (!context.isFailed() && destination != nullptr && data != nullptr)
        destination->set(context, 7, data, true);
}

// Creates the export node for its own code and passes other codes to the import factory. The
// export branch gives null when memory runs out.
KvStatementNode *KvImportExportStatementCreate(uint32_t code) {
    if (code == kKvStatementCodeExport)
        return new (std::nothrow) KvExportStatement();
    return KvImportStatementCreate(code);
}
