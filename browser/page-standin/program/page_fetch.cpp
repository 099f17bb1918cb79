/*
 * Loads the bytes behind a URL and resolves references against a base. KvPageFetch chooses the
 * path: data: is decoded in memory, file: is read from inside the policy's folder, and http: goes
 * through libcurl one hop at a time, so that each redirect target meets the same host check.
 * KvPageFileFolderOf gives a folder in the form the file check compares with, since both sides go
 * through realpath. Failed fetches return false with an error text.
 */
#include "browser/page-standin/program/page_fetch.h"

#include <cctype>
#include <cstdlib>
#include <curl/curl.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bodies past this fail to load.
constexpr size_t kMaxBody = 64u << 20;
// Ten redirects make up to eleven addresses, the first included.
constexpr int kMaxRedirects = 10;

struct UrlParts {
    std::string scheme, host, path;
};

struct CurlUrlDeleter {
    void operator()(CURLU *url) const { curl_url_cleanup(url); }
};

bool Part(CURLU *url, CURLUPart part, std::string &r_text, unsigned flags = 0) {
    char *text = nullptr;
    // libcurl allocates the text, so it is copied and freed here. When the part is absent, r_text
    // keeps what it held.
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK)
        return false;
    r_text = text;
    curl_free(text);
    return true;
}

bool Split(const std::string &text, UrlParts &r_parts) {
    std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
    // The flag lets schemes libcurl has no handler for parse as well, which leaves the choice of
    // schemes to the callers.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
        !Part(url.get(), CURLUPART_SCHEME, r_parts.scheme))
        return false;
    Part(url.get(), CURLUPART_HOST, r_parts.host);
    Part(url.get(), CURLUPART_PATH, r_parts.path, CURLU_URLDECODE);
    return true;
}

std::string LowerPrefix(const std::string &text, size_t count) {
    // substr clamps the count, so a short text or a count of npos is fine.
    std::string prefix = text.substr(0, count);
    for (char &c : prefix)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return prefix;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string PercentDecoded(const std::string &text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        int high, low;
        // An escape needs both of its digits: "%41" becomes "A", while "%4" and "%zz" stay as
        // written.
        if (text[i] == '%' && i + 2 < text.size() &&
            (high = HexDigit(text[i + 1])) >= 0 && (low = HexDigit(text[i + 2])) >= 0) {
            out.push_back(char(high * 16 + low));
            i += 2;
        } else
            out.push_back(text[i]);
    }
    return out;
}

bool Base64Decoded(const std::string &text, std::string &r_bytes) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        // Padding and white space are skipped wherever they stand; the number of characters left
        // over at the end decides how many bytes the last group holds.
        if (c == '=' || std::isspace(static_cast<unsigned char>(c)))
            continue;
        size_t value = alphabet.find(c);
        if (value == std::string::npos)
            return false;
        bits = bits << 6 | uint32_t(value);
        if (++count == 4) {
            r_bytes.push_back(char(bits >> 16));
            r_bytes.push_back(char(bits >> 8));
            r_bytes.push_back(char(bits));
            bits = 0;
            count = 0;
        }
    }
    // One leftover character carries only 6 bits, too few for a byte.
    if (count == 1)
        return false;
    // Two leftovers hold 12 bits, of which the low 4 are dropped; three hold 18, of which the low
    // 2 are. "TWE=" leaves three characters: shifting by 10 gives "M" and by 2 gives "a", the cast
    // to char cutting off the higher bits.
    if (count >= 2)
        r_bytes.push_back(char(bits >> (count == 2 ? 4 : 10)));
    if (count == 3)
        r_bytes.push_back(char(bits >> 2));
    return true;
}

bool FetchData(const std::string &url, KvPageResource &r_resource, std::string &r_error) {
    size_t comma = url.find(',');
    if (comma == std::string::npos) {
        r_error = "bad data URL";
        return false;
    }
    std::string header = LowerPrefix(url, comma);
    // Percent escapes go first, because base64 text may carry its "+" or "=" as "%2B" or "%3D".
    std::string payload = PercentDecoded(url.substr(comma + 1));
    // The header was lowered, so ";BASE64" counts too. It must end the header; the media type
    // before it is not used.
    bool base64 = header.size() >= 7 && header.compare(header.size() - 7, 7, ";base64") == 0;
    r_resource.url = url;
    if (!base64) {
        r_resource.body = payload;
        return true;
    }
    if (!Base64Decoded(payload, r_resource.body)) {
        r_error = "bad data URL";
        return false;
    }
    return true;
}

