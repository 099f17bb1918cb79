// A stand-in NSAlert: a message and buttons, answered by the responder a
// test installs (there is no user here); without one, runModal answers the
// last button, the one that cancels.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum : int32_t { kKvStandinAlertFirstButtonReturn = 1000 };

class KvStandinAlert {
public:
    void setMessageText(const std::string &text) { m_message = text; }
    const std::string &messageText() const { return m_message; }
    void addButtonWithTitle(const std::string &title) { m_buttons.push_back(title); }
    const std::vector<std::string> &buttonTitles() const { return m_buttons; }
    // kKvStandinAlertFirstButtonReturn plus the chosen button's index.
    int32_t runModal();

private:
    std::string m_message;
    std::vector<std::string> m_buttons;
};

// The index of the button the user chooses.
typedef std::function<size_t(const KvStandinAlert &alert)> KvStandinAlertResponder;
void KvStandinAlertSetResponder(KvStandinAlertResponder responder);
