/*
 * Turns page source into two lists, scripts and frame addresses, in a single callback-driven pass
 * of libxml2's HTML parser, run by the constructor. The callbacks share a Scan, reached through
 * the parser context's private pointer, which writes straight into the document's own vectors. The
 * tree for the outer HTML comes from a second parse of the kept source and then stays until
 * destruction.
 */
#include "browser/page-standin/program/page_document.h"

#include <cstring>
#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <strings.h>

namespace {

// What the scan of the source collects: libxml2's parser reports the
// elements, and no tree is built until one is asked for.
struct Scan {
    std::vector<KvPageScript> *scripts;
    std::vector<std::string> *frames;
    bool inScript = false;
};

std::string Attribute(const xmlChar **attributes, const char *name) {
    // libxml2 passes names and values alternately with a null at the end, or a null array when the
    // element has no attributes.
    for (size_t i = 0; attributes != nullptr && attributes[i] != nullptr; i += 2)
        if (strcasecmp(reinterpret_cast<const char *>(attributes[i]), name) == 0)
            return attributes[i + 1] != nullptr ? reinterpret_cast<const char *>(attributes[i + 1]) : "";
    return std::string();
}

void StartElement(void *context, const xmlChar *name, const xmlChar **attributes) {
    Scan *scan = static_cast<Scan *>(static_cast<htmlParserCtxtPtr>(context)->_private);
    const char *element = reinterpret_cast<const char *>(name);
    if (strcasecmp(element, "script") == 0) {
        // The entry is added at the opening tag, so that text arriving later, perhaps in several
        // pieces, has a last script to be appended to.
        scan->scripts->push_back({std::string(), Attribute(attributes, "src")});
        scan->inScript = true;
    } else if (strcasecmp(element, "iframe") == 0 || strcasecmp(element, "frame") == 0)
        scan->frames->push_back(Attribute(attributes, "src"));
}

void EndElement(void *context, const xmlChar *name) {
    Scan *scan = static_cast<Scan *>(static_cast<htmlParserCtxtPtr>(context)->_private);
    if (strcasecmp(reinterpret_cast<const char *>(name), "script") == 0)
        scan->inScript = false;
}

void Text(void *context, const xmlChar *text, int length) {
    Scan *scan = static_cast<Scan *>(static_cast<htmlParserCtxtPtr>(context)->_private);
    if (scan->inScript && !scan->scripts->empty())
        scan->scripts->back().text.append(reinterpret_cast<const char *>(text), size_t(length));
}

int ParsedLength(const std::string &source) {
    // Sizes past 1 GiB are cut to 1073741824, which still fits the int that libxml2 takes.
    return int(std::min<size_t>(source.size(), 1u << 30));
}

} // namespace

KvPageDocument::KvPageDocument(const std::string &url, const std::string &source)
    : m_url(url), m_source(source), m_tree(nullptr) {
    htmlSAXHandler handler;
    // Callbacks left null are skipped, so the parser's usual tree building does not run during the
    // scan.
    std::memset(&handler, 0, sizeof handler);
    handler.startElement = StartElement;
    handler.endElement = EndElement;
    handler.characters = Text;
    // libxml2 reports script content through this callback when it is set, and ordinary text
    // through the one above.
    handler.cdataBlock = Text;
    Scan scan = {&m_scripts, &m_frames};
    htmlParserCtxtPtr context = htmlCreateMemoryParserCtxt(source.data(), ParsedLength(source));
    if (context == nullptr)
        return;
    // The context's own handler is replaced by the scan's.
    std::memcpy(context->sax, &handler, sizeof handler);
    // Must be set before parsing starts, as the callbacks dereference it.
    context->_private = &scan;
    htmlCtxtUseOptions(context, HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    htmlParseDocument(context);
    htmlFreeParserCtxt(context);
}

KvPageDocument::~KvPageDocument() {
    if (m_tree != nullptr)
        xmlFreeDoc(m_tree);
}

std::string KvPageDocument::outerHTML() const {
    // The member is mutable so that this const method can keep the tree. After a parse that gave
    // none, the next call tries again.
    if (m_tree == nullptr)
        m_tree = htmlReadMemory(m_source.data(), ParsedLength(m_source), m_url.c_str(), nullptr,
                                HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    xmlNode *root = m_tree != nullptr ? xmlDocGetRootElement(m_tree) : nullptr;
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
