// Wildcard matching of a string range against a pattern of "*", "?" and
// bracketed sets. Both texts are read as code-point streams under the option;
// the match backtracks only to the last "*", so it takes at most
// text x pattern steps whatever the pattern.
#include <new>
#include <vector>

#include "foundation/kv_string_compare.h"
#include "foundation/string_compare_internal.h"

using kv_compare::Chain;
using kv_compare::Text;

namespace {

bool ReadStream(const Text &text, KvCompareOption option, std::vector<KvCodepoint> &r_codepoints) {
    Chain chain(text, option, false);
    if (!chain)
        return false;
    r_codepoints.reserve(text.length);
    while (chain->HasData()) {
        r_codepoints.push_back(chain->GetCodepoint());
        chain->Advance();
    }
    return true;
}

// Tests one pattern element at p against c; r_next is where the element ends.
bool ElementMatches(const std::vector<KvCodepoint> &pattern, size_t p, KvCodepoint c, size_t &r_next) {
    KvCodepoint element = pattern[p];
    if (element == '?') {
        r_next = p + 1;
        return true;
    }
    if (element != '[') {
        r_next = p + 1;
        return element == c;
    }
    size_t index = p + 1;
    bool negated = index < pattern.size() && pattern[index] == '!';
    if (negated)
        index++;
    bool matched = false;
    bool first = true;
    for (;;) {
        // A set never closed matches nothing.
        if (index >= pattern.size())
            return false;
        KvCodepoint item = pattern[index];
        if (item == ']' && !first)
            break;
        if (index + 2 < pattern.size() && pattern[index + 1] == '-' && pattern[index + 2] != ']') {
            if (c >= item && c <= pattern[index + 2])
                matched = true;
            index += 3;
        } else {
            if (c == item)
                matched = true;
            index++;
        }
        first = false;
    }
    r_next = index + 1;
    return matched != negated;
}

bool Match(const std::vector<KvCodepoint> &text, const std::vector<KvCodepoint> &pattern) {
    size_t t = 0, p = 0;
    bool starred = false;
    size_t star_pattern = 0, star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            while (p < pattern.size() && pattern[p] == '*')
                p++;
            if (p == pattern.size())
                return true;
            starred = true;
            star_pattern = p;
            star_text = t;
            continue;
        }
        size_t next;
        if (p < pattern.size() && ElementMatches(pattern, p, text[t], next)) {
            p = next;
            t++;
            continue;
        }
        if (!starred)
            return false;
        // Let the last "*" take one more code point and retry from there.
        p = star_pattern;
        t = ++star_text;
    }
    while (p < pattern.size() && pattern[p] == '*')
        p++;
    return p == pattern.size();
}

} // namespace

KV_API bool KvStringWildcardMatch(KvStringRef string, KvIndexRange range, KvStringRef pattern,
                                  KvCompareOption option) {
    Text text = kv_compare::Slice(kv_compare::TextOfString(string), range);
    try {
        std::vector<KvCodepoint> text_stream, pattern_stream;
        if (!ReadStream(text, option, text_stream) ||
            !ReadStream(kv_compare::TextOfString(pattern), option, pattern_stream))
            return false;
        return Match(text_stream, pattern_stream);
    } catch (const std::bad_alloc &) {
        return false;
    }
}
