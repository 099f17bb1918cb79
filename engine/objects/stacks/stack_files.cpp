// What a stack does for the files and scripts around it: paths relative to
// its file, the stackFiles table, saving on request, show invisibles, and
// the attachment callbacks and externals that follow its window.
#include <string>
#include <vector>

#include "engine/core/dispatcher.h"
#include "engine/core/engine_globals.h"
#include "engine/core/path_text.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_wrappers.h"
#include "engine/objects/stacks/stack.h"
#include "engine/objects/stacks/stack_externals.h"
#include "engine/script/core/execution_context.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_compare.h"

KvExternalHandlerIndex *(*g_externalHandlerIndexCreate)(void) = nullptr;

// One registration in the list at m_attachments. Context and callback together identify it, so one
// callback may be registered with several contexts.
struct KvStackAttachment {
    KvStackAttachment *next;
    void *context;
    KvStackAttachmentCallback callback;
};

namespace {

// True when no handler has claimed the message, so that the engine's own action may follow.
bool TravelsOn(KvEngineStatus status) { return status == kKvEngineStatusPass || status == kKvEngineStatusNotHandled; }

std::u16string TextOf(KvStringRef string) {
    return string != nullptr ? KvPathTextFromString(string) : std::u16string();
}

// Without a leading "./" or ".\".
std::u16string WithoutDotPrefix(const std::u16string &path) {
    // Takes off one prefix only: "./a/b" becomes "a/b", but "././a" becomes "./a".
    if (path.size() >= 2 && path[0] == u'.' && (path[1] == u'/' || path[1] == u'\\'))
        return path.substr(2);
    return path;
}

// Up to and including the last "/"; empty when there is none.
std::u16string FolderOf(const std::u16string &path) {
    // "/a/main.x" gives "/a/". The slash is kept so that callers can append a name directly.
    size_t slash = path.rfind(u'/');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash + 1);
}

