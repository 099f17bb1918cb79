// A browser whose operations record their calls and answer as told, and a
// navigation request that records its decision.
#pragma once

#include <string>
#include <vector>

#include "browser/core/browser.h"
#include "browser/core/browser_navigation_request.h"
#include "foundation/c_strings.h"

// Each operation goes through record(), which logs the call and returns answer, so a test sets
// answer to choose success or failure and then reads calls. The outputs are fixed: true, 42,
// "text" and "result", with rect and nativeLayer open to change. When answer is false the outputs
// are left untouched.
class BrowserDouble : public KvBrowser {
public:
    ~BrowserDouble() override { ++destroyed; }

    void *getNativeLayer() override { return record("getNativeLayer") ? nativeLayer : nullptr; }
    bool getRect(KvBrowserRect &r_rect) override {
        if (record("getRect"))
            r_rect = rect;
        return answer;
    }
    // The rectangle is kept even when answer is false, so a test can see what was passed to a
    // failing call.
    bool setRect(const KvBrowserRect &new_rect) override {
        rect = new_rect;
        return record("setRect");
    }
    bool getBoolProperty(KvBrowserProperty property, bool &r_value) override {
        if (record("getBoolProperty", property))
            r_value = true;
        return answer;
    }
    bool setBoolProperty(KvBrowserProperty property, bool value) override {
        return record("setBoolProperty", property, value ? "true" : "false");
    }
    // The clone runs only after record() gave true; the call is logged in either case.
    bool getStringProperty(KvBrowserProperty property, char *&r_value) override {
        return record("getStringProperty", property) && KvCStringClone("text", r_value);
    }
    bool setStringProperty(KvBrowserProperty property, const char *value) override {
        return record("setStringProperty", property, value);
    }
    bool getIntegerProperty(KvBrowserProperty property, int32_t &r_value) override {
        if (record("getIntegerProperty", property))
            r_value = 42;
        return answer;
    }
    bool setIntegerProperty(KvBrowserProperty property, int32_t value) override {
        return record("setIntegerProperty", property, std::to_string(value));
    }
    bool goBack() override { return record("goBack"); }
    bool goForward() override { return record("goForward"); }
    bool goToURL(const char *url) override { return record("goToURL", -1, url); }
    bool loadHTMLText(const char *html, const char *base_url) override {
        return record("loadHTMLText", -1, std::string(html) + " " + base_url);
    }
    bool stopLoading() override { return record("stopLoading"); }
    bool reload() override { return record("reload"); }
    bool evaluateJavaScript(const char *script, char *&r_result) override {
        return record("evaluateJavaScript", -1, script) && KvCStringClone("result", r_result);
    }

    // Reads the handler fields of the base class, so a test can check that all four were cleared.
    bool hasHandlers() const {
        return m_navigationRequestHandler != nullptr || m_navigationHandler != nullptr ||
               m_javaScriptHandler != nullptr || m_progressHandler != nullptr;
    }

    // Shared by all instances and not reset here, so a test should set it to 0 or compare with an
    // earlier value.
    static inline int destroyed = 0;
    bool answer = true;
    // Defaults to the double's own address, a value that is not null and differs between live
    // instances.
    void *nativeLayer = this;
    KvBrowserRect rect = {1, 2, 3, 4};
    // "operation property argument", one per call.
    std::vector<std::string> calls;

private:
    // A negative property or an empty argument is left out of the entry. Property 3 with "true"
    // gives "setBoolProperty 3 true", property 0 is still written, and setting an empty string
    // looks like a call without an argument.
    bool record(const char *operation, int property = -1, const std::string &argument = "") {
        std::string call = operation;
        if (property >= 0)
            call += " " + std::to_string(property);
        if (!argument.empty())
            call += " " + argument;
        calls.push_back(call);
        return answer;
    }
};

// Keeps only the last decision; it stays empty until one of the two methods is called, which shows
// a request still undecided.
class NavigationRequestDouble : public KvBrowserNavigationRequest {
public:
    // Gives null when the fields cannot be set, dropping the half-made request through release()
    // rather than delete. Otherwise the caller holds the new request and releases it.
    static NavigationRequestDouble *make(const char *url, bool is_frame, KvBrowserNavigationType type) {
        auto *request = new NavigationRequestDouble();
        if (request != nullptr && !request->setFields(url, is_frame, type)) {
            request->release();
            return nullptr;
        }
        return request;
    }
    void continueNavigation() override { decision = "continue"; }
    void cancelNavigation() override { decision = "cancel"; }

    std::string decision;
};
