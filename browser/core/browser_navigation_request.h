// A navigation a page is about to make, raised by an implementation and
// decided by continuing or cancelling it.
#pragma once

#include "browser/core/browser_ref_counted.h"
#include "browser/core/kv_browser.h"

class KvBrowserNavigationRequest : public KvBrowserRefCounted {
public:
    ~KvBrowserNavigationRequest() override;

    virtual const char *getURL() { return m_url; }
    virtual bool isFrame() { return m_isFrame; }
    virtual KvBrowserNavigationType getNavigationType() { return m_navigationType; }
    virtual void continueNavigation() = 0;
    virtual void cancelNavigation() = 0;

protected:
    // Keeps a copy of the URL; false when the copy fails.
    bool setFields(const char *url, bool is_frame, KvBrowserNavigationType navigation_type);

private:
    char *m_url = nullptr;
    bool m_isFrame = false;
    KvBrowserNavigationType m_navigationType = kKvBrowserNavigationTypeOther;
};
