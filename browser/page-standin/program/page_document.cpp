#include "browser/page-standin/program/page_document.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <strings.h>

namespace {

std::string Attribute(xmlNode *node, const char *name) {
    xmlChar *value = xmlGetProp(node, reinterpret_cast<const xmlChar *>(name));
    std::string text = value != nullptr ? reinterpret_cast<const char *>(value) : "";
    xmlFree(value);
    return text;
}

bool Named(xmlNode *node, const char *name) {
    return node->type == XML_ELEMENT_NODE && node->name != nullptr &&
           strcasecmp(reinterpret_cast<const char *>(node->name), name) == 0;
}

} // namespace

KvPageDocument::KvPageDocument(const std::string &url, const std::string &source)
    : m_url(url), m_source(source),
      m_tree(htmlReadMemory(source.data(), int(std::min<size_t>(source.size(), 1u << 30)), url.c_str(), nullptr,
                            HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET)) {
    if (m_tree == nullptr)
        m_tree = htmlNewDoc(nullptr, nullptr);
    // Walked without recursion: the tree's depth is the page's.
    xmlNode *node = xmlDocGetRootElement(m_tree);
    while (node != nullptr) {
        bool descend = true;
        if (Named(node, "script")) {
            xmlChar *text = xmlNodeGetContent(node);
            m_scripts.push_back({text != nullptr ? reinterpret_cast<const char *>(text) : "", Attribute(node, "src")});
            xmlFree(text);
            descend = false;
        } else if (Named(node, "iframe") || Named(node, "frame")) {
            m_frames.push_back(Attribute(node, "src"));
            descend = false;
        }
        if (descend && node->children != nullptr) {
            node = node->children;
            continue;
        }
        while (node != nullptr && node->next == nullptr)
            node = node->parent != nullptr && node->parent->type == XML_ELEMENT_NODE ? node->parent : nullptr;
        if (node != nullptr)
            node = node->next;
    }
}

KvPageDocument::~KvPageDocument() {
    xmlFreeDoc(m_tree);
}

std::string KvPageDocument::outerHTML() const {
    xmlNode *root = xmlDocGetRootElement(m_tree);
    if (root == nullptr)
        return std::string();
    xmlBuffer *buffer = xmlBufferCreate();
    if (buffer == nullptr)
        return std::string();
    htmlNodeDump(buffer, m_tree, root);
    std::string text(reinterpret_cast<const char *>(xmlBufferContent(buffer)), size_t(xmlBufferLength(buffer)));
    xmlBufferFree(buffer);
    return text;
}
