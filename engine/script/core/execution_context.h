// The record handed to every exec and eval operation: the running object,
// script and handler, delimiters, number format, comparison options, the
// statement's position and the status word; with the operations every node
// uses (errors, the result and "it", permission tests, node evaluation,
// conversions between values and tagged values, property values).
#pragma once

#include <cstdint>

#include "engine/core/engine_types.h"
#include "engine/core/system_globals.h"
#include "engine/objects/model/property_table.h"
#include "engine/objects/model/property_types.h"
#include "engine/script/core/tagged_value.h"
#include "foundation/kv_base.h"
#include "foundation/kv_string.h"

class KvExpressionNode;
class KvObject;
class KvParsedScript;
class KvScriptHandler;
class KvScriptVariable;
class KvVariableReferenceNode;
struct KvMessageParameter;

// The status word of messages and execution contexts.
enum KvEngineStatus : uint32_t {
    kKvEngineStatusError = 0,
    kKvEngineStatusNormal = 1,
    kKvEngineStatusNextRepeat = 2,
    kKvEngineStatusExitRepeat = 3,
    kKvEngineStatusExitHandler = 4,
    kKvEngineStatusBreak = 5,
    kKvEngineStatusExitAll = 6,
    kKvEngineStatusReturnHandler = 7,
    kKvEngineStatusPass = 8,
    kKvEngineStatusPassAll = 9,
    kKvEngineStatusNotHandled = 10,
    kKvEngineStatusNoSuchHandler = 11,
};

// Bits of stringOptions.
enum : uint32_t {
    kKvStringOptionFormInsensitive = 1u << 0,
    kKvStringOptionCaseless = 1u << 1,
};

// Bits of flags.
enum : uint8_t {
    kKvContextFlagConvertOctals = 1u << 0,
    kKvContextFlagWholeMatches = 1u << 1,
    kKvContextFlagUseSystemDate = 1u << 2,
    kKvContextFlagUseUnicode = 1u << 3,
};

class KvExecutionContext {
public:
    // No constructor: callers zero-fill the record and call
    // KvExecutionContextInit; the destructor drops the delimiters it holds.
    // Inline: every handler call makes a context, which mostly holds none.
    ~KvExecutionContext() {
        if (ownedDelimiters != 0)
            releaseOwnedDelimiters();
    }

    // Error, not handled or no such handler: the statuses outside normal to
    // pass all, tested as one range.
    bool isFailed() const {
        static_assert(kKvEngineStatusNormal == 1 && kKvEngineStatusPassAll == 9 &&
                      kKvEngineStatusNotHandled == 10 && kKvEngineStatusNoSuchHandler == 11);
        return status - kKvEngineStatusNormal > kKvEngineStatusPassAll - kKvEngineStatusNormal;
    }

    // Errors: one line in the execution error list at line and column, and
    // status 0 (also when the list records nothing).
    void throwError(uint16_t code, KvValueRef hint = nullptr);
    void throwErrorWithNumber(uint16_t code, uint32_t number);
    // The script's own error: the list's whole text, locked until cleared.
    void throwErrorValue(KvStringRef text);

    // The result and "it".
    void clearResult();
    void storeResult(KvValueRef value);
    void storeResultCString(const char *text);
    void storeResultNativeBuffer(const char *text);
    void storeResultNativeChars(const KvNativeChar *chars, uint32_t count);
    void storeResultReal(double value);
    void storeResultBoolean(bool value);
    void storeResultMovingToIt(KvValueRef value);
    void storeResultClearingIt(KvValueRef value);
    // These need the running handler (defined with the handlers).
    KvVariableReferenceNode *itReferenceNode();
    void clearIt();
    void storeInIt(KvValueRef value);
    void storeTaggedValueInIt(const KvTaggedValue &value);
    KvScriptVariable *findVariable(KvNameRef name);

    // Permission tests: false, the category's error at line 0, column 0 and
    // status 0 when the category is disabled.
    bool checkDiskPermission();
    bool checkNetworkPermission();
    bool checkProcessPermission();
    bool checkPrintingPermission();
    bool checkPrivacyPermission();
    bool checkRegistryReadPermission();
    bool checkRegistryWritePermission();
    bool checkDoAlternatePermission();

