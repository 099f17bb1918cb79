// A loaded document: its source as it came, the scripts and frames it holds
// in document order (libxml2's HTML parser scans for them), and its outer
// HTML (from libxml2's tree of it, built when first asked for).
#pragma once

#include <memory>
#include <string>
#include <vector>

struct _xmlDoc;

struct KvPageScript {
    // Inline text, or the source URL (as written) when there is one.
    std::string text;
    std::string source;
};

class KvPageDocument {
public:
    // Never fails: libxml2 recovers from any input (an empty tree at worst).
    KvPageDocument(const std::string &url, const std::string &source);
    ~KvPageDocument();
    KvPageDocument(const KvPageDocument &) = delete;
    KvPageDocument &operator=(const KvPageDocument &) = delete;

    const std::string &url() const { return m_url; }
    const std::string &source() const { return m_source; }
    const std::vector<KvPageScript> &scripts() const { return m_scripts; }
    // The iframes' src attributes as written.
    const std::vector<std::string> &frames() const { return m_frames; }
    // The root element serialised; empty without one.
    std::string outerHTML() const;

private:
    std::string m_url;
    std::string m_source;
    mutable _xmlDoc *m_tree;
    std::vector<KvPageScript> m_scripts;
    std::vector<std::string> m_frames;
};
