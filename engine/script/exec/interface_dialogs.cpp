// Answer and ask: the platform's dialogs or the application's dialog stacks,
// and the reply rules both share.
#include "engine/script/exec/interface_dialogs.h"

#include <cstring>
#include <new>

#include "engine/core/colour_names.h"
#include "engine/core/engine_globals.h"
#include "engine/core/platform_dialogs.h"
#include "engine/core/screen.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/objects/model/property_table.h"
#include "engine/objects/stacks/stack.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/execution_context_stack.h"
#include "engine/script/core/predefined_names.h"
#include "engine/script/core/script_state.h"
#include "engine/script/core/script_variables.h"
#include "engine/script/core/syntax_nodes.h"
#include "engine/services/printing/printing_exec.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_string_index.h"
#include "foundation/kv_string_split.h"
#include "foundation/kv_proper_list.h"

namespace {

// Feature numbers passed to the screen's hasFeature, each paired with a system selector switch in
// the calls to Native.
enum : uint32_t {
    kFeatureFiles = 1,
    kFeatureColor = 2,
    kFeaturePrinting = 3,
};

// Kind names of the dialog keyword codes; codes past the table (words such
// as sheet or types) have no kind of their own.
const char *const kDialogKinds[] = {
    "plain", "clear",    "color",   "effect",  "error",    "file",   "folder", "information",
    "password", "printer", "program", "question", "record", "titled", "warning",
};
constexpr uint32_t kDialogKindCount = sizeof kDialogKinds / sizeof kDialogKinds[0];

// The bound check keeps a code past the table from reading beyond it; such a code is called
// "plain".
const char *KindName(uint32_t form) { return form < kDialogKindCount ? kDialogKinds[form] : "plain"; }

enum : uint32_t {
    // The position of "question" in kDialogKinds; it must move with the table.
    kFormQuestion = 11,
};

// One variable shared by the dialog stacks: it carries the request in and the reply out. Created
// on first use.
KvScriptVariable *s_dialogData;

// Checks the type before the cast; null and objects of another type both give null.
KvStack *AsStack(KvObject *object) {
    return object != nullptr && object->getType() == kKvObjectTypeStack ? static_cast<KvStack *>(object) : nullptr;
}

// Tracing stays off while a dialog stack runs; restored on every way out.
class TraceOff {
public:
    // Keeps the earlier value instead of assuming tracing was on, so nested dialogs unwind
    // correctly.
    TraceOff() : m_saved(g_traceEnabled) { g_traceEnabled = false; }
    ~TraceOff() { g_traceEnabled = m_saved; }
    TraceOff(const TraceOff &) = delete;
    TraceOff &operator=(const TraceOff &) = delete;

private:
    bool m_saved;
};

// The platform dialog is used when the script setting asks for it, a screen exists and the screen
// supports it. If one of these is missing, the application's dialog stack runs instead.
bool Native(bool selector, uint32_t feature) { return selector && g_screen != nullptr && g_screen->hasFeature(feature); }

// Sets the error status alone; no error code is thrown.
void Fail(KvExecutionContext &context) { context.status = kKvEngineStatusError; }

// The dialog data text: "answer KIND" or "ask KIND", then each value after a
// NUL (a missing value is the NUL alone). Ask cuts each value at its own NUL.
class DialogData {
public:
    // The first failure is remembered in m_ok and later additions do nothing, so callers can add
    // their values unchecked and RunDialogStack tests ok() once.
    DialogData(bool ask, const char *kind) : m_ask(ask) {
        m_ok = KvStringCreateMutable(0, m_text.OutRef()) &&
               KvStringAppendFormat(m_text, "%s %s", ask ? "ask" : "answer", kind);
    }
    void add(KvStringRef value) {
        if (!m_ok)
            return;
        // The separator is written before the null test, so a missing value still takes up its
        // place and the values after it keep their positions.
        m_ok = KvStringAppendNativeChar(m_text, 0);
        if (!m_ok || value == nullptr)
            return;
        uint32_t nul = 0;
        // A NUL inside the value would read as another separator. For "ab", NUL, "c" the index
        // found is 2, and the first two characters are appended.
        if (m_ask && KvStringFirstIndexOfChar(value, 0, 0, kKvCompareExact, nul))
            m_ok = KvStringAppendSubstring(m_text, value, {0, nul});
        else
            m_ok = KvStringAppend(m_text, value);
    }
    void addCString(const char *text) {
        KvAutoString value;
        if (m_ok)
            m_ok = KvStringCreateWithCString(text, value.OutRef());
        // If the conversion failed, m_ok is already false and add returns at once.
        add(value);
    }
    bool ok() const { return m_ok; }
    // Borrowed: the text belongs to this object.
    KvStringRef text() const { return m_text; }

private:
    bool m_ask;
    bool m_ok;
    KvAutoString m_text;
};

// Lines joined by line feeds.
bool JoinLines(const KvStringRef *lines, uint32_t count, KvStringRef &r_text) {
    KvAutoString text;
    if (!KvStringCreateMutable(0, text.OutRef()))
        return false;
    // The line feed goes before each line but the first, and a null line counts as empty: "a",
    // null, "b" gives "a", an empty line and "b". No lines give empty text.
    for (uint32_t i = 0; i < count; i++)
        if ((i != 0 && !KvStringAppendNativeChar(text, '\n')) ||
            (lines[i] != nullptr && !KvStringAppend(text, lines[i])))
            return false;
    // Handed over only when complete, so a failure leaves the caller's slot untouched.
    r_text = text.Take();
    return true;
}

void AddDirectionFlag(DialogData &data, KvStringRef prompt) {
    // The flag says whether the prompt runs right to left. A missing prompt counts as left to
    // right and sends "false".
    bool leftToRight = prompt == nullptr || KvStringResolvesLeftToRight(prompt);
    data.addCString(leftToRight ? "false" : "true");
}

// Opens the named dialog stack modally (as a sheet when asked) with the
// data in dialogData; the reply is what dialogData holds when it closes.
bool RunDialogStack(KvExecutionContext &context, KvNameRef name, bool sheet, const DialogData &data,
                    KvStringRef &r_reply) {
    KvScriptVariable *variable = KvInterfaceGetDialogDataVariable();
    // The request must be in the variable before the stack opens, since that is where the dialog's
    // scripts find it. An earlier failure to build the data also ends here.
    if (!data.ok() || variable == nullptr || !variable->setValue(data.text()))
        return false;
    // The dialog is looked up from the stack of the object whose script is running; without such
    // an object there is no dialog and the call fails.
    KvStack *from = context.object != nullptr ? AsStack(context.object->getStack()) : nullptr;
    KvStack *dialog = from != nullptr ? from->findStackByName(name) : nullptr;
    if (dialog == nullptr)
        return false;
    // The default stack is the parent unless it has no window, in which case the top stack is
    // tried.
    KvStack *parent = AsStack(KvObjectHandleGet(g_defaultStack));
    if (parent == nullptr || parent->getWindow() == 0)
        parent = AsStack(KvObjectHandleGet(g_topStack));
    // A dialog cannot be its own parent, which could happen when the script runs inside the dialog
    // stack.
    if (parent == dialog)
        parent = nullptr;
    // With no parent left, the dialog's own stored rectangle is used for placement.
    KvRectangle over = parent != nullptr ? parent->getStoredRect() : dialog->getStoredRect();
    uint32_t opened;
    {
        // The inner block ends tracing suppression and the context's stack entry before the reply
        // is read, and does so when the stack failed to open too.
        TraceOff trace;
        KvExecutionContextStackEntry entry(context);
        opened = dialog->openInMode(over, sheet ? kKvStackModeSheet : kKvStackModeModal, sheet ? parent : nullptr, 0,
                                    0);
    }
    if (opened == 0)
        return false;
    KvAutoValue reply;
    // The variable holds the request until something overwrites it, so the dialog's scripts must
    // store their reply there before it closes.
    return variable->copyValue(reply.OutRef()) && context.coerceToString(reply, r_reply);
}

// answer with buttons, colour, ask: a reply is the answer, none cancels.
void ReplyWithText(KvExecutionContext &context, KvStringRef reply) {
    // An answer sets "it" and clears the result; a cancel clears "it" and puts "Cancel" in the
    // result. An empty reply cannot be told from a cancel.
    if (reply != nullptr && !KvStringIsEmpty(reply)) {
        context.storeInIt(reply);
        context.clearResult();
    } else {
        context.clearIt();
        context.storeResultCString("Cancel");
    }
}

// File and folder dialogs: a path, and a second value for the result.
void ReplyWithPath(KvExecutionContext &context, KvStringRef path, KvStringRef second) {
    // Same rule as for text, but a chosen path may bring a second value, such as the file type
    // picked in a platform dialog, which goes into the result.
    if (path != nullptr && !KvStringIsEmpty(path)) {
        context.storeInIt(path);
        if (second != nullptr)
            context.storeResult(second);
        else
            context.clearResult();
    } else {
        context.clearIt();
        context.storeResultCString("Cancel");
    }
}

void RunStackAndReply(KvExecutionContext &context, KvNameRef name, bool sheet, const DialogData &data,
                      bool ask) {
    KvAutoString reply;
    if (!RunDialogStack(context, name, sheet, data, reply.OutRef())) {
        Fail(context);
        return;
    }
    // A lone NUL is how an ask dialog says it was cancelled.
    if (ask && KvStringGetLength(reply) == 1 && KvStringGetCharAtIndex(reply, 0) == 0) {
        // Passing null takes the cancel branch, since the NUL would otherwise count as a
        // one-character answer.
        ReplyWithText(context, nullptr);
        return;
    }
    ReplyWithText(context, reply);
}

void RunFileStackAndReply(KvExecutionContext &context, bool sheet, const DialogData &data) {
    KvAutoString reply;
    if (!RunDialogStack(context, g_fileSelectorName, sheet, data, reply.OutRef())) {
        Fail(context);
        return;
    }
    // A dialog stack gives back the path alone, so the result is cleared on success.
    ReplyWithPath(context, reply, nullptr);
}

const char *FileKind(bool multiple) { return multiple ? "files" : "file"; }

// Combines the two options into the bit set the platform file and folder dialogs take.
uint32_t NativeFlags(bool multiple, bool sheet) {
    return (sheet ? uint32_t(kKvPlatformDialogSheet) : 0u) | (multiple ? uint32_t(kKvPlatformDialogMultiple) : 0u);
}

// The answer is borrowed, not retained, so it must not be released.
KvStringRef OrEmpty(KvStringRef text) { return text != nullptr ? text : kKvEmptyString; }

// Each type text may hold several types, one per line.
class TypeLines {
public:
    // Joining and splitting again flattens the list: the texts "A, line feed, B" and "C" become
    // the three lines A, B and C.
    TypeLines(const KvStringRef *types, uint32_t count) {
        KvAutoString joined;
        KvAutoString lineFeed;
        m_ok = JoinLines(types, count, joined.OutRef()) && KvStringCreateWithCString("\n", lineFeed.OutRef()) &&
               KvStringSplitByDelimiter(joined, lineFeed, kKvCompareExact, m_list.OutRef());
        uint32_t length = m_ok ? KvProperListGetLength(m_list) : 0;
        m_lines = length != 0 ? new (std::nothrow) KvStringRef[length] : nullptr;
        if (length != 0 && m_lines == nullptr)
            m_ok = false;
        // These pointers are borrowed from m_list, which has to live as long as the array.
        for (uint32_t i = 0; m_lines != nullptr && i < length; i++)
            m_lines[i] = static_cast<KvStringRef>(KvProperListFetchElementAtIndex(m_list, i));
        // After a failure the count is 0, so the array is not walked even if it was allocated.
        m_count = m_ok ? length : 0;
    }
    // Frees the array alone; the strings belong to m_list.
    ~TypeLines() { delete[] m_lines; }
    // A copy would delete the same array twice.
    TypeLines(const TypeLines &) = delete;
    TypeLines &operator=(const TypeLines &) = delete;
    bool ok() const { return m_ok; }
    const KvStringRef *lines() const { return m_lines; }
    uint32_t count() const { return m_count; }

private:
    bool m_ok;
    KvAutoProperList m_list;
    KvStringRef *m_lines = nullptr;
    uint32_t m_count = 0;
};

void FileDialog(KvExecutionContext &context, bool ask, bool multiple, KvStringRef prompt, KvStringRef initial,
                KvStringRef filter, const KvStringRef *types, uint32_t count, bool typed, KvStringRef title,
                bool sheet) {
    // Checked before either kind of dialog appears; a refusal leaves "it" and the result as they
    // were.
    if (!context.checkDiskPermission())
        return;
    if (Native(g_systemFileSelector, kFeatureFiles)) {
        KvAutoString path, type;
        bool shown;
        uint32_t flags = NativeFlags(multiple, sheet);
        if (typed) {
            // Must outlive the platform call below, which reads the borrowed lines.
            TypeLines lines(types, count);
            if (!lines.ok()) {
                Fail(context);
                return;
            }
            shown = ask ? KvPlatformAskFileWithTypes(OrEmpty(title), OrEmpty(prompt), lines.lines(), lines.count(),
                                                     initial, flags, path.OutRef(), type.OutRef())
                        : KvPlatformAnswerFileWithTypes(OrEmpty(title), OrEmpty(prompt), lines.lines(),
                                                        lines.count(), initial, flags, path.OutRef(), type.OutRef());
        } else {
            shown = ask ? KvPlatformAskFile(OrEmpty(title), OrEmpty(prompt), OrEmpty(filter), initial, flags,
                                            path.OutRef(), type.OutRef())
                        : KvPlatformAnswerFile(OrEmpty(title), OrEmpty(prompt), OrEmpty(filter), initial, flags,
                                               path.OutRef(), type.OutRef());
        }
        // False is a failure to run the dialog. A cancel is reported as shown with no path, and
        // ReplyWithPath turns that into "Cancel".
        if (!shown) {
            Fail(context);
            return;
        }
        ReplyWithPath(context, path, type);
        return;
    }
    // The stack receives five values in a fixed order: title, prompt, filter, initial path, types.
    // With types given, the filter's place is filled by null so that the rest do not shift.
    DialogData data(ask, ask ? "file" : FileKind(multiple));
    data.add(title);
    data.add(prompt);
    data.add(typed ? nullptr : filter);
    data.add(initial);
    KvAutoString joined;
    if (typed && !JoinLines(types, count, joined.OutRef())) {
        Fail(context);
        return;
    }
    // Without types nothing was joined, and the value is left blank.
    data.add(joined);
    RunFileStackAndReply(context, sheet, data);
}

void PrintDialog(KvExecutionContext &context, KvNameRef name, const char *kind, bool sheet) {
    // Tested first, so without permission neither the platform dialog nor the stack opens.
    if (!context.checkPrintingPermission())
        return;
    KvAutoString reply;
    if (Native(g_systemPrintSelector, kFeaturePrinting)) {
        const char *answer = nullptr;
        // The kind text also picks the platform dialog, so "pagesetup" must stay the same here and
        // in KvInterfaceExecAnswerPageSetup.
        bool pageSetup = strcmp(kind, "pagesetup") == 0;
        // Either a failed dialog or a failed copy of its answer ends in the error status.
        if (!(pageSetup ? KvPrintingRunPageSetupDialog(sheet, answer) : KvPrintingRunPrinterDialog(sheet, answer)) ||
            !KvStringCreateWithCString(answer, reply.OutRef())) {
            Fail(context);
            return;
        }
    } else {
        DialogData data(false, kind);
        if (!RunDialogStack(context, name, sheet, data, reply.OutRef())) {
            Fail(context);
            return;
        }
    }
    context.storeInIt(reply);
    // The reverse of ReplyWithText: here an empty reply means the dialog was accepted, and any
    // text means it was cancelled. The reply itself is in "it" either way.
    if (!KvStringIsEmpty(reply))
        context.storeResultCString("Cancel");
    else
        context.clearResult();
}

} // namespace