    // Node evaluation: a failed context afterwards throws the given code and
    // answers false. Results are owned by the caller.
    bool evaluateNode(KvExpressionNode *node, uint16_t code, KvTaggedValue &r_value);
    bool evaluateNodeAsValue(KvExpressionNode *node, uint16_t code, KvValueRef &r_value);
    bool evaluateNodeAsBooleanValue(KvExpressionNode *node, uint16_t code, KvBooleanRef &r_value);
    bool evaluateNodeAsString(KvExpressionNode *node, uint16_t code, KvStringRef &r_value);
    bool evaluateNodeAsMutableString(KvExpressionNode *node, uint16_t code, KvStringRef &r_value);
    bool evaluateNodeAsName(KvExpressionNode *node, uint16_t code, KvNameRef &r_value);
    bool evaluateNodeAsData(KvExpressionNode *node, uint16_t code, KvDataRef &r_value);
    bool evaluateNodeAsArray(KvExpressionNode *node, uint16_t code, KvArrayRef &r_value);
    bool evaluateNodeAsNumber(KvExpressionNode *node, uint16_t code, KvNumberRef &r_value);
    bool evaluateNodeAsNumericKind(KvExpressionNode *node, uint16_t code, KvTaggedValueKind kind,
                                   KvTaggedValueSlot &r_slot);
    bool evaluateNodeAsNonEmptyNumericKind(KvExpressionNode *node, uint16_t code, KvTaggedValueKind kind,
                                           KvTaggedValueSlot &r_slot);
    bool evaluateNodeAsUnsigned(KvExpressionNode *node, uint16_t code, uint32_t &r_value);
    bool evaluateNodeAsInteger(KvExpressionNode *node, uint16_t code, int32_t &r_value);
    bool evaluateNodeAsDouble(KvExpressionNode *node, uint16_t code, double &r_value);
    bool evaluateNodeAsNonEmptyUnsigned(KvExpressionNode *node, uint16_t code, uint32_t &r_value);
    bool evaluateNodeAsNonEmptyInteger(KvExpressionNode *node, uint16_t code, int32_t &r_value);
    bool evaluateNodeAsBool(KvExpressionNode *node, uint16_t code, bool &r_value);
    bool evaluateNodeIsTrue(KvExpressionNode *node, uint16_t code, bool &r_value);
    bool evaluateNodeAsChar(KvExpressionNode *node, uint16_t code, KvNativeChar &r_value);
    bool evaluateNodeAsPoint(KvExpressionNode *node, uint16_t code, KvPoint &r_value);
    bool evaluateNodeAsColor(KvExpressionNode *node, uint16_t code, KvColor &r_value);
    bool evaluateNodeAsRectangle(KvExpressionNode *node, uint16_t code, KvRectangle &r_value);
    // On failure the empty array and status normal; nothing is thrown.
    bool evaluateNodeAsArrayOrEmpty(KvExpressionNode *node, uint16_t code, KvArrayRef &r_value);

