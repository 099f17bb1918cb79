// The script heap of one document (duktape, capped): window, document
// (documentElement.outerHTML, body.style), location, window.open, alert,
// confirm, history and the page interfaces the player installs. A script
// running past the limit ends the program (the player sees it go).
#pragma once

#include <string>

#include "platform/shared/duktape_heap.h"

class KvPageDocument;
class KvScriptHostWriter;

// What page script asks of the program's session.
class KvPageScriptDelegate {
public:
    // The page call's whole message (kKvPageCall).
    virtual void pageCall(KvScriptHostWriter &message) = 0;
    // The URL as the page wrote it, from the document whose script asked.
    virtual void navigate(const KvPageDocument &from, const std::string &url, bool new_window) = 0;
    virtual void alert(const std::string &text) = 0;
    virtual bool confirm(const std::string &text) = 0;
    virtual void history(int32_t steps) = 0;

protected:
    virtual ~KvPageScriptDelegate() = default;
};

class KvPageScriptHeap {
public:
    KvPageScriptHeap(const KvPageDocument &document, KvPageScriptDelegate &delegate);
    ~KvPageScriptHeap();
    KvPageScriptHeap(const KvPageScriptHeap &) = delete;
    KvPageScriptHeap &operator=(const KvPageScriptHeap &) = delete;

    // window[name] answers every method name with a function sending the
    // call and its arguments to the player.
    void install(const std::string &name);
    // The value of the last statement as a string (r_defined false for
    // undefined); false when the script throws or there is no heap.
    bool run(const std::string &script, std::string &r_value, bool &r_defined);

    const KvPageDocument &document() const { return m_document; }
    KvPageScriptDelegate &delegate() const { return m_delegate; }

private:
    const KvPageDocument &m_document;
    KvPageScriptDelegate &m_delegate;
    KvDuktapeHeapBudget m_budget;
    duk_context *m_context;
};

// The script time limit (10 s; HALVEX_PAGE_SCRIPT_LIMIT_MS for tests) is
// not counted while the player answers an alert or a confirm.
void KvPageScriptClockPause();
void KvPageScriptClockResume();
