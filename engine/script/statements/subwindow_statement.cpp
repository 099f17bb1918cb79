// toplevel, modeless, palette, modal, sheet, drawer, pulldown, popup and
// option: a stack (or a stack's name) opened in the keyword's window mode.
#include <cstdio>
#include <new>

#include "engine/objects/stacks/stack.h"
#include "engine/script/core/chunk_node.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_menu_items.h"
#include "engine/script/exec/interface_navigation.h"
#include "engine/script/core/lexer.h"
#include "engine/script/statements/navigation_statements.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"

namespace {

enum : uint16_t {
    kParseSubwindow = 407,
    kExecOperand = 582,
    kExecButtonMode = 583,
};

// Drawer edges and alignments.
enum : uint32_t {
    // Stands for no edge: the drawer gets it when there is no at clause, and when the edge text
    // matches none of the words in kEdges.
    kEdgeNone = 0,
    kEdgeRight = 5,
    kEdgeLeft = 6,
    kEdgeTop = 7,
    kEdgeBottom = 8,
    // Alignment codes overlap the edge codes, 5 and 6 being in both sets, so a code means
    // something only together with the argument it is passed in.
    kAlignLeft = 1,
    kAlignCentre = 3,
    kAlignRight = 5,
    kAlignTop = 6,
    kAlignBottom = 10,
};

struct WordCode {
    const char *word;
    uint32_t code;
};
const WordCode kEdges[] = {{"right", kEdgeRight}, {"left", kEdgeLeft}, {"top", kEdgeTop}, {"bottom", kEdgeBottom}};
const WordCode kAlignments[] = {
    {"right", kAlignRight}, {"bottom", kAlignBottom}, {"top", kAlignTop}, {"left", kAlignLeft}};

// Scans the table in order, ignoring case. A word that is not there raises no error but gives the
// fallback: "Left" looked up in kEdges gives 6, while "middle" gives kEdgeNone.
uint32_t Lookup(const WordCode *table, size_t count, KvStringRef text, uint32_t fallback) {
    for (size_t i = 0; i < count; i += 1)
        if (KvStringIsEqualToCString(text, table[i].word, kKvCompareCaseless))
            return table[i].code;
    return fallback;
}


// Returns the 0 that parse uses for failure, so a caller records the error and leaves in one
// statement. Nodes parsed before the failure stay in their members for the destructor.
uint32_t Fail(KvScriptLexer &lexer) {
    g_parseErrors->addAtToken(kParseSubwindow, lexer);
    return 0;
}

} // namespace

// A null member means that its clause was not written. parse fills in just the clauses it meets,
// and exec tests for null before choosing a default.
KvSubwindowStatement::KvSubwindowStatement(uint32_t windowMode)
    : target(nullptr), inThisStack(false), parentWindow(nullptr), at(nullptr), aligned(nullptr),
      widgetKind(nullptr), properties(nullptr), mode(windowMode) {}

// The statement owns its parsed nodes. Deleting null does nothing, so this also suits a statement
// whose parse stopped halfway.
KvSubwindowStatement::~KvSubwindowStatement() {
    delete target;
    delete parentWindow;
    delete at;
    delete aligned;
    delete widgetKind;
    delete properties;
}

// Clauses are read in one fixed order: target or widget, at, in, aligned, with. All but the first
// are optional, and exec tells the two opening forms apart by widgetKind.
uint32_t KvSubwindowStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    if (KvLexerSkipWord(lexer, "widget")) {
        if (lexer.parseExpression(false, true, widgetKind) != 1)
            return Fail(lexer);
    } else {
        target = new (std::nothrow) KvChunk(false);
        if (target == nullptr || target->parse(lexer) != 1)
            return Fail(lexer);
    }
    // The expression is read only once the word has been consumed. Without "at" the test is false
    // and parsing goes on.
    if (KvLexerSkipWord(lexer, "at") && lexer.parseExpression(false, true, at) != 1)
        return Fail(lexer);
    if (KvLexerSkipWord(lexer, "in")) {
        // This form ends the parse, so no aligned or with clause is read after it.
        if (KvLexerSkipWord(lexer, "this") || KvLexerSkipWord(lexer, "current")) {
            KvLexerSkipWord(lexer, "stack");
            inThisStack = true;
            return 1;
        }
        if (KvLexerSkipWord(lexer, "window") || KvLexerSkipWord(lexer, "stack") || KvLexerSkipWord(lexer, "project")) {
            // The linking words are optional: "in window of stack x" and "in window x" both arrive
            // at the same parent expression.
            if (!KvLexerSkipWord(lexer, "of"))
                KvLexerSkipWord(lexer, "on");
            KvLexerSkipWord(lexer, "stack");
            if (lexer.parseExpression(false, true, parentWindow) != 1)
                return Fail(lexer);
        }
    }
    if (KvLexerSkipWord(lexer, "aligned")) {
        KvLexerSkipWord(lexer, "to");
        if (lexer.parseExpression(false, true, aligned) != 1)
            return Fail(lexer);
    }
    if (KvLexerSkipWord(lexer, "with")) {
        KvLexerSkipWord(lexer, "properties");
        if (lexer.parseExpression(false, true, properties) != 1)
            return Fail(lexer);
    }
    return 1;
}

