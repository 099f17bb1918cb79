// The settings that govern how scripts run: those each execution context
// holds (delimiters, case and form sensitivity, number format), the engine's
// limits and security categories, the debugger's settings and the server
// settings this desktop engine only answers. The accessors here are the row
// functions of the engine-wide property table.
#pragma once

#include <cstdint>

#include "engine/objects/model/property_table.h"
#include "foundation/kv_base.h"

class KvExecutionContext;
class KvObjectHandle;

// Engine-wide values these settings own.
// Bytes of machine stack the main loop asks for, and the size in effect.
extern uint32_t g_stackLimit;
extern uint32_t g_effectiveStackLimit;
// The HyperCard importer's status text (owned, may be null).
extern KvStringRef g_hcImportStat;
extern uint32_t g_runtimeBehaviour;
// Debugger settings.
extern bool g_traceAbort;
extern uint16_t g_traceDelay;
extern bool g_traceReturn;
extern uint16_t g_traceUntil;
// The stack whose scripts are traced; null when none.
extern KvObjectHandle *g_traceStack;
// Set while a trace stack is set or the message watcher's notifications are
// on, the hooks a handler's run looks for: the call nodes test this one
// word. KvHandlerRunHooksUpdate follows every change of either.
extern bool g_handlerRunHooks;
void KvHandlerRunHooksUpdate(void);
// While set, unhandled messages are reported to their target.
extern bool g_messageMessages;

// The type descriptions of the rows.
extern const KvPropertyCustomInfo kKvEngineNumberFormatCustomInfo;
extern const KvPropertySetInfo kKvEngineSecurityCategoriesSetInfo;
extern const KvPropertyEnumInfo kKvServerErrorModeEnumInfo;
extern const KvPropertyEnumInfo kKvServerOutputLineEndingsEnumInfo;
extern const KvPropertyEnumInfo kKvServerOutputTextEncodingEnumInfo;

// Sets the engine-wide values above to their initial values (the trace
// stack and import text are dropped).
void KvScriptSettingsReset(void);

// The recursion limit a request stores: at least three times the stack in
// use and 65536, at most the effective stack limit less 65536.
uint32_t KvScriptSettingsClampRecursionLimit(uint32_t requested, uint32_t stackInUse);
// Bytes of machine stack in use below the main loop's entry (0 when the
// entry was not recorded).
uint32_t KvScriptSettingsStackInUse(void);

