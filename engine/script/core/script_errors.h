// Script error lists: errors are numbers with a line, a column and an
// optional hint, kept as one text line each ("code,line,column[,hint]").
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvScriptLexer;

// The numbered errors the script core itself raises; the rest of the engine
// uses plain numbers.
enum : uint16_t {
    kKvScriptErrorRecursionLimit = 2,
    kKvScriptErrorDoAbort = 160,
    kKvScriptErrorDoParse = 161,
    kKvScriptErrorDoFailed = 162,
    kKvScriptErrorDoLineEnd = 165,
    kKvScriptErrorNotACommand = 166,
    kKvScriptErrorNotAStatement = 167,
    kKvScriptErrorUnclosedComment = 267,
    kKvScriptErrorUnterminatedLiteral = 268,
    kKvScriptErrorNoPropertyToGet = 348,
    kKvScriptErrorNoPropertyToSet = 361,
    kKvScriptErrorDiskDisabled = 679,
    kKvScriptErrorNetworkDisabled = 680,
    kKvScriptErrorProcessDisabled = 681,
    kKvScriptErrorRegistryDisabled = 682,
    kKvScriptErrorPrintingDisabled = 684,
    kKvScriptErrorPrivacyDisabled = 685,
    kKvScriptErrorApplescriptDisabled = 696,
    kKvScriptErrorDoAlternateDisabled = 697,
    kKvScriptErrorValueFailed = 831,
    kKvScriptErrorNumberOutOfRange = 453,
    kKvScriptErrorBadList = 849,
    kKvScriptErrorBadPoint = 853,
    kKvScriptErrorBadRectangle = 854,
    kKvScriptErrorBadEnumName = 855,
    kKvScriptErrorBadTextStyle = 346,
    kKvScriptErrorBadLayer = 349,
    kKvScriptErrorBadBooleanOrNumber = 352,
    kKvScriptErrorBadStackFileVersion = 632,
};

class KvScriptErrorList {
public:
    KvScriptErrorList();
    ~KvScriptErrorList();
    KvScriptErrorList(const KvScriptErrorList &) = delete;
    KvScriptErrorList &operator=(const KvScriptErrorList &) = delete;

    // At the lexer's position; the hint is the current token's text.
    void addAtToken(uint16_t code, const KvScriptLexer &lexer);
    void add(uint16_t code, uint16_t line, uint16_t column);
    void addNumber(uint16_t code, uint16_t line, uint16_t column, uint32_t number);
    void addCString(uint16_t code, uint16_t line, uint16_t column, const char *text);
    // The hint is the value's text (arrays and empty give no hint).
    void addValue(uint16_t code, uint16_t line, uint16_t column, KvValueRef value);

    // Replaces the text (a mutable copy) and sets the lock.
    void setText(KvStringRef text, bool locked);
    // A new reference to the text.
    bool copyText(KvStringRef &r_text) const;
    void getPosition(uint16_t &r_line, uint16_t &r_column) const;
    void clear();

    // No line added and no text set.
    bool isEmpty() const;
    uint16_t getCount() const { return m_count; }
    bool isLocked() const { return m_locked; }

    // Lines past this count are dropped.
    static constexpr uint16_t kMaximumCount = 1024;

private:
    bool accepting() const;
    void append(uint16_t code, uint16_t line, uint16_t column, KvStringRef hint);

    KvStringRef m_text;
    uint16_t m_first_line;
    uint16_t m_first_column;
    uint16_t m_count;
    bool m_locked;
};