// Gives null if the variable could not be created; the next call then tries again. RunDialogStack
// checks for this.
KvScriptVariable *KvInterfaceGetDialogDataVariable(void) {
    if (s_dialogData == nullptr)
        s_dialogData = KvScriptVariableCreateWithName(KvNAME("Kvdialogdata"));
    return s_dialogData;
}

void KvInterfaceExecAnswerNotify(KvExecutionContext &context, uint32_t form, KvStringRef prompt,
                                 const KvStringRef *buttons, uint32_t count, KvStringRef title, bool sheet) {
    // The values are title, prompt, button labels one per line, and the direction flag, in the
    // order the answer dialog reads them.
    DialogData data(false, KindName(form));
    KvAutoString labels;
    if (!JoinLines(buttons, count, labels.OutRef())) {
        Fail(context);
        return;
    }
    data.add(title);
    data.add(prompt);
    data.add(labels);
    AddDirectionFlag(data, prompt);
    RunStackAndReply(context, g_answerDialogName, sheet, data, false);
}

void KvInterfaceExecAnswerColor(KvExecutionContext &context, const KvColor *initial, KvStringRef title, bool sheet) {
    if (Native(g_systemColorSelector, kFeatureColor)) {
        bool chosen = false;
        KvColor color{};
        // With no initial colour the platform dialog starts from the pen colour, whereas the
        // dialog stack below is sent an empty value.
        if (!KvPlatformChooseColor(OrEmpty(title), initial != nullptr ? *initial : g_penColor, sheet, chosen,
                                   color)) {
            Fail(context);
            return;
        }
        KvAutoString text;
        // Channels are 16 bits wide and scripts get the upper 8: 65535 becomes 255 and 32768
        // becomes 128.
        if (chosen && !KvStringFormat(text.OutRef(), "%d,%d,%d", color.red >> 8, color.green >> 8, color.blue >> 8)) {
            Fail(context);
            return;
        }
        // No choice passes null, which is answered as a cancel.
        ReplyWithText(context, chosen ? text.Get() : nullptr);
        return;
    }
    DialogData data(false, "color");
    data.add(title);
    KvAutoString colorText;
    if (initial != nullptr &&
        !KvStringFormat(colorText.OutRef(), "%d,%d,%d", initial->red >> 8, initial->green >> 8, initial->blue >> 8)) {
        Fail(context);
        return;
    }
    data.add(initial != nullptr ? colorText.Get() : kKvEmptyString);
    RunStackAndReply(context, g_colorChooserName, sheet, data, false);
}

