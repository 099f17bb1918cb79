/*
 * Holds the four handlers of a browser and forwards its events to them. The setters and the
 * destructor share ReplaceHandler, which keeps the reference counts balanced. The event methods
 * call the handler synchronously on the caller's thread and do nothing when none is set; a
 * subclass that needs another thread overrides them.
 */
#include "browser/core/browser.h"

namespace {

template <typename Handler>
void ReplaceHandler(Handler *&x_slot, Handler *handler) {
    // The new handler is retained before the old one is released, so setting the same handler
    // again is harmless: a count of 1 goes to 2 and back to 1 instead of reaching 0 and destroying
    // it.
    if (handler != nullptr)
        handler->retain();
    Handler *old = x_slot;
    // The slot is updated before the release, so code run by the old handler's destruction already
    // sees the new value.
    x_slot = handler;
    if (old != nullptr)
        old->release();
}

} // namespace

KvBrowser::~KvBrowser() {
    // The type is spelled out because it cannot be deduced from nullptr.
    ReplaceHandler<KvBrowserNavigationRequestHandler>(m_navigationRequestHandler, nullptr);
    ReplaceHandler<KvBrowserNavigationHandler>(m_navigationHandler, nullptr);
    ReplaceHandler<KvBrowserJavaScriptHandler>(m_javaScriptHandler, nullptr);
    ReplaceHandler<KvBrowserProgressHandler>(m_progressHandler, nullptr);
}

void KvBrowser::setNavigationRequestHandler(KvBrowserNavigationRequestHandler *handler) {
    ReplaceHandler(m_navigationRequestHandler, handler);
}

void KvBrowser::setNavigationHandler(KvBrowserNavigationHandler *handler) {
    ReplaceHandler(m_navigationHandler, handler);
}

void KvBrowser::setJavaScriptHandler(KvBrowserJavaScriptHandler *handler) {
    ReplaceHandler(m_javaScriptHandler, handler);
}

void KvBrowser::setProgressHandler(KvBrowserProgressHandler *handler) {
    ReplaceHandler(m_progressHandler, handler);
}

bool KvBrowser::onNavigationRequest(KvBrowserNavigationRequest *request) {
    // The only event with an answer: the handler's own result, or false when there is none.
    return m_navigationRequestHandler != nullptr && m_navigationRequestHandler->onNavigationRequest(this, request);
}

// Strings are passed through uncopied, here and in the events below, so they need to live only
// until the handler returns.
void KvBrowser::onNavigationBegin(bool is_frame, const char *url) {
    if (m_navigationHandler != nullptr)
        m_navigationHandler->onNavigationBegin(this, is_frame, url);
}

void KvBrowser::onNavigationComplete(bool is_frame, const char *url) {
    if (m_navigationHandler != nullptr)
        m_navigationHandler->onNavigationComplete(this, is_frame, url);
}

void KvBrowser::onNavigationFailed(bool is_frame, const char *url, const char *error) {
    if (m_navigationHandler != nullptr)
        m_navigationHandler->onNavigationFailed(this, is_frame, url, error);
}

void KvBrowser::onDocumentLoadBegin(bool is_frame, const char *url) {
    if (m_navigationHandler != nullptr)
        m_navigationHandler->onDocumentLoadBegin(this, is_frame, url);
}

void KvBrowser::onDocumentLoadComplete(bool is_frame, const char *url) {
    if (m_navigationHandler != nullptr)
        m_navigationHandler->onDocumentLoadComplete(this, is_frame, url);
}

void KvBrowser::onDocumentLoadFailed(bool is_frame, const char *url, const char *error) {
    if (m_navigationHandler != nullptr)
        m_navigationHandler->onDocumentLoadFailed(this, is_frame, url, error);
}

void KvBrowser::onNavigationRequestUnhandled(bool is_frame, const char *url) {
    if (m_navigationHandler != nullptr)
        m_navigationHandler->onNavigationRequestUnhandled(this, is_frame, url);
}

void KvBrowser::onJavaScriptCall(const char *handler, KvBrowserList *parameters) {
    // The list is lent for the call; no reference is added here.
    if (m_javaScriptHandler != nullptr)
        m_javaScriptHandler->onJavaScriptCall(this, handler, parameters);
}

void KvBrowser::onProgressChanged(const char *url, int32_t progress) {
    if (m_progressHandler != nullptr)
        m_progressHandler->onProgressChanged(this, url, progress);
}
