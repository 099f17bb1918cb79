// answer and ask: parsing the forms and running them.
#include "engine/script/statements/dialog_statements.h"

#include <new>

#include "engine/core/url_path.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/exec/interface_dialogs.h"
#include "engine/script/core/keyword_tables.h"
#include "engine/script/exec/multimedia_exec.h"
#include "engine/script/core/lexer.h"
#include "engine/script/core/script_errors.h"
#include "engine/script/core/script_state.h"
#include "engine/script/statements/statement_families.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"

namespace {

constexpr uint32_t kTableDialogWords = 2;

// Codes listed in g_parseErrors while parsing. The execution codes below are a separate set whose
// numbers overlap with these, 20 being in both, so a code from one must not be passed where the
// other is expected.
enum : uint16_t {
    kParsePageWithoutSetup = 11,
    kParseAnswerOperand = 12,
    kParseTitle = 13,
    kParseAskPrompt = 19,
    kParseAskOperand = 20,
};

enum : uint16_t {
    kExecPath = 1,
    kExecFileOperand = 20,
    kExecAnswerOperand = 21,
    kExecTitle = 22,
    kExecAskOperand = 29,
};

// Parses one operand into r_node and lists the given code on failure, so callers only pass the
// failure on. Items of a list are parsed with singleFactor set, which leaves the "or" or "and"
// after an item for the caller's loop to read as a separator.
bool Parse(KvScriptLexer &lexer, bool singleFactor, KvExpressionNode *&r_node, uint16_t code) {
    if (lexer.parseExpression(singleFactor, !singleFactor, r_node) != 1) {
        g_parseErrors->addAtToken(code, lexer);
        return false;
    }
    return true;
}

// A word of the dialog table (not a quoted literal) is consumed.
bool NextDialogWord(KvScriptLexer &lexer, uint32_t &r_code) {
    // When no token is left nothing has been consumed that needs putting back. A token that is not
    // a dialog word is returned to the lexer, since it begins the prompt: in answer "Save?" the
    // literal is put back and the form keeps the value it had before.
    uint32_t type;
    if (lexer.nextToken(type) != kKvLexerToken)
        return false;
    const KvKeywordRow *row = nullptr;
    if (!lexer.isQuotedLiteral() && lexer.lookupKeyword(kTableDialogWords, row) == kKvLexerToken) {
        r_code = row->code;
        return true;
    }
    lexer.ungetToken();
    return false;
}

// Used after "or" in a list of types, where the singular and the plural word are both accepted.
bool NextIsTypeWord(KvScriptLexer &lexer) { return KvLexerSkipWord(lexer, "type") || KvLexerSkipWord(lexer, "types"); }

// Holds one reference for each string in items and releases them at the end of the scope. That
// also covers an early return when evaluateItems has filled only part of the list.
class AutoStrings {
public:
    ~AutoStrings() {
        for (KvStringRef item : items)
            KvValueRelease(item);
    }
    std::vector<KvStringRef> items;
};

} // namespace

// The statement owns its expression nodes. Operands that the parsed form does not use may be null,
// which delete ignores.
KvDialogStatement::~KvDialogStatement() {
    delete title;
    delete prompt;
    delete initial;
    delete filter;
    for (KvExpressionNode *item : items)
        delete item;
}

// Reads the optional tail shared by answer and ask, with "titled" before "as sheet". Leaving out
// both succeeds, but "as" without "sheet" is an error.
bool KvDialogStatement::parseTitleAndSheet(KvScriptLexer &lexer) {
    if (KvLexerSkipWord(lexer, "titled") && !Parse(lexer, false, title, kParseTitle))
        return false;
    if (KvLexerSkipWord(lexer, "as")) {
        if (!KvLexerSkipWord(lexer, "sheet")) {
            g_parseErrors->addAtToken(kParseAnswerOperand, lexer);
            return false;
        }
        asSheet = true;
    }
    return true;
}

// Expects the first "type" to be consumed already and reads one factor each round. In type "a" or
// type "b" the items become "a" and "b"; an "or" must be followed by the type word again.
bool KvDialogStatement::parseTypes(KvScriptLexer &lexer, uint16_t code) {
    do {
        KvExpressionNode *type = nullptr;
        if (!Parse(lexer, true, type, code))
            return false;
        // Once pushed, the node belongs to items and is freed by the destructor even if a later
        // type fails to parse.
        items.push_back(type);
        if (!KvLexerSkipWord(lexer, "or"))
            return true;
        if (!NextIsTypeWord(lexer)) {
            g_parseErrors->addAtToken(code, lexer);
            return false;
        }
    } while (true);
}