void KvInterfaceExecAnswerFileWithFilter(KvExecutionContext &context, bool multiple, KvStringRef prompt,
                                         KvStringRef initial, KvStringRef filter, KvStringRef title, bool sheet) {
    // The false after the empty type list selects the filter form of FileDialog.
    FileDialog(context, false, multiple, prompt, initial, filter, nullptr, 0, false, title, sheet);
}

void KvInterfaceExecAnswerFileWithTypes(KvExecutionContext &context, bool multiple, KvStringRef prompt,
                                        KvStringRef initial, const KvStringRef *types, uint32_t count,
                                        KvStringRef title, bool sheet) {
    // The true marks the call as typed even when count is 0, so an empty type list does not fall
    // back to a filter.
    FileDialog(context, false, multiple, prompt, initial, nullptr, types, count, true, title, sheet);
}

void KvInterfaceExecAnswerFolder(KvExecutionContext &context, bool multiple, KvStringRef prompt, KvStringRef initial,
                                 KvStringRef title, bool sheet) {
    if (!context.checkDiskPermission())
        return;
    if (Native(g_systemFileSelector, kFeatureFiles)) {
        KvAutoString path;
        if (!KvPlatformAnswerFolder(OrEmpty(title), OrEmpty(prompt), initial, NativeFlags(multiple, sheet),
                                    path.OutRef())) {
            Fail(context);
            return;
        }
        ReplyWithPath(context, path, nullptr);
        return;
    }
    DialogData data(false, multiple ? "folders" : "folder");
    data.add(title);
    data.add(prompt);
    // Fills the filter's place, so the initial folder is the fourth value just as in the file
    // dialogs.
    data.add(nullptr);
    data.add(initial);
    RunFileStackAndReply(context, sheet, data);
}

