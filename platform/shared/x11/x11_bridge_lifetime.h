// A player's X11 bridge from its start to its stop, alike for both
// players. start chooses once: with DISPLAY naming a server it opens the
// player's presenter there (one line on standard error says why when it
// cannot, and windows stay offscreen), shows the stand-in's windows
// through it and, when the server's CLIPBOARD can be served, makes it the
// shared clipboard, the stand-in's clipboard and the source of the
// presenter's drags. stop undoes that in reverse; the presenter goes only
// under the lock that ask takes, so another thread may ask it meanwhile.
//
// Parts names what each player passes in:
//   Presenter        open(name, r_why), close(), setClipboard(clipboard)
//   ClipboardSystem  the stand-in's clipboard, made over the shared one
//   kProgram         the program the line on standard error names
//   Show(presenter), SetClipboardSystem(system): hand them to the stand-in
//                    (nullptr takes them back)
#pragma once

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/shared/x11/x11_clipboard.h"

template <class Parts>
class KvX11BridgeLifetime {
public:
    using Presenter = typename Parts::Presenter;
    using ClipboardSystem = typename Parts::ClipboardSystem;

    // True when windows are shown on X from now on.
    bool start() {
        if (m_chosen)
            return m_presenter != nullptr;
        m_chosen = true;
        const char *name = std::getenv("DISPLAY");
        if (name == nullptr || *name == '\0')
            return false;
        // The reader selects and reads on its connection while the engine
        // thread makes requests.
        XInitThreads();
        std::unique_ptr<Presenter> presenter(new Presenter());
        const char *why = "";
        if (!presenter->open(name, why)) {
            fprintf(stderr, "%s: X display \"%s\": %s; windows stay offscreen\n", Parts::kProgram, name, why);
            return false;
        }
        m_presenter = presenter.release();
        Parts::Show(m_presenter);
        std::unique_ptr<KvX11Clipboard> clipboard(new KvX11Clipboard());
        if (clipboard->start(name)) {
            m_clipboard = clipboard.release();
            KvX11ClipboardSetShared(m_clipboard);
            m_clipboardSystem = new ClipboardSystem(*m_clipboard);
            Parts::SetClipboardSystem(m_clipboardSystem);
            m_presenter->setClipboard(m_clipboard);
        }
        return true;
    }

    // Closes the windows and the connections; windows stay offscreen after.
    void stop() {
        if (m_presenter == nullptr)
            return;
        if (m_clipboard != nullptr) {
            m_presenter->setClipboard(nullptr);
            Parts::SetClipboardSystem(nullptr);
            KvX11ClipboardSetShared(nullptr);
            delete m_clipboardSystem;
            delete m_clipboard;
            m_clipboardSystem = nullptr;
            m_clipboard = nullptr;
        }
        Parts::Show(nullptr);
        Presenter *presenter = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_presenterLock);
            std::swap(presenter, m_presenter);
        }
        presenter->close();
        delete presenter;
    }

    // What question answers of the presenter; false while there is none.
    // Any thread.
    template <class Question>
    bool ask(Question question) {
        std::lock_guard<std::mutex> guard(m_presenterLock);
        return m_presenter != nullptr && question(*m_presenter);
    }

private:
    bool m_chosen = false;
    Presenter *m_presenter = nullptr;
    KvX11Clipboard *m_clipboard = nullptr;
    ClipboardSystem *m_clipboardSystem = nullptr;
    std::mutex m_presenterLock;
};
