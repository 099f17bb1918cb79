// The property expression node: "the NAME" (an engine-wide property), "the
// NAME of OBJECT" and "the NAME[key] of OBJECT" (an object or text property
// through the chunk after "of"), a custom property named in the script or by
// a variable, "the number of" plural elements, and the modified function
// forms ("the long date", "the working screenrect"). Shapes are fixed at
// parse time; eval reads into the result slot, set stores through the
// property tables.
#pragma once

#include <cstdint>

#include "engine/script/core/syntax_nodes.h"
#include "foundation/kv_base.h"

class KvChunk;
class KvScriptLexer;
class KvVariableReferenceNode;

// Modifier codes of the function forms (property words 1..8).
enum : uint32_t {
    kKvPropertyModifierShort = 1,
    kKvPropertyModifierAbbreviated = 2,
    kKvPropertyModifierLong = 3,
    kKvPropertyModifierInternet = 4,
    kKvPropertyModifierEffective = 5,
    kKvPropertyModifierEnglish = 6,
    kKvPropertyModifierSystem = 7,
    kKvPropertyModifierWorking = 8,
};

// Parse errors of the node.
enum : uint16_t {
    kKvParseErrorPropertyBadModifierFunction = 122,
    kKvParseErrorPropertyToolParenthesis = 125,
    kKvParseErrorPropertyModifierNotAllowed = 144,
    kKvParseErrorPropertyBadWordAfterModifier = 145,
    kKvParseErrorPropertyNothingAfterModifier = 146,
    kKvParseErrorPropertyBadObject = 290,
    kKvParseErrorPropertyBadKey = 291,
    kKvParseErrorPropertyModifierOnProperty = 292,
    kKvParseErrorPropertyNumberOfUnitAtEnd = 293,
    kKvParseErrorPropertyNothingAfterOf = 294,
    kKvParseErrorPropertyNothingAfterThe = 295,
    kKvParseErrorPropertyNotAProperty = 296,
    kKvParseErrorPropertyNotAVariable = 297,
    kKvParseErrorPropertyNumberOfUnitWithoutOf = 298,
    kKvParseErrorPropertyGlobalKeyFailed = 442,
    kKvParseErrorPropertyGlobalKeyNotClosed = 443,
};

// Execution errors of the node.
enum : uint16_t {
    kKvScriptErrorPropertyBadName = 422,
    kKvScriptErrorPropertyCantSetGlobal = 448,
    kKvScriptErrorPropertyCantSetObject = 449,
    kKvScriptErrorPropertyCantGet = 456,
};

class KvProperty : public KvExpressionNode {
public:
    KvProperty();
    ~KvProperty() override;

    // theSeen: "the" preceded the property word (the set statement always
    // passes true). 1 parsed; 0 failed, with or without a listed error (no
    // error when the words may have another reading).
    uint32_t parse(KvScriptLexer &lexer) override;
    uint32_t parse(KvScriptLexer &lexer, bool theSeen);
    void eval(KvExecutionContext &context, KvTaggedValue &r_value) override;
    // Stores the value; failure is reported on the context.
    void set(KvExecutionContext &context, const KvTaggedValue &value);

private:
    bool parseModifier(KvScriptLexer &lexer, uint32_t &r_done);
    // After the property word: the key, "of" and the object or chunk.
    bool parseObjectPart(KvScriptLexer &lexer, bool theSeen, KvNameRef word);
    // "the number of" plural elements; false when the words are no plural.
    bool parseNumberOf(KvScriptLexer &lexer);
    // The code, custom name and key of an object property at run time.
    bool resolveNameAndKey(KvExecutionContext &context, uint32_t &r_code, KvNameRef &r_name, KvNameRef &r_key);
    // The key of a global property, none when there is no key; false when
    // evaluating it failed.
    bool evaluateGlobalKey(KvExecutionContext &context, KvNameRef &r_key);
    // Reports a property that could not be read or stored at this node.
    void failAccess(KvExecutionContext &context, uint16_t errorCode);
    void evalFunctionForm(KvExecutionContext &context, KvTaggedValue &r_value);

public:
    uint32_t pluralType;
    uint32_t elementQualifier;
    uint32_t propertyCode;
    KvChunk *target;
    uint32_t functionCode;
    KvVariableReferenceNode *variable;
    bool effective;
    KvNameRef customName;
    KvExpressionNode *key;
};

// The modified function forms ("the long date", "the working screenrect"):
// the dispatch of function_forms.h, which a test may replace.
extern void (*g_propertyFunctionFormEval)(KvExecutionContext &context, uint32_t functionCode,
                                          uint32_t modifierCode, bool effective, KvTaggedValue &r_value);

// The expression parser's factory of property nodes.
KvExpressionNode *KvPropertyNodeCreate(bool afterThe);