// Reads what may follow the prompt of a file dialog: first a starting path, then either a filter
// or a list of types. All of it is optional, and at most one of filter and items is filled.
bool KvDialogStatement::parseFileOperands(KvScriptLexer &lexer, uint16_t pathCode, uint16_t typeCode) {
    // The first "with" may open a path or already the filter, which only the word after it shows.
    // The copy is taken before "with", so restoring it puts back both words. For with type "a" the
    // words are read, rewound, and read again by the second "with" check.
    KvScriptLexer beforeWith(lexer);
    if (KvLexerSkipWord(lexer, "with")) {
        if (KvLexerSkipWord(lexer, "filter") || KvLexerSkipWord(lexer, "type")) {
            // "with filter" and "with type" are read below.
            lexer.restoreState(beforeWith);
        } else if (!Parse(lexer, false, initial, pathCode)) {
            return false;
        }
    }
    // By now a path has been taken or there was none, so "with" can only lead to "filter" or
    // "type"; another word is an error.
    if (KvLexerSkipWord(lexer, "with")) {
        if (KvLexerSkipWord(lexer, "filter"))
            return Parse(lexer, false, filter, typeCode);
        if (KvLexerSkipWord(lexer, "type"))
            return parseTypes(lexer, typeCode);
        g_parseErrors->addAtToken(typeCode, lexer);
        return false;
    }
    // "of type" and "on type" take a single expression and store it as the filter, not in items,
    // so exec treats it like "with filter".
    if (KvLexerSkipWord(lexer, "of") || KvLexerSkipWord(lexer, "on")) {
        if (!KvLexerSkipWord(lexer, "type")) {
            g_parseErrors->addAtToken(typeCode, lexer);
            return false;
        }
        return Parse(lexer, false, filter, typeCode);
    }
    return true;
}

bool KvDialogStatement::evaluateTitle(KvExecutionContext &context, KvStringRef &r_title) {
    return context.evaluateOptionalNodeAsString(title, kKvEmptyString, kExecTitle, r_title);
}

// Evaluates the starting path. On false the evaluation has failed or an error has been thrown, so
// callers just return.
bool KvDialogStatement::evaluatePath(KvExecutionContext &context, uint16_t code, KvStringRef &r_path) {
    KvAutoString path;
    if (!context.evaluateOptionalNodeAsNullableString(initial, code, path.OutRef()))
        return false;
    uint32_t slash = 0;
    // Only a path that contains a slash is resolved. "docs/a.txt" goes through
    // KvSysResolvePathFully, while "a.txt" or a null path is passed on as it is.
    if (path != nullptr && KvStringFirstIndexOfChar(path, '/', 0, kKvCompareExact, slash)) {
        KvAutoString resolved;
        if (!KvSysResolvePathFully(path, resolved.OutRef())) {
            context.throwError(kExecPath);
            return false;
        }
        r_path = resolved.Take();
        return true;
    }
    r_path = path.Take();
    return true;
}

// Appends the items in the order they were written. If one fails, the earlier strings stay in
// r_items, so the caller must release them on failure too, which its AutoStrings does.
bool KvDialogStatement::evaluateItems(KvExecutionContext &context, uint16_t code, std::vector<KvStringRef> &r_items) {
    for (KvExpressionNode *item : items) {
        KvAutoString text;
        if (!context.evaluateOptionalNodeAsString(item, kKvEmptyString, code, text.OutRef()))
            return false;
        // Take moves the reference out of the auto holder; otherwise it would be released at the
        // end of this round while the vector still pointed to it.
        r_items.push_back(text.Take());
    }
    return true;
}

// --- answer ------------------------------------------------------------------

uint32_t KvAnswerStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    // The form is tested only if a dialog word was read. "page" is valid only before "setup" and
    // is then replaced by kKvDialogFormPageSetup, the value exec switches on.
    if (NextDialogWord(lexer, form) && form == kKvDialogFormPage) {
        if (!KvLexerSkipWord(lexer, "setup")) {
            g_parseErrors->addAtToken(kParsePageWithoutSetup, lexer);
            return 0;
        }
        form = kKvDialogFormPageSetup;
    }
    switch (form) {
    case kKvDialogFormColor:
        // The colour form has no prompt; the expression after "with" is the starting colour and
        // goes into initial.
        if (KvLexerSkipWord(lexer, "with") && !Parse(lexer, false, initial, kParseAnswerOperand))
            return 0;
        break;
    // These forms take no operands of their own, yet a title and "as sheet" may still follow.
    case kKvDialogFormEffect:
    case kKvDialogFormPrinter:
    case kKvDialogFormRecord:
    case kKvDialogFormPageSetup:
        break;
    case kKvDialogFormFile:
    case kKvDialogFormFiles:
        if (!Parse(lexer, false, prompt, kParseAnswerOperand) ||
            !parseFileOperands(lexer, kParseAnswerOperand, kParseAnswerOperand))
            return 0;
        break;
    case kKvDialogFormFolder:
        if (!Parse(lexer, false, prompt, kParseAnswerOperand) ||
            (KvLexerSkipWord(lexer, "with") && !Parse(lexer, false, initial, kParseAnswerOperand)))
            return 0;
        break;
    default:
        // The remaining forms show a message, including the case where no dialog word was given.
        // In answer "Save?" with "Yes" or "No" the prompt is "Save?" and the items are the two
        // buttons in that order.
        if (!Parse(lexer, false, prompt, kParseAnswerOperand))
            return 0;
        if (KvLexerSkipWord(lexer, "with")) {
            do {
                KvExpressionNode *button = nullptr;
                if (!Parse(lexer, true, button, kParseAnswerOperand))
                    return 0;
                items.push_back(button);
            } while (KvLexerSkipWord(lexer, "or") || KvLexerSkipWord(lexer, "and"));
        }
        break;
    }
    // The tail is read after the operands of every form, so a "with" clause has to stand before
    // "titled" and "as sheet".
    return parseTitleAndSheet(lexer) ? 1 : 0;
}