    // Absent nodes give the default without evaluating.
    bool evaluateOptionalNodeAsValue(KvExpressionNode *node, KvValueRef fallback, uint16_t code, KvValueRef &r_value);
    bool evaluateOptionalNodeAsBooleanValue(KvExpressionNode *node, KvBooleanRef fallback, uint16_t code,
                                            KvBooleanRef &r_value);
    bool evaluateOptionalNodeAsString(KvExpressionNode *node, KvStringRef fallback, uint16_t code,
                                      KvStringRef &r_value);
    bool evaluateOptionalNodeAsName(KvExpressionNode *node, KvNameRef fallback, uint16_t code, KvNameRef &r_value);
    bool evaluateOptionalNodeAsData(KvExpressionNode *node, KvDataRef fallback, uint16_t code, KvDataRef &r_value);
    bool evaluateOptionalNodeAsArray(KvExpressionNode *node, KvArrayRef fallback, uint16_t code,
                                     KvArrayRef &r_value);
    bool evaluateOptionalNodeAsNumber(KvExpressionNode *node, KvNumberRef fallback, uint16_t code,
                                      KvNumberRef &r_value);
    bool evaluateOptionalNodeAsUnsigned(KvExpressionNode *node, uint32_t fallback, uint16_t code, uint32_t &r_value);
    bool evaluateOptionalNodeAsInteger(KvExpressionNode *node, int32_t fallback, uint16_t code, int32_t &r_value);
    bool evaluateOptionalNodeAsBool(KvExpressionNode *node, bool fallback, uint16_t code, bool &r_value);
    bool evaluateOptionalNodeAsDouble(KvExpressionNode *node, double fallback, uint16_t code, double &r_value);
    bool evaluateOptionalNodeAsChar(KvExpressionNode *node, KvNativeChar fallback, uint16_t code,
                                    KvNativeChar &r_value);
    // Absent nodes give null.
    bool evaluateOptionalNodeAsNullableString(KvExpressionNode *node, uint16_t code, KvStringRef &r_value);
    bool evaluateOptionalNodeAsNullableName(KvExpressionNode *node, uint16_t code, KvNameRef &r_value);
    bool evaluateOptionalNodeAsNullableData(KvExpressionNode *node, uint16_t code, KvDataRef &r_value);
    bool evaluateOptionalNodeAsNullableArray(KvExpressionNode *node, uint16_t code, KvArrayRef &r_value);
    // The pointer keeps the caller's default when the node is absent.
    bool evaluateOptionalNodeAsPoint(KvExpressionNode *node, uint16_t code, KvPoint *&x_value);
    bool evaluateOptionalNodeAsColor(KvExpressionNode *node, uint16_t code, KvColor *&x_value);
    bool evaluateOptionalNodeAsRectangle(KvExpressionNode *node, uint16_t code, KvRectangle *&x_value);
    // No colour when absent or when evaluation fails (status back to normal).
    bool evaluateOptionalNodeAsColorOrNone(KvExpressionNode *node, uint16_t code, KvColor *&x_value);

    // Evaluation with the debugger's retry on error.
    bool retryEvaluateNodeAsValue(KvExpressionNode *node, uint16_t line, uint16_t column, uint16_t code,
                                  KvValueRef &r_value);
    bool retryEvaluateNodeAsDouble(KvExpressionNode *node, uint16_t line, uint16_t column, uint16_t code,
                                   double &r_value);
    bool retryEvaluateNodeAsString(KvExpressionNode *node, uint16_t line, uint16_t column, uint16_t code,
                                   bool &r_value);
    bool retryEvaluateArgument(KvExpressionNode *node, uint16_t line, uint16_t column, uint16_t code,
                               KvTaggedValue &r_value);
    // Stores the value into the variable, replacing it.
    bool retryStoreVariable(KvVariableReferenceNode *node, uint16_t line, uint16_t column, uint16_t code,
                            const KvTaggedValue &value);
    // The debugger's hooks (defined with the debugger). The error hook
    // answers true when the failed step is to run again.
    bool debugError(uint16_t line, uint16_t column, uint16_t code);
    void debugTrace(uint16_t line, uint16_t column);
    void debugBreak(uint16_t line, uint16_t column);
    // Sends a debugger message to the object and, when it is handled,
    // waits until the debugger sets the traceReturn.
    KvEngineStatus sendDebuggerMessage(KvNameRef message, KvMessageParameter *parameters);

    // Text as script (defined with the expression parser and statements).
    bool evaluateText(KvStringRef text, KvValueRef &r_value);
    bool evaluateTextToTaggedValue(KvStringRef text, KvTaggedValue &r_value);
    void executeText(KvStringRef text, uint16_t line, uint16_t column);

    // Kind conversions; the source is consumed. Failure sets status 0.
    bool coerceTaggedValue(KvTaggedValueKind sourceKind, KvTaggedValueSlot &x_source, KvTaggedValueKind targetKind,
                           KvTaggedValueSlot &r_target);
    bool makeValueFromTaggedValue(KvTaggedValueKind kind, KvTaggedValueSlot &x_slot, KvValueRef &r_value);
    bool convertValueToKind(KvValueRef value, KvTaggedValueKind kind, KvTaggedValueSlot &r_slot);
    // In place to a double; arrays become kind 6 (element-wise arithmetic).
    bool forceTaggedValueToReal(KvTaggedValue &x_value);
    // A script value into a module type, in place (x_value owns a
    // reference): r_fits false when it cannot be converted; false only for
    // a hard failure, with the error pending (modules/extensions).
    bool convertToTypeInfo(KvTypeInfoRef type, KvValueRef &x_value, bool &r_fits);

