// What a page may load: file: documents the player asked for (and, from a
// file: document, files in its own folder and below), data: and about:blank,
// and http: from 127.0.0.1 only (no proxy; each redirect checked the same
// way). Everything else fails with a load error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// A server's request for credentials: the host and port it answers on, its
// realm and its scheme (lower case).
struct KvPageAuthChallenge {
    std::string host;
    uint32_t port = 0;
    std::string realm, scheme;
};

struct KvPageFetchPolicy {
    // The folder (with a trailing "/") file: loads may read; empty for none.
    std::string fileFolder;
    std::string userAgent;
    // Asked once per resource that answers 401; false gives the 401 page.
    std::function<bool(const KvPageAuthChallenge &challenge, std::string &r_user, std::string &r_password)> authenticate;
};

struct KvPageResource {
    // The URL the body came from, after redirects.
    std::string url;
    std::string body;
};

// The URL resolved against the base; false when it cannot be.
bool KvPageResolveURL(const std::string &base, const std::string &reference, std::string &r_url);
bool KvPageFetch(const std::string &url, const KvPageFetchPolicy &policy, KvPageResource &r_resource,
                 std::string &r_error);
// The folder a file: URL's document may read from; empty for other URLs.
std::string KvPageFileFolderOf(const std::string &url);