// Row functions; storage as the row's type says.
namespace KvScriptSettings {
void getCaseSensitive(KvExecutionContext &, const KvPropertyTarget &, void *);
void setCaseSensitive(KvExecutionContext &, const KvPropertyTarget &, void *);
void getFormSensitive(KvExecutionContext &, const KvPropertyTarget &, void *);
void setFormSensitive(KvExecutionContext &, const KvPropertyTarget &, void *);
void getCenturyCutoff(KvExecutionContext &, const KvPropertyTarget &, void *);
void setCenturyCutoff(KvExecutionContext &, const KvPropertyTarget &, void *);
void getConvertOctals(KvExecutionContext &, const KvPropertyTarget &, void *);
void setConvertOctals(KvExecutionContext &, const KvPropertyTarget &, void *);
void getWholeMatches(KvExecutionContext &, const KvPropertyTarget &, void *);
void setWholeMatches(KvExecutionContext &, const KvPropertyTarget &, void *);
void getUseSystemDate(KvExecutionContext &, const KvPropertyTarget &, void *);
void setUseSystemDate(KvExecutionContext &, const KvPropertyTarget &, void *);
void getUseUnicode(KvExecutionContext &, const KvPropertyTarget &, void *);
void setUseUnicode(KvExecutionContext &, const KvPropertyTarget &, void *);
void getItemDelimiter(KvExecutionContext &, const KvPropertyTarget &, void *);
void setItemDelimiter(KvExecutionContext &, const KvPropertyTarget &, void *);
void getColumnDelimiter(KvExecutionContext &, const KvPropertyTarget &, void *);
void setColumnDelimiter(KvExecutionContext &, const KvPropertyTarget &, void *);
void getRowDelimiter(KvExecutionContext &, const KvPropertyTarget &, void *);
void setRowDelimiter(KvExecutionContext &, const KvPropertyTarget &, void *);
void getLineDelimiter(KvExecutionContext &, const KvPropertyTarget &, void *);
void setLineDelimiter(KvExecutionContext &, const KvPropertyTarget &, void *);
void getNumberFormat(KvExecutionContext &, const KvPropertyTarget &, void *);
void setNumberFormat(KvExecutionContext &, const KvPropertyTarget &, void *);

void getAllowInterrupts(KvExecutionContext &, const KvPropertyTarget &, void *);
void setAllowInterrupts(KvExecutionContext &, const KvPropertyTarget &, void *);
void getExplicitVariables(KvExecutionContext &, const KvPropertyTarget &, void *);
void setExplicitVariables(KvExecutionContext &, const KvPropertyTarget &, void *);
void getPreserveVariables(KvExecutionContext &, const KvPropertyTarget &, void *);
void setPreserveVariables(KvExecutionContext &, const KvPropertyTarget &, void *);
void getRecursionLimit(KvExecutionContext &, const KvPropertyTarget &, void *);
void setRecursionLimit(KvExecutionContext &, const KvPropertyTarget &, void *);
void getStackLimit(KvExecutionContext &, const KvPropertyTarget &, void *);
void setStackLimit(KvExecutionContext &, const KvPropertyTarget &, void *);
void getEffectiveStackLimit(KvExecutionContext &, const KvPropertyTarget &, void *);
void getSecureMode(KvExecutionContext &, const KvPropertyTarget &, void *);
void setSecureMode(KvExecutionContext &, const KvPropertyTarget &, void *);
void getSecurityCategories(KvExecutionContext &, const KvPropertyTarget &, void *);
void getSecurityPermissions(KvExecutionContext &, const KvPropertyTarget &, void *);
void setSecurityPermissions(KvExecutionContext &, const KvPropertyTarget &, void *);
void getRandomSeed(KvExecutionContext &, const KvPropertyTarget &, void *);
void setRandomSeed(KvExecutionContext &, const KvPropertyTarget &, void *);
void getDialogData(KvExecutionContext &, const KvPropertyTarget &, void *);
void setDialogData(KvExecutionContext &, const KvPropertyTarget &, void *);
void getHcImportStat(KvExecutionContext &, const KvPropertyTarget &, void *);
void setHcImportStat(KvExecutionContext &, const KvPropertyTarget &, void *);
void getScriptTextFont(KvExecutionContext &, const KvPropertyTarget &, void *);
void setScriptTextFont(KvExecutionContext &, const KvPropertyTarget &, void *);
void getScriptTextSize(KvExecutionContext &, const KvPropertyTarget &, void *);
void setScriptTextSize(KvExecutionContext &, const KvPropertyTarget &, void *);
void getRuntimeBehaviour(KvExecutionContext &, const KvPropertyTarget &, void *);
void setRuntimeBehaviour(KvExecutionContext &, const KvPropertyTarget &, void *);
// Empty text: errors carry numbers only (also the fixed server texts).
void getEmptyString(KvExecutionContext &, const KvPropertyTarget &, void *);
void getLibraryMapping(KvExecutionContext &, const KvPropertyTarget &, void *);
void setLibraryMapping(KvExecutionContext &, const KvPropertyTarget &, void *);
void getAddress(KvExecutionContext &, const KvPropertyTarget &, void *);
void getStacksInUse(KvExecutionContext &, const KvPropertyTarget &, void *);
void getLoadedExtensions(KvExecutionContext &, const KvPropertyTarget &, void *);

void getTraceAbort(KvExecutionContext &, const KvPropertyTarget &, void *);
void setTraceAbort(KvExecutionContext &, const KvPropertyTarget &, void *);
void getTraceDelay(KvExecutionContext &, const KvPropertyTarget &, void *);
void setTraceDelay(KvExecutionContext &, const KvPropertyTarget &, void *);
void getTraceReturn(KvExecutionContext &, const KvPropertyTarget &, void *);
void setTraceReturn(KvExecutionContext &, const KvPropertyTarget &, void *);
void getTraceStack(KvExecutionContext &, const KvPropertyTarget &, void *);
void setTraceStack(KvExecutionContext &, const KvPropertyTarget &, void *);
void getTraceUntil(KvExecutionContext &, const KvPropertyTarget &, void *);
void setTraceUntil(KvExecutionContext &, const KvPropertyTarget &, void *);
void getMessageMessages(KvExecutionContext &, const KvPropertyTarget &, void *);
void setMessageMessages(KvExecutionContext &, const KvPropertyTarget &, void *);
void getLogMessage(KvExecutionContext &, const KvPropertyTarget &, void *);
void setLogMessage(KvExecutionContext &, const KvPropertyTarget &, void *);

// Server settings: fixed answers, writes kept nowhere.
void getErrorMode(KvExecutionContext &, const KvPropertyTarget &, void *);
void getOutputLineEndings(KvExecutionContext &, const KvPropertyTarget &, void *);
void getOutputTextEncoding(KvExecutionContext &, const KvPropertyTarget &, void *);
void getZeroUnsigned(KvExecutionContext &, const KvPropertyTarget &, void *);
void ignoreValue(KvExecutionContext &, const KvPropertyTarget &, void *);
} // namespace KvScriptSettings