bool FetchFile(const UrlParts &parts, const KvPageFetchPolicy &policy, const std::string &url,
               KvPageResource &r_resource, std::string &r_error) {
    // The real path must lie in the folder the page may read, so neither
    // ".." nor a link leads out of it.
    char *real = parts.host.empty() || parts.host == "localhost" ? realpath(parts.path.c_str(), nullptr) : nullptr;
    std::string path = real != nullptr ? real : "";
    std::free(real);
    // An empty folder needs its own test, since an empty prefix would match every path. The
    // folder's trailing slash matters as well: "/a/b/" does not match "/a/bc/x", which "/a/b"
    // would.
    if (path.empty() || policy.fileFolder.empty() || path.compare(0, policy.fileFolder.size(), policy.fileFolder) != 0) {
        r_error = "The file cannot be read.";
        return false;
    }
    int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    // The type and size are taken from the open descriptor, so they describe the very file that is
    // read below.
    if (file < 0 || fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || size_t(status.st_size) > kMaxBody) {
        if (file >= 0)
            close(file);
        r_error = "The file cannot be read.";
        return false;
    }
    std::string body(size_t(status.st_size), '\0');
    size_t done = 0;
    while (done < body.size()) {
        // A read may give fewer bytes than asked for, so the loop goes on towards the size from
        // fstat. A file that shrank meanwhile gives a shorter body.
        ssize_t count = read(file, &body[done], body.size() - done);
        if (count <= 0)
            break;
        done += size_t(count);
    }
    close(file);
    body.resize(done);
    r_resource.url = url;
    r_resource.body = std::move(body);
    return true;
}

size_t Collect(char *data, size_t size, size_t count, void *context) {
    std::string *body = static_cast<std::string *>(context);
    size_t bytes = size * count;
    // Taking less than was offered makes libcurl end the transfer with an error, which is how the
    // cap fails a load. The body never grows past the cap, so the subtraction cannot wrap.
    if (bytes > kMaxBody - body->size())
        return 0;
    body->append(data, bytes);
    return bytes;
}

bool IsLoopbackHttp(const UrlParts &parts) {
    // The host is compared as text, so "localhost" is refused here although file: URLs accept it.
    return parts.scheme == "http" && parts.host == "127.0.0.1";
}

// Keeps the last WWW-Authenticate header of a response.
size_t KeepChallenge(char *data, size_t size, size_t count, void *context) {
    size_t bytes = size * count;
    std::string line(data, bytes);
    const std::string name = "www-authenticate:";
    if (LowerPrefix(line, name.size()) == name) {
        std::string value = line.substr(name.size());
        while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back())))
            value.pop_back();
        *static_cast<std::string *>(context) = value;
    }
    // Every header line must be reported as fully taken, whether it was kept or not, or libcurl
    // would stop the transfer.
    return bytes;
}

// `scheme realm="..."`; false without a scheme.
bool ParseChallenge(const std::string &header, KvPageAuthChallenge &r_challenge) {
    // The value still has the space that followed the colon. From ` Digest realm="a b", nonce="c"`
    // come the scheme "digest" and the realm "a b".
    size_t start = header.find_first_not_of(" \t");
    if (start == std::string::npos)
        return false;
    size_t end = header.find_first_of(" \t", start);
    r_challenge.scheme = LowerPrefix(header.substr(start, end - start), std::string::npos);
    size_t realm = header.find("realm=");
    if (realm != std::string::npos) {
        realm += 6;
        if (realm < header.size() && header[realm] == '"') {
            size_t close = header.find('"', realm + 1);
            r_challenge.realm = header.substr(realm + 1, close == std::string::npos ? std::string::npos : close - realm - 1);
        } else {
            // An unquoted realm ends at the next comma or space, or with the header.
            r_challenge.realm = header.substr(realm, header.find_first_of(", ", realm) - realm);
        }
    }
    return !r_challenge.scheme.empty();
}

