// The suites' side of the test widget modules: every handler of
// tests/modules/widget_modules.hma calls WidgetTestNote, which records what
// the handler saw (its widget, the script-access lock, the host's busy
// count, the message target) and answers the reply set for that widget and
// event, or fails, or runs an action first.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/kv_base.h"

struct WidgetNote {
    std::string widget; // the name given to g_currentWidget, or "?"
    std::string event;
    std::string value;  // the value's description, "" for none
    int32_t lock;
    int32_t busy;       // the host's busy count, -1 without a host
    std::string target; // the message target's name, "" for none
    std::string passedFrom; // the event manager's target, "-" for none
};

struct WidgetReply {
    KvValueRef value = nullptr; // retained; answered
    bool fail = false;          // throws "<widget> <event> failed"
    std::function<void()> action;
};

std::vector<WidgetNote> &WidgetNotes();
// Names of widget values (not retained) as notes show them.
std::map<KvValueRef, std::string> &WidgetNames();
// By "<widget> <event>".
std::map<std::string, WidgetReply> &WidgetReplies();
// "<widget> <event>" for each note, in order.
std::vector<std::string> WidgetNoteEvents();
// Drops the notes, names and replies.
void WidgetRecorderReset();

KV_API KvValueRef WidgetTestNote(KvValueRef event, KvValueRef value);
