// Which lines or items of a text (or keys or elements of an array) a filter
// keeps: a matcher per kind of test (wildcard pattern, regular expression,
// "where" expression), asked piece by piece, and the line and item filter
// built on it.
#pragma once

#include <cstdint>

#include "engine/script/exec/regex_cache.h"
#include "foundation/kv_base.h"

class KvExecutionContext;
class KvExpressionNode;

class KvFilterMatcher {
public:
    // One of source (text filtering) and array (array filtering) is given;
    // both are retained, as is the pattern.
    KvFilterMatcher(KvStringRef pattern, KvStringRef source, KvArrayRef array, uint32_t stringOptions);
    virtual ~KvFilterMatcher();
    KvFilterMatcher(const KvFilterMatcher &) = delete;
    KvFilterMatcher &operator=(const KvFilterMatcher &) = delete;

    // False when the test cannot run (a pattern that does not compile);
    // r_error then holds why (a new reference).
    virtual bool prepare(KvStringRef &r_error);
    // A key of the array (isKey) or the element under it.
    virtual bool matchEntry(KvExecutionContext &context, KvNameRef key, bool isKey) = 0;
    // A piece of the source, as code units.
    virtual bool matchRange(KvExecutionContext &context, KvIndexRange range) = 0;

protected:
    // The key's name, or the element coerced to text; false when it is not.
    bool entryText(KvExecutionContext &context, KvNameRef key, bool isKey, KvStringRef &r_text);
    bool caseless() const;

    KvStringRef m_pattern;
    KvStringRef m_source;
    KvArrayRef m_array;
    uint32_t m_options;
};

// "*", "?", "[set]", "[!set]"; the whole piece must match.
class KvWildcardFilterMatcher : public KvFilterMatcher {
public:
    KvWildcardFilterMatcher(KvStringRef pattern, KvStringRef source, KvArrayRef array, uint32_t stringOptions);
    bool matchEntry(KvExecutionContext &context, KvNameRef key, bool isKey) override;
    bool matchRange(KvExecutionContext &context, KvIndexRange range) override;

private:
    bool m_native;
};

// A match anywhere in the piece; caseless when the comparison option is.
class KvRegexFilterMatcher : public KvFilterMatcher {
public:
    KvRegexFilterMatcher(KvStringRef pattern, KvStringRef source, KvArrayRef array, uint32_t stringOptions);
    ~KvRegexFilterMatcher() override;
    bool prepare(KvStringRef &r_error) override;
    bool matchEntry(KvExecutionContext &context, KvNameRef key, bool isKey) override;
    bool matchRange(KvExecutionContext &context, KvIndexRange range) override;

private:
    bool matchWhole(KvStringRef text);

    KvRegexMatcher *m_matcher;
    // The source in UTF-16, copied once for all its pieces.
    KvRegexSubject m_subject;
};

// The piece goes into the global "each" and the expression (not owned) is
// evaluated as a boolean with errors suppressed; a failure is false.
class KvExpressionFilterMatcher : public KvFilterMatcher {
public:
    KvExpressionFilterMatcher(KvExpressionNode *expression, KvStringRef source, KvArrayRef array,
                              uint32_t stringOptions);
    bool matchEntry(KvExecutionContext &context, KvNameRef key, bool isKey) override;
    bool matchRange(KvExecutionContext &context, KvIndexRange range) override;

private:
    bool test(KvExecutionContext &context, KvValueRef each);

    KvExpressionNode *m_expression;
};

// Native text byte by byte: ASCII letters fold by the C locale when
// caseless; members of a bracket set compare exactly.
bool KvNativeWildcardMatch(const KvNativeChar *text, uint32_t textLength, const KvNativeChar *pattern,
                           uint32_t patternLength, bool caseless);

// The pieces of the source between delimiters (a final empty one included)
// for which the matcher's answer differs from without, joined by the
// delimiter. Fails with 1 (and gives empty) when the result cannot be built.
void KvStringsFilterLines(KvExecutionContext &context, KvStringRef source, bool without, KvStringRef delimiter,
                          KvFilterMatcher &matcher, KvStringRef &r_result);