// Lines at LF, CR or CR LF.
std::vector<std::u16string> SplitLines(const std::u16string &text) {
    std::vector<std::u16string> lines;
    std::u16string line;
    for (size_t i = 0; i < text.size(); i++) {
        char16_t unit = text[i];
        if (unit == u'\r' || unit == u'\n') {
            lines.push_back(line);
            line.clear();
            // Skips the LF of a CR LF, which would otherwise count as a second, empty line.
            if (unit == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                i++;
        } else {
            line += unit;
        }
    }
    // A final line end adds no empty line, while blank lines in between are kept: "a", LF, LF,
    // "b", LF gives "a", "" and "b". Callers pass over the empty ones themselves.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// A failed conversion counts as no match.
bool SameTextCaseless(const std::u16string &a, KvNameRef name) {
    KvAutoString text;
    return KvPathTextToString(a, text.OutRef()) &&
           KvStringIsEqualTo(text, KvNameGetString(name), kKvCompareCaseless);
}

} // namespace

// --- paths -------------------------------------------------------------------

bool KvStack::resolveRelativePath(KvStringRef path, KvStringRef &r_path) {
    // An empty path fails but still hands out a retained empty string; the failure for want of a
    // folder, further down, leaves r_path untouched.
    if (path == nullptr || KvStringGetLength(path) == 0) {
        r_path = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
        return false;
    }
    // A stack with no file of its own, such as a substack, borrows the file name of the stack that
    // owns it, one level up only.
    KvStringRef base = m_fileName;
    if ((base == nullptr || KvStringGetLength(base) == 0) && getOwner() != nullptr &&
        getOwner()->getType() == kKvObjectTypeStack)
        base = static_cast<KvStack *>(getOwner())->getFileName();
    std::u16string folder = FolderOf(TextOf(base));
    if (folder.empty())
        return false;
    // With the file "/a/main.x", the path "./pics/b.png" becomes "/a/pics/b.png".
    return KvPathTextToString(folder + WithoutDotPrefix(TextOf(path)), r_path);
}

bool KvStack::resolvePathIfExists(KvStringRef path, KvStringRef &r_path) {
    KvAutoString resolved;
    // The result is true either way: a path that does not resolve, or resolves to nothing on disk,
    // comes back as it was given. The caller cannot tell the two apart from the return value, and
    // owns a reference to r_path in both cases.
    if (resolveRelativePath(path, resolved.OutRef()) && KvSysFileOrFolderExists(resolved, true)) {
        r_path = resolved.Take();
        return true;
    }
    r_path = static_cast<KvStringRef>(KvValueRetain(path != nullptr ? path : kKvEmptyString));
    return true;
}

// Only joins the texts and does not look whether the file exists. On an empty path or an unknown
// current folder it returns false and leaves r_path alone.
bool KvResolvePathInCurrentFolder(KvStringRef path, KvStringRef &r_path) {
    if (path == nullptr || KvStringGetLength(path) == 0)
        return false;
    KvAutoString folder;
    if (!KvSysGetCurrentFolder(folder.OutRef()))
        return false;
    return KvPathTextToString(TextOf(folder) + u"/" + WithoutDotPrefix(TextOf(path)), r_path);
}

// --- stack files -------------------------------------------------------------

bool KvParseStackFiles(KvStringRef text, KvStringRef &r_lines, uint32_t &r_count) {
    // Set first, so a text without one usable line succeeds with a null r_lines and a count of 0.
    r_lines = nullptr;
    r_count = 0;
    std::u16string kept;
    for (const std::u16string &line : SplitLines(TextOf(text))) {
        size_t comma = line.find(u',');
        // A line needs a comma with something after it: "help,docs/h.x" is kept, "help" and
        // "help," are dropped without an error.
        if (line.empty() || comma == std::u16string::npos || comma + 1 >= line.size())
            continue;
        if (r_count++ != 0)
            kept += u'\n';
        kept += line;
    }
    return r_count == 0 || KvPathTextToString(kept, r_lines);
}

void KvStack::setStackFiles(KvStringRef text) {
    KvStringRef kept = nullptr;
    uint32_t count = 0;
    // The new table is built before the old one is touched, so a failed conversion leaves both the
    // table and its flag as they were.
    if (!KvParseStackFiles(text, kept, count))
        return;
    KvStringRef old = m_stackFiles;
    // Takes over the reference made by the parser; null when no line was kept.
    m_stackFiles = kept;
    KvValueRelease(old);
    // The flag must agree with the table: set when it has lines, cleared when it has none.
    changeFlags(count != 0 ? kKvStackFlagStackFiles : 0u, kKvStackFlagStackFiles);
}

bool KvStack::getStackFilesString(KvStringRef &r_text) {
    r_text = static_cast<KvStringRef>(KvValueRetain(m_stackFiles != nullptr ? m_stackFiles : kKvEmptyString));
    return true;
}

bool KvStack::getStackFilePath(KvNameRef name, KvStringRef &r_path) {
    if (name == nullptr || m_stackFiles == nullptr)
        return false;
    // The first line whose name matches wins, whatever the case of its letters. The split is at
    // the first comma, so a path may hold commas itself.
    for (const std::u16string &line : SplitLines(TextOf(m_stackFiles))) {
        size_t comma = line.find(u',');
        if (comma == std::u16string::npos || !SameTextCaseless(line.substr(0, comma), name))
            continue;
        std::u16string path = line.substr(comma + 1);
        std::u16string file = TextOf(m_fileName);
        // A path stays as given when it begins with "/", has ":" as its second character, or the
        // stack has no file to be relative to. Otherwise "docs/h.x" for the stack file "/a/main.x"
        // gives "/a/docs/h.x".
        bool asGiven = file.empty() || (!path.empty() && path[0] == u'/') || (path.size() > 1 && path[1] == u':');
        std::u16string folder = asGiven ? std::u16string() : FolderOf(file);
        return KvPathTextToString(folder + path, r_path);
    }
    return false;
}

// --- saving ------------------------------------------------------------------

KvIoStatus KvStack::sendSaveRequest(KvStringRef file, int32_t version) {
    // The message below may run a script that deletes this stack; the handle tells afterwards
    // whether it still exists.
    KvAutoObjectHandle held(this);
    // A stack not yet opened may have no card: the stack hears it itself.
    KvObject *target = m_currentCard != nullptr ? static_cast<KvObject *>(m_currentCard) : this;
    KvEngineStatus status = target->message(g_saveStackRequestName, nullptr);
    // A handler that deals with the request ends it here with a normal status and nothing written.
    // Only a request passed on or not handled reaches the dispatcher, which is given the main
    // stack even when a substack was asked.
    if (!TravelsOn(status) || held.get() == nullptr || g_dispatcher == nullptr)
        return kKvIoStatusNormal;
    return g_dispatcher->saveStack(getMainStack(), file, version);
}

// --- show invisibles ---------------------------------------------------------

bool KvStack::showsInvisibles() const { return m_showInvisibles == 0 ? g_showInvisibles : m_showInvisibles == 1; }

// 0 follows g_showInvisibles, 1 shows them and other values hide them. The outcome is compared,
// not the setting: going from 0 to 1 while the global is on redraws nothing.
void KvStack::setShowInvisibles(uint32_t value) {
    bool before = showsInvisibles();
    m_showInvisibles = value;
    if (showsInvisibles() != before)
        dirtyAll();
}

// --- attachment callbacks and externals --------------------------------------

bool KvStack::addAttachmentCallback(void *context, KvStackAttachmentCallback callback) {
    // Registering the same pair again succeeds without a second node or a second call.
    for (KvStackAttachment *node = m_attachments; node != nullptr; node = node->next)
        if (node->context == context && node->callback == callback)
            return true;
    KvStackAttachment *node = new (std::nothrow) KvStackAttachment{m_attachments, context, callback};
    if (node == nullptr)
        return false;
    m_attachments = node;
    // The window is already there, so its attach event has gone by; the newcomer is told at once.
    if (m_window != 0)
        callback(context, this, kKvStackAttachmentAttached);
    return true;
}

void KvStack::removeAttachmentCallback(void *context, KvStackAttachmentCallback callback) {
    // Walks the links rather than the nodes, so that the head is unlinked in the same way as any
    // other node.
    for (KvStackAttachment **link = &m_attachments; *link != nullptr; link = &(*link)->next)
        if ((*link)->context == context && (*link)->callback == callback) {
            KvStackAttachment *node = *link;
            *link = node->next;
            delete node;
            return;
        }
}

// A callback may remove its own node or others: the pairs are copied first
// and each is called only while it is still registered.
void KvStack::notifyAttachmentCallbacks(uint32_t event) {
    std::vector<std::pair<void *, KvStackAttachmentCallback>> pairs;
    for (KvStackAttachment *node = m_attachments; node != nullptr; node = node->next)
        pairs.emplace_back(node->context, node->callback);
    // A pair registered during this round is not in the copy and does not get this event from
    // here.
    for (const auto &pair : pairs) {
        bool registered = false;
        for (KvStackAttachment *node = m_attachments; node != nullptr && !registered; node = node->next)
            registered = node->context == pair.first && node->callback == pair.second;
        if (registered)
            pair.second(pair.first, this, event);
    }
}

void KvStack::notifyWindowAttached() {
    notifyAttachmentCallbacks(kKvStackAttachmentAttached);
    // An index that already exists is kept, so a second attach without a detach between does not
    // load the libraries twice.
    if (m_externals == nullptr || KvStringGetLength(m_externals) == 0 || m_externalHandlers != nullptr ||
        !KvSecurityCanUseExternals() || g_externalHandlerIndexCreate == nullptr)
        return;
    m_externalHandlers = g_externalHandlerIndexCreate();
    if (m_externalHandlers == nullptr)
        return;
    for (const std::u16string &line : SplitLines(TextOf(m_externals))) {
        KvAutoString name;
        if (!line.empty() && KvPathTextToString(line, name.OutRef()))
            m_externalHandlers->load(name);
    }
    // An index without handlers is dropped, so a non-null m_externalHandlers means there was
    // something to call. The next attach then tries the libraries again.
    if (m_externalHandlers->isEmpty()) {
        delete m_externalHandlers;
        m_externalHandlers = nullptr;
    }
}

void KvStack::notifyWindowDetached() {
    // The callbacks run while the external handlers are still loaded; the index goes only after
    // them.
    notifyAttachmentCallbacks(kKvStackAttachmentDetached);
    delete m_externalHandlers;
    m_externalHandlers = nullptr;
}

void KvStack::releaseAttachments() {
    // Must come before the nodes are freed, as the callbacks are found through them.
    notifyAttachmentCallbacks(kKvStackAttachmentDeleted);
    while (KvStackAttachment *node = m_attachments) {
        // The head moves on before its node is deleted, leaving m_attachments null at the end.
        m_attachments = node->next;
        delete node;
    }
    delete m_externalHandlers;
    m_externalHandlers = nullptr;
}