// Each turn of the loop makes one request with a fresh handle, then ends the load, moves on to the
// redirect's target, or repeats the same URL with credentials. Only the URL, the credentials with
// their method, and the asked flag carry over between turns.
bool FetchHttp(std::string url, const KvPageFetchPolicy &policy, KvPageResource &r_resource, std::string &r_error) {
    std::string credentials;
    long method = 0;
    bool asked = false;
    for (int redirect = 0; redirect <= kMaxRedirects; redirect++) {
        UrlParts parts;
        if (!Split(url, parts) || !IsLoopbackHttp(parts)) {
            r_error = "Only http: pages of this computer (127.0.0.1) can be loaded.";
            return false;
        }
        std::unique_ptr<CURL, void (*)(CURL *)> curl(curl_easy_init(), curl_easy_cleanup);
        if (!curl) {
            r_error = "out of memory";
            return false;
        }
        std::string body, challenge;
        curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http");
        curl_easy_setopt(curl.get(), CURLOPT_NOPROXY, "*");
        // libcurl must not follow redirects itself, or their targets would bypass the check at the
        // top of the loop.
        curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);
        // The ten seconds cover one request, not the whole chain.
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, 10000L);
        curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, policy.userAgent.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, Collect);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
        curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, KeepChallenge);
        curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &challenge);
        if (!credentials.empty()) {
            curl_easy_setopt(curl.get(), CURLOPT_HTTPAUTH, method);
            curl_easy_setopt(curl.get(), CURLOPT_USERPWD, credentials.c_str());
        }
        CURLcode result = curl_easy_perform(curl.get());
        // Only transfer errors fail here. A status such as 404 goes on, and its body becomes the
        // resource.
        if (result != CURLE_OK) {
            r_error = curl_easy_strerror(result);
            return false;
        }
        long status = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
        KvPageAuthChallenge asking;
        // A 401 asks the player once for this resource; basic and digest
        // are what the fetch can answer.
        if (status == 401 && !asked && policy.authenticate && ParseChallenge(challenge, asking) &&
            (asking.scheme == "basic" || asking.scheme == "digest")) {
            // Never reset, not even by a redirect. If the credentials are refused, the second 401
            // falls through and its body is the page.
            asked = true;
            char *port = nullptr;
            std::unique_ptr<CURLU, CurlUrlDeleter> split(curl_url());
            // The default-port flag gives 80 when the URL names no port.
            if (split && curl_url_set(split.get(), CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
                curl_url_get(split.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
                asking.port = uint32_t(std::strtoul(port, nullptr, 10));
                curl_free(port);
            }
            asking.host = parts.host;
            std::string user, password;
            if (policy.authenticate(asking, user, password)) {
                credentials = user + ":" + password;
                method = asking.scheme == "basic" ? long(CURLAUTH_BASIC) : long(CURLAUTH_DIGEST);
                // Cancels the loop's increment, so the retry does not use up a redirect.
                redirect--;
                continue;
            }
        }
        char *location = nullptr;
        // Gives the target as an absolute URL, or null when the response is no redirect. The
        // string belongs to the handle, so it is copied into url before the handle goes at the end
        // of this turn.
        curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &location);
        if (location == nullptr) {
            r_resource.url = url;
            r_resource.body = std::move(body);
            return true;
        }
        url = location;
        // The credentials were given for the address being left, so the next request starts
        // without them.
        credentials.clear();
    }
    r_error = "Too many redirects.";
    return false;
}

} // namespace

bool KvPageResolveURL(const std::string &base, const std::string &reference, std::string &r_url) {
    std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
    if (!url)
        return false;
    std::string lower = LowerPrefix(reference, 5);
    if (lower == "data:" || lower.compare(0, 4, "about") == 0 || base.empty() ||
        LowerPrefix(base, 5) == "data:" || LowerPrefix(base, 6) == "about:") {
        // An empty, data: or about: base offers no path to resolve against, so the reference is
        // passed on as written.
        r_url = reference;
        return true;
    }
    if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_URL, reference.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return false;
    return Part(url.get(), CURLUPART_URL, r_url);
}

std::string KvPageFileFolderOf(const std::string &url) {
    UrlParts parts;
    if (!Split(url, parts) || parts.scheme != "file")
        return std::string();
    char *real = realpath(parts.path.c_str(), nullptr);
    std::string path = real != nullptr ? real : "";
    std::free(real);
    size_t slash = path.rfind('/');
    // Keeps the slash: "/a/b/page.html" gives "/a/b/". If realpath fails the path is empty, and so
    // is the folder, with which FetchFile refuses every file.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool KvPageFetch(const std::string &url, const KvPageFetchPolicy &policy, KvPageResource &r_resource,
                 std::string &r_error) {
    // Handled before Split, so the payload never passes through libcurl's URL parser.
    if (LowerPrefix(url, 5) == "data:")
        return FetchData(url, r_resource, r_error);
    if (LowerPrefix(url, 11) == "about:blank" && url.size() == 11) {
        r_resource.url = url;
        r_resource.body.clear();
        return true;
    }
    UrlParts parts;
    if (!Split(url, parts)) {
        r_error = "unsupported URL";
        return false;
    }
    if (parts.scheme == "file")
        return FetchFile(parts, policy, url, r_resource, r_error);
    if (parts.scheme == "http")
        return FetchHttp(url, policy, r_resource, r_error);
    r_error = "unsupported URL";
    return false;
}