void KvInterfaceExecAnswerPrinter(KvExecutionContext &context, bool sheet) {
    PrintDialog(context, g_printDialogName, "printer", sheet);
}

void KvInterfaceExecAnswerPageSetup(KvExecutionContext &context, bool sheet) {
    PrintDialog(context, g_pageSetupDialogName, "pagesetup", sheet);
}

void KvInterfaceExecAskQuestion(KvExecutionContext &context, uint32_t form, KvStringRef prompt, KvStringRef answer,
                                bool, KvStringRef title, bool sheet) {
    // A code past the table becomes "question" here, where KindName alone would give "plain". The
    // unnamed bool parameter is not used.
    DialogData data(true, KindName(form < kDialogKindCount ? form : kFormQuestion));
    data.add(title);
    data.add(prompt);
    data.add(answer);
    AddDirectionFlag(data, prompt);
    // The final true makes a lone NUL from the dialog count as a cancel.
    RunStackAndReply(context, g_askDialogName, sheet, data, true);
}

void KvInterfaceExecAskPassword(KvExecutionContext &context, bool clear, KvStringRef prompt, KvStringRef answer, bool,
                                KvStringRef title, bool sheet) {
    // Both kinds go to the same ask dialog, which tells them apart by this word. Unlike a
    // question, no direction flag is sent.
    DialogData data(true, clear ? "clear" : "password");
    data.add(title);
    data.add(prompt);
    data.add(answer);
    RunStackAndReply(context, g_askDialogName, sheet, data, true);
}

