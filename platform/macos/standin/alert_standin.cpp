/*
 * Answers an alert through one responder shared by the whole process, whose button index runModal
 * turns into a return code.
 */
#include "platform/macos/standin/alert_standin.h"

namespace {

KvStandinAlertResponder &Responder() {
    static KvStandinAlertResponder s_responder;
    return s_responder;
}

} // namespace

void KvStandinAlertSetResponder(KvStandinAlertResponder responder) {
    Responder() = std::move(responder);
}

int32_t KvStandinAlert::runModal() {
    // An alert shows at least its default button.
    if (m_buttons.empty())
        m_buttons.push_back("OK");
    size_t chosen = Responder() ? Responder()(*this) : m_buttons.size() - 1;
    // With two buttons, an answer of 5 becomes index 1, returned as 1001.
    if (chosen >= m_buttons.size())
        chosen = m_buttons.size() - 1;
    return kKvStandinAlertFirstButtonReturn + int32_t(chosen);
}