    // Value conversions: false on failure, no error recorded.
    bool coerceToBoolean(KvValueRef value, KvBooleanRef &r_value);
    bool coerceToString(KvValueRef value, KvStringRef &r_value);
    bool coerceValueToString(KvValueRef value, KvStringRef &r_value) { return coerceToString(value, r_value); }
    bool coerceToMutableString(KvValueRef value, KvStringRef &r_value);
    bool coerceToData(KvValueRef value, KvDataRef &r_value);
    bool coerceToName(KvValueRef value, KvNameRef &r_value);
    bool coerceToNumber(KvValueRef value, KvNumberRef &r_value);
    bool coerceToArray(KvValueRef value, bool strict, KvArrayRef &r_value);
    bool coerceToInteger(KvValueRef value, int32_t &r_value);
    bool coerceToUnsigned(KvValueRef value, uint32_t &r_value);
    bool coerceToReal(KvValueRef value, double &r_value);
    // Native characters by the text rule (empty is 0).
    bool coerceCharsToReal(const KvNativeChar *chars, uint32_t length, double &r_value);
    bool coerceToBool(KvValueRef value, bool &r_value);
    bool coerceToChar(KvValueRef value, KvNativeChar &r_value);
    bool coerceToPoint(KvValueRef value, KvPoint &r_value);
    bool coerceToRectangle(KvValueRef value, KvRectangle &r_value);
    bool coerceToColor(KvValueRef value, KvColor &r_value);
    // Always true; r_converted tells whether the conversion worked.
    bool tryCoerceToUnsigned(KvValueRef value, bool &r_converted, uint32_t &r_value);
    bool tryCoerceToReal(KvValueRef value, bool &r_converted, double &r_value);
    bool tryCoerceToPoint(KvValueRef value, bool &r_converted, KvPoint &r_value);
    bool tryCoerceToRectangle(KvValueRef value, bool &r_converted, KvRectangle &r_value);
    bool tryCoerceToColor(KvValueRef value, bool &r_converted, KvColor &r_value);

    // The number format; the text caches the number.
    bool formatReal(double value, KvStringRef &r_string);
    bool formatColor(const KvColor &color, KvStringRef &r_string);

    // Enumerations (unknown name: 855 and status 0) and sets.
    bool coerceToEnum(const KvPropertyEnumInfo &info, const KvTaggedValue &value, uint32_t &r_value);
    void formatEnumValue(const KvPropertyEnumInfo &info, uint32_t value, KvTaggedValue &r_value);
    bool parseSet(const KvPropertySetInfo &info, const KvTaggedValue &value, uint32_t &r_bits);
    bool formatSet(const KvPropertySetInfo &info, uint32_t bits, KvTaggedValue &r_value);

    // Calls the row's getter and converts, or converts and calls the setter.
    void exportPropertyValue(const KvPropertyInfo &row, const KvPropertyTarget &target, KvTaggedValue &r_value);
    void importPropertyValue(const KvPropertyInfo &row, const KvPropertyTarget &target, const KvTaggedValue &value);

    // Option arrays.
    bool fetchArrayElementAsBoolean(KvArrayRef array, bool caseSensitive, KvNameRef key, KvBooleanRef &r_value);
    bool fetchArrayElementAsString(KvArrayRef array, bool caseSensitive, KvNameRef key, KvStringRef &r_value);
    bool fetchArrayElementAsNumber(KvArrayRef array, bool caseSensitive, KvNameRef key, KvNumberRef &r_value);
    bool fetchArrayElementAsInteger(KvArrayRef array, bool caseSensitive, KvNameRef key, int32_t &r_value);
    bool fetchArrayElementAsUnsigned(KvArrayRef array, bool caseSensitive, KvNameRef key, uint32_t &r_value);
    bool fetchArrayElementAsDouble(KvArrayRef array, bool caseSensitive, KvNameRef key, double &r_value);
    bool fetchArrayElementAsArray(KvArrayRef array, bool caseSensitive, KvNameRef key, KvArrayRef &r_value);
    bool fetchArrayElementAsEnum(KvArrayRef array, bool caseSensitive, KvNameRef key,
                                 const KvPropertyEnumInfo &info, uint32_t &r_value);
    bool fetchOptionalArrayElementAsBoolean(KvArrayRef array, bool caseSensitive, KvNameRef key,
                                            KvBooleanRef &r_value);
    bool fetchOptionalArrayElementAsString(KvArrayRef array, bool caseSensitive, KvNameRef key,
                                           KvStringRef &r_value);
    bool fetchOptionalArrayElementAsArray(KvArrayRef array, bool caseSensitive, KvNameRef key,
                                          KvArrayRef &r_value);

