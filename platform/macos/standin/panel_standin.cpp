// Stand-in views and file panels.
#include "platform/macos/standin/panel_standin.h"

#include <algorithm>
#include <map>

namespace {

KvStandinPanelResponder s_responder;

std::map<std::string, std::pair<uint32_t, uint32_t>> &HfsCodes() {
    static std::map<std::string, std::pair<uint32_t, uint32_t>> codes;
    return codes;
}

} // namespace

// Deletes the whole tree below this view. It does not detach the view from its own superview, so a
// child deleted by hand must go through removeFromSuperview() first, or the superview would delete
// it again.
KvStandinView::~KvStandinView() {
    for (KvStandinView *view : m_subviews) {
        view->m_superview = nullptr;
        delete view;
    }
}

void KvStandinView::addSubview(KvStandinView *view) {
    if (view == nullptr)
        return;
    // Detaching first keeps a view in one list only, so it has a single owner. Adding a view again
    // to the same superview moves it to the end.
    view->removeFromSuperview();
    view->m_superview = this;
    m_subviews.push_back(view);
}

void KvStandinView::removeFromSuperview() {
    if (m_superview == nullptr)
        return;
    std::vector<KvStandinView *> &siblings = m_superview->m_subviews;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    m_superview = nullptr;
}

void KvStandinPopUpButton::selectItemAtIndex(int32_t index) {
    if (index < 0 || size_t(index) >= m_items.size())
        return;
    // Stored before the action runs, so the action reads the new index. Choosing the item already
    // selected runs the action too.
    m_selected = index;
    if (m_action)
        m_action();
}

KvStandinSavePanel::KvStandinSavePanel() : m_content({0, 0, 500, 400}) {}

KvStandinSavePanel *KvStandinSavePanel::savePanel() { return new KvStandinSavePanel(); }

KvStandinOpenPanel *KvStandinOpenPanel::openPanel() { return new KvStandinOpenPanel(); }

int32_t KvStandinSavePanel::runModalForDirectory(const std::string &directory, const std::string &file) {
    m_directory = directory;
    m_file = file;
    // Stays at cancel when there is no responder or it leaves the code alone.
    int32_t code = kKvStandinPanelCancelButton;
    // A modal panel cannot wait for later: whatever the responder says ends it.
    if (s_responder)
        s_responder(this, code);
    return code;
}

void KvStandinSavePanel::beginSheetForDirectory(const std::string &directory, const std::string &file,
                                                uint32_t window, std::function<void(int32_t)> didEnd) {
    m_directory = directory;
    m_file = file;
    m_sheetWindow = window;
    // Stored before the responder is asked, so the responder can call endSheet() itself. If it
    // then answers kNow, the endSheet() below finds no callback and does nothing.
    m_didEnd = std::move(didEnd);
    int32_t code = kKvStandinPanelCancelButton;
    if (s_responder && s_responder(this, code) == KvStandinPanelAnswer::kLater)
        return;
    endSheet(code);
}

// Empties m_didEnd before the call, so isSheetRunning() is already false inside didEnd and a new
// sheet can begin there. Nothing here touches the panel after didEnd returns.
void KvStandinSavePanel::endSheet(int32_t code) {
    std::function<void(int32_t)> didEnd = std::move(m_didEnd);
    m_didEnd = nullptr;
    if (didEnd)
        didEnd(code);
}

void KvStandinPanelSetResponder(KvStandinPanelResponder responder) { s_responder = std::move(responder); }

void KvStandinSetHfsCodes(const std::string &path, uint32_t type, uint32_t creator) {
    HfsCodes()[path] = {type, creator};
}

void KvStandinClearHfsCodes(void) { HfsCodes().clear(); }

// On false both results keep the values the caller gave them.
bool KvStandinGetHfsCodes(const std::string &path, uint32_t &r_type, uint32_t &r_creator) {
    auto found = HfsCodes().find(path);
    if (found == HfsCodes().end())
        return false;
    r_type = found->second.first;
    r_creator = found->second.second;
    return true;
}
