/*
 * Holds the details of a pending navigation and offers them through C functions that refuse null
 * arguments. The request owns its copy of the URL, and readers get copies of their own. Continuing
 * or cancelling is left to the derived class.
 */
#include "browser/core/browser_navigation_request.h"

#include "foundation/c_strings.h"

KvBrowserNavigationRequest::~KvBrowserNavigationRequest() {
    KvCStringDelete(m_url);
}

// The new URL is copied before the old one is deleted, so a failed copy leaves all the fields
// unchanged, and passing the request's current URL works.
bool KvBrowserNavigationRequest::setFields(const char *url, bool is_frame, KvBrowserNavigationType navigation_type) {
    char *copy;
    if (!KvCStringClone(url, copy))
        return false;
    KvCStringDelete(m_url);
    m_url = copy;
    m_isFrame = is_frame;
    m_navigationType = navigation_type;
    return true;
}

KvBrowserNavigationRequestRef KvBrowserNavigationRequestRetain(KvBrowserNavigationRequestRef request) {
    if (request != nullptr)
        request->retain();
    return request;
}

void KvBrowserNavigationRequestRelease(KvBrowserNavigationRequestRef request) {
    if (request != nullptr)
        request->release();
}

bool KvBrowserNavigationRequestGetURL(KvBrowserNavigationRequestRef request, char **r_url) {
    if (request == nullptr || r_url == nullptr)
        return false;
    // Copied into a local first, so the caller's pointer changes only on success.
    char *copy;
    if (!KvCStringClone(request->getURL(), copy))
        return false;
    *r_url = copy;
    return true;
}

bool KvBrowserNavigationRequestGetNavigationType(KvBrowserNavigationRequestRef request,
                                                 KvBrowserNavigationType *r_type) {
    if (request == nullptr || r_type == nullptr)
        return false;
    *r_type = request->getNavigationType();
    return true;
}

bool KvBrowserNavigationRequestIsFrame(KvBrowserNavigationRequestRef request, bool *r_is_frame) {
    if (request == nullptr || r_is_frame == nullptr)
        return false;
    *r_is_frame = request->isFrame();
    return true;
}

// True means only that the request was told to continue; the operation itself reports no result.
bool KvBrowserNavigationRequestContinue(KvBrowserNavigationRequestRef request) {
    if (request == nullptr)
        return false;
    request->continueNavigation();
    return true;
}

bool KvBrowserNavigationRequestCancel(KvBrowserNavigationRequestRef request) {
    if (request == nullptr)
        return false;
    request->cancelNavigation();
    return true;
}
