// The engine module: module code reaching the script world. Script objects
// (weak references to objects of the script world with a card part), their
// properties, owners, children and scripts; sends, posts and script runs;
// the log that scripts hear as "logChanged"; the delimiters, the modifier
// keys, file paths and resource folders; run-loop actions, and the browser
// library's run-loop hooks.
//
// Engine thread only, except KvEngineRunloopBreakWait. Every function
// answers through its out-parameter or result and leaves a module error
// pending on failure; values handed out are new references.
#pragma once

#include "foundation/kv_base.h"

KV_EXPORT extern KvTypeInfoRef kKvEngineScriptObjectTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvEngineScriptObjectDoesNotExistErrorTypeInfo;
KV_EXPORT extern KvTypeInfoRef kKvEngineScriptObjectNoContextErrorTypeInfo;

// The module's native start and stop; a second start after a stop succeeds.
KV_API bool KvEngineModuleInitialize(void);
KV_API void KvEngineModuleFinalize(void);

// --- script objects ---
KV_API KvTypeInfoRef KvEngineScriptObjectTypeInfo(void);
KV_API void KvEngineExecResolveScriptObject(KvStringRef pObjectId, KvCustomValueRef &r_object);
KV_API void KvEngineEvalScriptObjectExists(KvCustomValueRef pObject, bool &r_exists);
KV_API void KvEngineEvalScriptObjectDoesNotExist(KvCustomValueRef pObject, bool &r_exists);
KV_API void KvEngineExecGetPropertyOfScriptObject(KvStringRef pProperty, KvCustomValueRef pObject,
                                                  KvValueRef &r_value);
KV_API void KvEngineExecSetPropertyOfScriptObject(KvValueRef pValue, KvStringRef pProperty,
                                                  KvCustomValueRef pObject);
KV_API void KvEngineEvalOwnerOfScriptObject(KvCustomValueRef pObject, KvCustomValueRef &r_parent);
KV_API void KvEngineEvalChildrenOfScriptObject(KvCustomValueRef pObject, KvProperListRef &r_children);
KV_API void KvEngineEvalCaller(KvCustomValueRef &r_object);
// An array: "valid", then (when valid) "handlers" and, with pIncludeAll,
// the script's "constants", "locals" and "globals".
KV_API KvArrayRef KvEngineExecDescribeScriptOfScriptObject(KvCustomValueRef pObject, bool pIncludeAll);
// A property name's identifier: a property keyword (short, abbreviated and
// long adjectives combined with name, id and owner), else 361 (custom).
KV_API uint32_t KvEnginePropertyIdFromName(KvStringRef pName);

// --- messages and script ---
KV_API KvValueRef KvEngineExecSend(bool pIsFunction, KvStringRef pMessage);
KV_API KvValueRef KvEngineExecSendWithArguments(bool pIsFunction, KvStringRef pMessage, KvProperListRef pArguments);
KV_API KvValueRef KvEngineExecSendToScriptObject(bool pIsFunction, KvStringRef pMessage, KvCustomValueRef pTarget);
KV_API KvValueRef KvEngineExecSendToScriptObjectWithArguments(bool pIsFunction, KvStringRef pMessage,
                                                              KvCustomValueRef pTarget, KvProperListRef pArguments);
KV_API void KvEngineExecPost(KvStringRef pMessage);
KV_API void KvEngineExecPostWithArguments(KvStringRef pMessage, KvProperListRef pArguments);
KV_API void KvEngineExecPostToScriptObject(KvStringRef pMessage, KvCustomValueRef pTarget);
KV_API void KvEngineExecPostToScriptObjectWithArguments(KvStringRef pMessage, KvCustomValueRef pTarget,
                                                        KvProperListRef pArguments);
KV_API void KvEngineEvalMessageWasHandled(bool &r_handled);
KV_API void KvEngineEvalMessageWasNotHandled(bool &r_notHandled);
KV_API KvValueRef KvEngineExecExecuteScript(KvStringRef pScript);
KV_API KvValueRef KvEngineExecExecuteScriptWithArguments(KvStringRef pScript, KvProperListRef pArguments);
KV_API KvValueRef KvEngineExecExecuteScriptInScriptObject(KvStringRef pScript, KvCustomValueRef pTarget);
KV_API KvValueRef KvEngineExecExecuteScriptInScriptObjectWithArguments(KvStringRef pScript, KvCustomValueRef pTarget,
                                                                       KvProperListRef pArguments);

// --- the log ---
KV_API void KvEngineExecLog(KvValueRef pMessage);
KV_API void KvEngineExecLogWithValues(KvStringRef pFormat, KvProperListRef pValues);

// --- the run loop ---
typedef void (*KvEngineRunloopCallback)(void *context);
KV_API bool KvEngineAddRunloopAction(void *pCallback, void *pContext, void *&r_action);
KV_API void KvEngineRemoveRunloopAction(void *pAction);
KV_API bool KvEngineRunloopWait(void);
// Any thread: ends a wait in progress.
KV_API void KvEngineRunloopBreakWait(void);
KV_API bool KvEngineBrowserLibrarySetupRunloop(void);
KV_API void KvEngineBrowserLibraryTeardownRunloop(void);

// --- the environment ---
KV_API void KvEngineEvalTheColumnDelimiter(KvStringRef &r_delimiter);
KV_API void KvEngineEvalTheRowDelimiter(KvStringRef &r_delimiter);
KV_API void KvEngineEvalTheLineDelimiter(KvStringRef &r_delimiter);
KV_API void KvEngineEvalTheItemDelimiter(KvStringRef &r_delimiter);
KV_API void KvEngineEvalMyResourcesFolder(KvStringRef &r_folder);
KV_API void KvEngineEvalKeyIsDown(uint8_t pKey, bool pEvent, bool &r_state);
KV_API KvStringRef KvEngineExecResolveFilePath(KvStringRef pFilePath);
KV_API KvStringRef KvEngineExecResolveFilePathRelativeToObject(KvStringRef pFilePath, KvCustomValueRef pObject);
