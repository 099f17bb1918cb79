// The exported browser functions: each forwards to its operation, and
// answers false (or null) for a null browser, leaving its out value alone.
#include "browser/core/browser.h"

// Returns the same pointer, so a caller can take a reference and store it in one expression.
KvBrowserRef KvBrowserRetain(KvBrowserRef browser) {
    if (browser != nullptr)
        browser->retain();
    return browser;
}

// Gives up one reference; the caller must not use the pointer afterwards unless it holds another.
void KvBrowserRelease(KvBrowserRef browser) {
    if (browser != nullptr)
        browser->release();
}

void *KvBrowserGetNativeLayer(KvBrowserRef browser) {
    return browser != nullptr ? browser->getNativeLayer() : nullptr;
}

// The rectangle comes by reference, so the browser is the only pointer to check.
bool KvBrowserGetRect(KvBrowserRef browser, KvBrowserRect &r_rect) {
    return browser != nullptr && browser->getRect(r_rect);
}

// The rectangle is a non-const reference, so the operation is able to write to the caller's copy.
bool KvBrowserSetRect(KvBrowserRef browser, KvBrowserRect &rect) {
    return browser != nullptr && browser->setRect(rect);
}

// The out pointer is tested before it is dereferenced into a reference. False can mean a null
// argument or a refusal by the browser, and the caller can't tell which.
bool KvBrowserGetBoolProperty(KvBrowserRef browser, KvBrowserProperty property, bool *r_value) {
    return browser != nullptr && r_value != nullptr && browser->getBoolProperty(property, *r_value);
}

bool KvBrowserSetBoolProperty(KvBrowserRef browser, KvBrowserProperty property, bool value) {
    return browser != nullptr && browser->setBoolProperty(property, value);
}

bool KvBrowserGetStringProperty(KvBrowserRef browser, KvBrowserProperty property, char **r_value) {
    return browser != nullptr && r_value != nullptr && browser->getStringProperty(property, *r_value);
}

bool KvBrowserSetStringProperty(KvBrowserRef browser, KvBrowserProperty property, const char *value) {
    return browser != nullptr && browser->setStringProperty(property, value);
}

bool KvBrowserGetIntegerProperty(KvBrowserRef browser, KvBrowserProperty property, int32_t *r_value) {
    return browser != nullptr && r_value != nullptr && browser->getIntegerProperty(property, *r_value);
}

bool KvBrowserSetIntegerProperty(KvBrowserRef browser, KvBrowserProperty property, int32_t value) {
    return browser != nullptr && browser->setIntegerProperty(property, value);
}

bool KvBrowserGoBack(KvBrowserRef browser) {
    return browser != nullptr && browser->goBack();
}

bool KvBrowserGoForward(KvBrowserRef browser) {
    return browser != nullptr && browser->goForward();
}

// The URL is passed on as given, so a null one reaches the operation.
bool KvBrowserGoToURL(KvBrowserRef browser, const char *url) {
    return browser != nullptr && browser->goToURL(url);
}

// Neither string is checked here; both go to the operation unchanged.
bool KvBrowserLoadHTMLText(KvBrowserRef browser, const char *html, const char *base_url) {
    return browser != nullptr && browser->loadHTMLText(html, base_url);
}

bool KvBrowserStopLoading(KvBrowserRef browser) {
    return browser != nullptr && browser->stopLoading();
}

bool KvBrowserReload(KvBrowserRef browser) {
    return browser != nullptr && browser->reload();
}

// A place for the result is required even when the caller has no use for it: with a null r_result
// the script is not run at all.
bool KvBrowserEvaluateJavaScript(KvBrowserRef browser, const char *script, char **r_result) {
    return browser != nullptr && r_result != nullptr && browser->evaluateJavaScript(script, *r_result);
}