void KvInterfaceExecAskFile(KvExecutionContext &context, KvStringRef prompt, KvStringRef initial, KvStringRef title,
                            bool sheet) {
    // Neither a filter nor types: the null filter reaches the platform dialog as empty text.
    FileDialog(context, true, false, prompt, initial, nullptr, nullptr, 0, false, title, sheet);
}

void KvInterfaceExecAskFileWithFilter(KvExecutionContext &context, KvStringRef prompt, KvStringRef initial,
                                      KvStringRef filter, KvStringRef title, bool sheet) {
    FileDialog(context, true, false, prompt, initial, filter, nullptr, 0, false, title, sheet);
}

void KvInterfaceExecAskFileWithTypes(KvExecutionContext &context, KvStringRef prompt, KvStringRef initial,
                                     const KvStringRef *types, uint32_t count, KvStringRef title, bool sheet) {
    FileDialog(context, true, false, prompt, initial, nullptr, types, count, true, title, sheet);
}

bool KvInterfaceGetColorDialogColors(KvExecutionContext &context, KvPropertyList &r_lines) {
    KvColor colors[kKvPlatformCustomColorCount];
    KvPlatformGetCustomColors(colors);
    // The trailing parentheses set the slots to null before they are filled.
    KvStringRef *lines = new (std::nothrow) KvStringRef[kKvPlatformCustomColorCount]();
    if (lines == nullptr) {
        Fail(context);
        return false;
    }
    for (uint32_t i = 0; i < kKvPlatformCustomColorCount; i++) {
        const KvColor &color = colors[i];
        // Black stands for an unused slot and gives an empty line; the setter leaves black where
        // it meets an empty line.
        bool made = color.red == 0 && color.green == 0 && color.blue == 0
                        ? KvStringCopy(kKvEmptyString, lines[i])
                        : KvStringFormat(lines[i], "%d,%d,%d", color.red, color.green, color.blue);
        if (!made) {
            // Line i was not made, so only the lines before it are released.
            for (uint32_t j = 0; j < i; j++)
                KvValueRelease(lines[j]);
            delete[] lines;
            Fail(context);
            return false;
        }
    }
    // The array and its strings now belong to the caller.
    r_lines = {kKvPlatformCustomColorCount, lines};
    return true;
}

void KvInterfaceSetColorDialogColors(KvExecutionContext &, const KvPropertyList &list) {
    const KvStringRef *lines = static_cast<const KvStringRef *>(list.elements);
    // All slots start black, so those the list does not reach are reset and do not keep an earlier
    // colour.
    KvColor colors[kKvPlatformCustomColorCount] = {};
    // Lines beyond the number of custom colours are ignored.
    uint32_t count = list.count < kKvPlatformCustomColorCount ? list.count : kKvPlatformCustomColorCount;
    for (uint32_t i = 0; i < count; i++) {
        // Skipped, not closed up: the following colours keep their positions.
        if (KvStringIsEmpty(lines[i]))
            continue;
        KvColor color;
        bool parsed = g_screen != nullptr ? g_screen->parseColor(lines[i], color) : KvColorParse(lines[i], color);
        // The first line that is not a colour ends the reading. Colours before it are still
        // applied, and the slots from there on are black.
        if (!parsed)
            break;
        colors[i] = color;
    }
    KvPlatformSetCustomColors(colors);
}