// Evaluates all operands before opening the dialog, so a failing one returns with nothing shown.
// File and files share this path and differ only in the multiple flag.
void KvAnswerStatement::execFile(KvExecutionContext &context, KvStringRef titleText) {
    KvAutoString promptText, path, filterText;
    AutoStrings types;
    if (!context.evaluateOptionalNodeAsString(prompt, kKvEmptyString, kExecFileOperand, promptText.OutRef()) ||
        !evaluatePath(context, kExecFileOperand, path.OutRef()) ||
        !context.evaluateOptionalNodeAsString(filter, kKvEmptyString, kExecFileOperand, filterText.OutRef()) ||
        !evaluateItems(context, kExecFileOperand, types.items))
        return;
    bool multiple = form == kKvDialogFormFiles;
    // Types and filter have separate calls. A statement with neither takes the filter call with an
    // empty filter text.
    if (!items.empty())
        KvInterfaceExecAnswerFileWithTypes(context, multiple, promptText, path, types.items.data(),
                                           uint32_t(types.items.size()), titleText, asSheet);
    else
        KvInterfaceExecAnswerFileWithFilter(context, multiple, promptText, path, filterText, titleText, asSheet);
}

void KvAnswerStatement::exec(KvExecutionContext &context) {
    // The position is set before the first evaluation so that the context already points at this
    // statement while the operands run.
    context.line = line;
    context.column = column;
    KvAutoString titleText;
    // The title is evaluated ahead of the switch, so a failing title stops even the forms that do
    // not use it, such as effect and printer.
    if (!evaluateTitle(context, titleText.OutRef()))
        return;
    switch (form) {
    case kKvDialogFormColor: {
        KvAutoValue value;
        if (!context.evaluateOptionalNodeAsValue(initial, nullptr, kExecFileOperand, value.OutRef()))
            return;
        KvColor color{};
        bool converted = false;
        // There are two separate outcomes here. A false return ends the statement, while true with
        // converted still false means the value gave no colour, and the dialog is opened with a
        // null colour, just as when no value was written.
        if (value != nullptr && !context.tryCoerceToColor(value, converted, color))
            return;
        KvInterfaceExecAnswerColor(context, converted ? &color : nullptr, titleText, asSheet);
        return;
    }
    case kKvDialogFormEffect:
        KvMultimediaExecAnswerEffect(context);
        return;
    case kKvDialogFormRecord:
        KvMultimediaExecAnswerRecord(context);
        return;
    case kKvDialogFormFile:
    case kKvDialogFormFiles:
        execFile(context, titleText);
        return;
    case kKvDialogFormFolder: {
        KvAutoString promptText, path;
        if (!context.evaluateOptionalNodeAsString(prompt, kKvEmptyString, kExecFileOperand, promptText.OutRef()) ||
            !evaluatePath(context, kExecFileOperand, path.OutRef()))
            return;
        KvInterfaceExecAnswerFolder(context, false, promptText, path, titleText, asSheet);
        return;
    }
    case kKvDialogFormPrinter:
        KvInterfaceExecAnswerPrinter(context, asSheet);
        return;
    case kKvDialogFormPageSetup:
        KvInterfaceExecAnswerPageSetup(context, asSheet);
        return;
    default: {
        KvAutoString promptText;
        AutoStrings buttons;
        if (!context.evaluateOptionalNodeAsString(prompt, kKvEmptyString, kExecAnswerOperand, promptText.OutRef()) ||
            !evaluateItems(context, kExecAnswerOperand, buttons.items))
            return;
        // Without "with" there are no buttons: the count passed is 0 and the data pointer may be
        // null.
        KvInterfaceExecAnswerNotify(context, form, promptText, buttons.items.data(), uint32_t(buttons.items.size()),
                                    titleText, asSheet);
        return;
    }
    }
}

// --- ask ---------------------------------------------------------------------