    // Case-sensitive text operations (bit 1 of stringOptions clear).
    bool isCaseSensitive() const { return (stringOptions & kKvStringOptionCaseless) == 0; }
    bool convertsOctals() const { return (flags & kKvContextFlagConvertOctals) != 0; }
    // Replaces a delimiter (retains the new string).
    void setItemDelimiter(KvStringRef delimiter);
    void setColumnDelimiter(KvStringRef delimiter);
    void setLineDelimiter(KvStringRef delimiter);
    void setRowDelimiter(KvStringRef delimiter);
    // Drops the delimiters set through the setters (the defaults are borrowed).
    void releaseOwnedDelimiters();

    uint32_t status;
    KvObject *object;
    uint32_t partId;
    void *parentScript;
    KvParsedScript *handlerList;
    KvScriptHandler *handler;
    KvStringRef itemDelimiter;
    KvStringRef columnDelimiter;
    KvStringRef lineDelimiter;
    KvStringRef rowDelimiter;
    uint16_t numberFormatWidth;
    uint16_t numberFormatTrailing;
    uint16_t numberFormatForce;
    uint16_t centuryCutoff;
    uint16_t line;
    uint16_t column;
    uint32_t stringOptions;
    uint8_t flags;
    // Which delimiters the context holds a reference to.
    uint8_t ownedDelimiters;

private:
    enum : uint8_t {
        kOwnsItemDelimiter = 1u << 0,
        kOwnsColumnDelimiter = 1u << 1,
        kOwnsLineDelimiter = 1u << 2,
        kOwnsRowDelimiter = 1u << 3,
    };
    void replaceDelimiter(KvStringRef &x_slot, uint8_t bit, KvStringRef value);
    bool evaluateAs(KvExpressionNode *node, uint16_t code, KvTaggedValueKind kind, KvTaggedValueSlot &r_slot);
    bool checkPermission(bool allowed);
};

// Sets every field to the defaults, dropping the delimiters the context
// held: a handler's run gives it a context that is not zero-filled, with
// only the owned delimiters cleared. Inline: every handler call makes one.
inline void KvExecutionContextInit(KvExecutionContext &r_context, KvObject *object, KvParsedScript *handlerList,
                                   KvScriptHandler *handler) {
    r_context.status = kKvEngineStatusNormal;
    r_context.object = object;
    r_context.partId = 0;
    r_context.parentScript = nullptr;
    r_context.handlerList = handlerList;
    r_context.handler = handler;
    // The default delimiters live as long as the foundation and are
    // borrowed, not retained.
    if (r_context.ownedDelimiters != 0)
        r_context.releaseOwnedDelimiters();
    r_context.itemDelimiter = kKvCommaString;
    r_context.columnDelimiter = kKvTabString;
    r_context.lineDelimiter = kKvLineEndString;
    r_context.rowDelimiter = kKvLineEndString;
    r_context.numberFormatWidth = 8;
    r_context.numberFormatTrailing = 6;
    r_context.numberFormatForce = 0;
    r_context.centuryCutoff = 35;
    r_context.line = 0;
    r_context.column = 0;
    r_context.stringOptions = kKvStringOptionFormInsensitive | kKvStringOptionCaseless;
    r_context.flags = 0;
}

// A number as decimal text.
bool KvFormatUnsigned(uint32_t value, KvStringRef &r_string);
bool KvFormatInteger(int32_t value, KvStringRef &r_string);