void KvSubwindowStatement::exec(KvExecutionContext &context) {
    if (widgetKind != nullptr) {
        KvAutoName kind;
        if (!context.evaluateNodeAsName(widgetKind, kExecOperand, kind.OutRef()))
            return;
        KvPoint point;
        // A null pointer tells the callee that no position was given, which is different from a
        // position of 0,0.
        KvPoint *where = at != nullptr ? &point : nullptr;
        if (at != nullptr && !context.evaluateOptionalNodeAsPoint(at, kExecOperand, where))
            return;
        KvAutoArray array;
        if (!context.evaluateNodeAsArrayOrEmpty(properties, kExecOperand, array.OutRef()))
            return;
        // Every keyword shows a widget as a popup.
        KvInterfaceExecPopupWidget(context, kind, where, array);
        return;
    }

    // The widget form has returned by now, so only the stack and button forms clear the result
    // here.
    context.clearResult();
    KvObject *object = nullptr;
    uint32_t partId = 0;
    {
        // A scratch context: a target that resolves to nothing changes
        // nothing on the statement's own.
        KvExecutionContext scratch{};
        KvExecutionContextInit(scratch, context.object, context.handlerList, context.handler);
        // Raised around the quiet resolve alone. It is a count, so it must be lowered by the same
        // amount before anything below can report errors again.
        g_errorSuppressCount += 1;
        target->resolveToObjectQuietly(scratch, object, partId);
        g_errorSuppressCount -= 1;
    }
    KvStack *stack = nullptr;
    KvAutoString name;
    // Buttons are handled before the target is evaluated as text, so a button is never taken for a
    // stack name. Only the popup mode accepts one.
    if (object != nullptr && object->getType() == kKvObjectTypeButton) {
        if (mode != kKvStackModePopup) {
            context.throwError(kExecButtonMode);
            return;
        }
        KvPoint point;
        KvPoint *where = at != nullptr ? &point : nullptr;
        if (at != nullptr && !context.evaluateOptionalNodeAsPoint(at, kExecOperand, where))
            return;
        KvInterfaceExecPopupButton(context, object, where);
        return;
    }
    // A target that is not a stack object is evaluated again, this time as text on the real
    // context, and the text is used as a stack name. Errors of this second attempt are reported.
    if (object != nullptr && object->getType() == kKvObjectTypeStack)
        stack = static_cast<KvStack *>(object);
    else if (!context.evaluateNodeAsString(target, kExecOperand, name.OutRef()))
        return;

    switch (mode) {
    case kKvStackModeTopLevel:
    case kKvStackModeModeless:
    case kKvStackModePalette:
    case kKvStackModeModal:
        if (stack != nullptr)
            KvInterfaceExecOpenStack(context, stack, mode);
        else
            KvInterfaceExecOpenStackByName(context, name, mode);
        return;
    case kKvStackModeSheet:
    case kKvStackModeDrawer: {
        // Stays null without a parent clause. inThisStack is passed along separately, since that
        // form has no expression to evaluate.
        KvAutoString parent;
        if (parentWindow != nullptr &&
            !context.evaluateOptionalNodeAsNullableString(parentWindow, kExecOperand, parent.OutRef()))
            return;
        uint32_t edge = kEdgeNone;
        uint32_t alignment = kAlignCentre;
        // Only a drawer reads the at clause as text naming an edge. A sheet does not evaluate it,
        // and the menu modes below read it as a point.
        if (mode == kKvStackModeDrawer && at != nullptr) {
            KvAutoString atText;
            if (!context.evaluateNodeAsString(at, kExecOperand, atText.OutRef()))
                return;
            KvAutoString edgeText;
            KvAutoString alignText;
            if (aligned != nullptr) {
                // With an aligned clause the at text is not split at a comma: the whole of it must
                // be an edge word.
                edgeText.Retain(atText);
                if (!context.evaluateNodeAsString(aligned, kExecOperand, alignText.OutRef()))
                    return;
            } else {
                uint32_t comma = 0;
                if (KvStringFirstIndexOfChar(atText, ',', 0, kKvCompareExact, comma)) {
                    uint32_t length = KvStringGetLength(atText);
                    // For "left,top" the comma is at 4 and the length is 8, so the edge is the
                    // range 0,4 ("left", code 6) and the alignment the range 5,3 ("top", code 6).
                    // Spaces are kept, so " top" matches no word and falls back to centre.
                    if (!KvStringCopySubstring(atText, KvIndexRange{0, comma}, edgeText.OutRef()) ||
                        !KvStringCopySubstring(atText, KvIndexRange{comma + 1, length - comma - 1},
                                               alignText.OutRef())) {
                        context.status = kKvEngineStatusError;
                        return;
                    }
                } else {
                    edgeText.Retain(atText);
                }
            }
            edge = Lookup(kEdges, sizeof kEdges / sizeof kEdges[0], edgeText, kEdgeNone);
            // The text is null when there was neither an aligned clause nor a comma, and must not
            // reach Lookup then.
            alignment = alignText.Get() == nullptr
                            ? kAlignCentre
                            : Lookup(kAlignments, sizeof kAlignments / sizeof kAlignments[0], alignText, kAlignCentre);
        }
        if (stack != nullptr)
            KvInterfaceExecOpenAttachedStack(context, stack, parent.Get(), inThisStack, mode, edge, alignment);
        else
            KvInterfaceExecOpenAttachedStackByName(context, name, parent.Get(), inThisStack, mode, edge, alignment);
        return;
    }
    case kKvStackModePulldown:
    case kKvStackModePopup:
    case kKvStackModeOption: {
        KvPoint point;
        KvPoint *where = at != nullptr ? &point : nullptr;
        if (at != nullptr && !context.evaluateOptionalNodeAsPoint(at, kExecOperand, where))
            return;
        if (stack != nullptr)
            KvInterfaceExecOpenMenuStack(context, stack, where, mode);
        else
            KvInterfaceExecOpenMenuStackByName(context, name, where, mode);
        return;
    }
    default:
        // Only prints. The context gets no error, so the script carries on after the statement.
        fprintf(stderr, "Subwindow: ERROR bad mode\n");
        return;
    }
}