bool KvAskStatement::parseQuestion(KvScriptLexer &lexer) {
    if (!Parse(lexer, false, prompt, kParseAskPrompt))
        return false;
    if (KvLexerSkipWord(lexer, "with")) {
        // "hint" only sets bit 0 of flags; the expression after it is required either way and goes
        // into initial. For ask "Name?" with hint "Full name" the flag is set and initial is "Full
        // name".
        if (KvLexerSkipWord(lexer, "hint"))
            flags |= 1;
        if (!Parse(lexer, false, initial, kParseAskOperand))
            return false;
    }
    return true;
}

uint32_t KvAskStatement::parse(KvScriptLexer &lexer) {
    initPosition(lexer);
    // The dialog table also holds words that ask does not take, so a word found there is checked
    // again against the forms listed here.
    if (NextDialogWord(lexer, form)) {
        switch (form) {
        case kKvDialogFormFile:
        case kKvDialogFormPassword:
        case kKvDialogFormPlain:
        case kKvDialogFormError:
        case kKvDialogFormInformation:
        case kKvDialogFormQuestion:
        case kKvDialogFormWarning:
            break;
        default:
            // NextDialogWord has consumed the word and overwritten form. Both are undone: the word
            // goes back to be read as the start of the prompt, and the form becomes a question.
            lexer.ungetToken();
            form = kKvDialogFormQuestion;
            break;
        }
    }
    bool parsed;
    if (form == kKvDialogFormFile) {
        parsed = Parse(lexer, false, prompt, kParseAskPrompt) &&
                 parseFileOperands(lexer, kParseAskOperand, kParseAskOperand);
    } else {
        // "clear" is looked for only after "password"; after other forms it is left to be parsed
        // as part of the prompt.
        if (form == kKvDialogFormPassword && KvLexerSkipWord(lexer, "clear"))
            form = kKvDialogFormClear;
        parsed = parseQuestion(lexer);
    }
    return parsed && parseTitleAndSheet(lexer) ? 1 : 0;
}

void KvAskStatement::exec(KvExecutionContext &context) {
    context.line = line;
    context.column = column;
    KvAutoString titleText;
    if (!evaluateTitle(context, titleText.OutRef()))
        return;
    if (form == kKvDialogFormFile) {
        KvAutoString promptText, path, filterText;
        AutoStrings types;
        // Any failing operand ends the statement before a dialog opens. The filter may come out
        // null here, unlike in answer, where it defaults to the empty string.
        if (!context.evaluateOptionalNodeAsString(prompt, kKvEmptyString, kExecFileOperand, promptText.OutRef()) ||
            !evaluatePath(context, kExecFileOperand, path.OutRef()) ||
            !context.evaluateOptionalNodeAsNullableString(filter, kExecFileOperand, filterText.OutRef()) ||
            !evaluateItems(context, kExecFileOperand, types.items))
            return;
        // Types come first, then a filter, then the plain call. The second test looks at the
        // filter node and not its text, so a filter that evaluates to null or empty still takes
        // the filter call.
        if (!items.empty())
            KvInterfaceExecAskFileWithTypes(context, promptText, path, types.items.data(),
                                            uint32_t(types.items.size()), titleText, asSheet);
        else if (filter != nullptr)
            KvInterfaceExecAskFileWithFilter(context, promptText, path, filterText, titleText, asSheet);
        else
            KvInterfaceExecAskFile(context, promptText, path, titleText, asSheet);
        return;
    }
    KvAutoString promptText, answer;
    // The text in initial is either a proposed answer or a hint, as the flag passed along says,
    // and it is empty when no "with" was written.
    if (!context.evaluateOptionalNodeAsString(prompt, kKvEmptyString, kExecAskOperand, promptText.OutRef()) ||
        !context.evaluateOptionalNodeAsString(initial, kKvEmptyString, kExecAskOperand, answer.OutRef()))
        return;
    bool hint = (flags & 1) != 0;
    // Both password forms go to one call, which is told by a flag whether "clear" was given; every
    // other form is passed on to the question call.
    if (form == kKvDialogFormPassword || form == kKvDialogFormClear)
        KvInterfaceExecAskPassword(context, form == kKvDialogFormClear, promptText, answer, hint, titleText,
                                   asSheet);
    else
        KvInterfaceExecAskQuestion(context, form, promptText, answer, hint, titleText, asSheet);
}

// Gives the caller a new unparsed node to own. Null means either a code that is neither answer nor
// ask, or a failed allocation.
KvStatementNode *KvDialogStatementCreate(uint32_t code) {
    switch (code) {
    case kKvStatementCodeAnswer:
        return new (std::nothrow) KvAnswerStatement();
    case kKvStatementCodeAsk:
        return new (std::nothrow) KvAskStatement();
    default:
        return nullptr;
    }
}
