/*
 * Keeps the notes, widget names and prepared replies that the widget suites share, in tables that
 * live as long as the process. WidgetTestNote records the running widget's event with the engine
 * state around it, then looks up a reply under the widget's name and the event, which may run an
 * action, throw an error or supply the result. WidgetRecorderReset has to run between tests, or
 * names and replies would carry over.
 */
#include "tests/widget/support/widget_recorder.h"

#include "engine/objects/controls/widget.h"
#include "engine/objects/model/object_state.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_name.h"
#include "foundation/kv_std_string.h"
#include "foundation/kv_string.h"
#include "foundation/kv_value.h"
#include "modules/widget/kv_widget_kernel.h"
#include "modules/widget/widget_event_manager.h"

namespace {

std::string Describe(KvValueRef value) {
    if (value == nullptr || value == kKvNull)
        return "";
    if (KvValueGetTypeCode(value) == kKvValueTypeCodeString)
        return KvStringToStdUtf8(static_cast<KvStringRef>(value));
    KvAutoString text;
    if (!KvValueCopyDescription(value, text.OutRef())) {
        // Clears the error left by the failed description, so that it is not taken for the
        // handler's own.
        KvErrorReset();
        return "<?>";
    }
    return KvStringToStdUtf8(text);
}

} // namespace

std::vector<WidgetNote> &WidgetNotes() {
    static std::vector<WidgetNote> notes;
    return notes;
}

std::map<KvValueRef, std::string> &WidgetNames() {
    static std::map<KvValueRef, std::string> names;
    return names;
}

std::map<std::string, WidgetReply> &WidgetReplies() {
    static std::map<std::string, WidgetReply> replies;
    return replies;
}

std::vector<std::string> WidgetNoteEvents() {
    std::vector<std::string> events;
    for (const WidgetNote &note : WidgetNotes())
        events.push_back(note.widget + " " + note.event);
    return events;
}

void WidgetRecorderReset() {
    WidgetNotes().clear();
    WidgetNames().clear();
    // The table holds plain retained references, which clear alone would not give up.
    for (auto &entry : WidgetReplies())
        KvValueRelease(entry.second.value);
    WidgetReplies().clear();
}

// Returns a retained value that the caller must release, or null with an error thrown.
KV_API KvValueRef WidgetTestNote(KvValueRef event, KvValueRef value) {
    WidgetNote note;
    auto named = WidgetNames().find(g_currentWidget);
    note.widget = named != WidgetNames().end() ? named->second : "?";
    note.event = Describe(event);
    note.value = Describe(value);
    note.lock = g_noScriptAccessCount;
    KvWidgetKernel *kernel = KvWidgetGetKernel(g_currentWidget);
    KvWidget *host = kernel != nullptr ? kernel->getHost() : nullptr;
    // -1 stands for no host, which a real count of 0 could not show.
    note.busy = host != nullptr ? host->getBusyCount() : -1;
    KvObject *target = KvObjectHandleGet(g_messageTarget);
    note.target = target != nullptr && target->getName() != nullptr ? KvStringToStdUtf8(KvNameGetString(target->getName())) : "";
    KvValueRef from = g_widgetEventManager != nullptr ? g_widgetEventManager->getTarget() : nullptr;
    auto fromName = WidgetNames().find(from);
    note.passedFrom = from == nullptr || from == kKvNull ? "-" : fromName != WidgetNames().end() ? fromName->second : "?";
    // Stored before the action runs, so notes made by the action come after this one.
    WidgetNotes().push_back(note);
    auto reply = WidgetReplies().find(note.widget + " " + note.event);
    if (reply == WidgetReplies().end())
        return KvValueRetain(kKvNull);
    // The entry is read again afterwards, so an action may add replies but must not erase its own.
    if (reply->second.action)
        reply->second.action();
    if (reply->second.fail) {
        std::string message = note.widget + " " + note.event + " failed";
        KvAutoString text;
        KvStringCreateWithCString(message.c_str(), text.OutRef());
        KvErrorThrowGeneric(text);
        return nullptr;
    }
    return KvValueRetain(reply->second.value != nullptr ? reply->second.value : kKvNull);
}
