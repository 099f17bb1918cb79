// The engine's thin wrappers over g_systemInterface, taking engine paths:
// each "path" argument is resolved fully and made native before the
// operation runs (a failure answers false without calling it). Also the
// whole-file readers and writers behind "file:", "binfile:" and "resfile:",
// the folder listing of the file functions and the platform-only services.
// Failures scripts see go to the engine result as plain texts.
#pragma once

#include "engine/core/io_handle.h"
#include "engine/core/system_interface.h"
#include "foundation/kv_base.h"
#include "foundation/kv_string_edit.h"

// Lifecycle and process.
void KvSysCreateSystemInterface(void);
void KvSysInitialize(void);
void KvSysReinitialize(void);
void KvSysFinalize(void);
int32_t KvSysGetErrno(void);
void KvSysSetErrno(int32_t value);
uint32_t KvSysGetSystemError(void);
void KvSysSetAlarm(double seconds);
void KvSysSleep(double seconds);
bool KvSysPoll(double seconds, int32_t descriptor);
double KvSysGetCurrentTime(void);
uint32_t KvSysGetProcessId(void);
bool KvSysGetOSVersion(KvStringRef &r_version);
bool KvSysGetMachine(KvStringRef &r_machine);
bool KvSysGetAddress(KvStringRef &r_address);
bool KvSysGetProcessorArchitecture(KvStringRef &r_architecture);
bool KvSysStartProcess(KvNameRef name, KvStringRef arguments, uint32_t mode, bool elevated);
void KvSysCheckProcesses(void);
void KvSysCloseProcess(uint16_t index);
void KvSysKillProcess(int32_t processId, int32_t signal);
bool KvSysProcessExists(int32_t processId);
void KvSysKillAllProcesses(void);
bool KvSysIsInteractiveConsole(int32_t descriptor);
void KvSysLaunchDocument(KvStringRef path);
void KvSysLaunchUrl(KvStringRef url);
void KvSysDoAlternateLanguage(KvStringRef script, KvStringRef language);
bool KvSysListAlternateLanguages(KvListRef &r_list);
bool KvSysGetEnv(KvStringRef name, KvStringRef &r_value);
void KvSysSetEnv(KvStringRef name, KvStringRef value);
void KvSysUnsetEnv(KvStringRef name);
// The command's output (LF line ends) and, when it did not exit with 0, its
// exit status as the result; status 2 when it could not be run.
KvIoStatus KvSysShell(KvStringRef command, KvStringRef &r_output);

// Files and folders.
KvIoHandle *KvSysOpenNativeFile(KvStringRef native, uint32_t mode);
bool KvSysRenameFile(KvStringRef from, KvStringRef to);
bool KvSysBackupFile(KvStringRef from, KvStringRef to);
bool KvSysUnbackupFile(KvStringRef from, KvStringRef to);
bool KvSysCreateAlias(KvStringRef target, KvStringRef alias);
bool KvSysDeleteFile(KvStringRef path);
bool KvSysDeleteFileWithCString(const char *path);
bool KvSysCreateFolder(KvStringRef path);
bool KvSysDeleteFolder(KvStringRef path);
bool KvSysSetCurrentFolder(KvStringRef path);
bool KvSysIsWriteProtected(KvStringRef path);
bool KvSysSetFilePermissions(KvStringRef path, uint16_t mode);
bool KvSysFileOrFolderExists(KvStringRef path, bool wantFile);
bool KvSysResolveAlias(KvStringRef path, KvStringRef &r_target);
bool KvSysLongFilePath(KvStringRef path, KvStringRef &r_long);
bool KvSysShortFilePath(KvStringRef path, KvStringRef &r_short);
// The empty string on any failure.
bool KvSysGetCurrentFolder(KvStringRef &r_path);
bool KvSysGetSpecialFolder(KvNameRef name, KvStringRef &r_path);
bool KvSysGetTempFileName(KvStringRef &r_path);
double KvSysGetFreeDiskSpace(void);
bool KvSysListSerialDevices(KvListRef &r_list);
bool KvSysListVolumes(KvListRef &r_list);
bool KvSysGetDnsServers(KvListRef &r_list);
// Reads the mask without changing it.
int32_t KvSysGetUmask(void);
int32_t KvSysSetUmask(int32_t mask);
bool KvSysPathFromNative(KvStringRef native, KvStringRef &r_path);
bool KvSysResolvePath(KvStringRef path, KvStringRef &r_native);
// A null folder lists the current folder. Lines are names, or with details
// "name,size,,created,modified,accessed,,,,mode," (names URL-encoded).
bool KvSysListFolder(KvStringRef folder, bool wantFiles, bool withDetails, bool utf8Names, KvStringRef &r_list);
// The "resources" special folder, or the folder of the default stack's file.
bool KvEngineGetResourcesFolder(bool fromSpecialFolder, KvStringRef &r_folder);
bool KvSysTextConvertToUnicode(uint32_t encoding, const void *input, uint32_t length, void *output,
                               uint32_t &x_capacity, uint32_t &r_written);

// The line ending of text files the player writes: CR unless the platform's
// is CRLF.
KvLineEndingStyle KvSysTextFileLineEnding(void);

// Whole files; "can't open file", "error reading file", "error writing file"
// and "not supported" go to the result. A successful load clears it.
bool KvSysLoadTextFile(KvStringRef path, KvStringRef &r_text);
bool KvSysLoadBinaryFile(KvStringRef path, KvDataRef &r_data);
bool KvSysLoadResourceFile(KvStringRef path, KvStringRef &r_text);
bool KvSysSaveTextFile(KvStringRef path, KvStringRef text);
bool KvSysSaveBinaryFile(KvStringRef path, KvDataRef data);
bool KvSysSaveResourceFile(KvStringRef path, KvDataRef data);

// Windows services; without them "not supported" goes to the error
// out-parameter and the answer is true.
bool KvSysMciSendString(KvStringRef command, KvStringRef &r_result, bool &r_error);
bool KvSysQueryRegistry(KvStringRef key, KvValueRef &r_value, KvStringRef &r_type, KvStringRef &r_error);
bool KvSysSetRegistry(KvStringRef key, KvValueRef value, int32_t type, KvStringRef &r_error);
bool KvSysDeleteRegistry(KvStringRef key, KvStringRef &r_error);
bool KvSysListRegistry(KvStringRef key, KvListRef &r_list, KvStringRef &r_error);
void KvSysResetTime(void);

// macOS services (first paths native); without them "not supported" goes to
// the error out-parameter, or to the result.
bool KvSysSetResource(KvStringRef file, KvStringRef type, KvStringRef id, KvStringRef name, KvStringRef flags,
                      KvStringRef value, KvStringRef &r_error);
bool KvSysGetResource(KvStringRef file, KvStringRef type, KvStringRef idOrName, KvStringRef &r_value,
                      KvStringRef &r_error);
bool KvSysGetResources(KvStringRef file, KvStringRef type, KvListRef &r_list, KvStringRef &r_error);
bool KvSysCopyResource(KvStringRef source, KvStringRef destination, KvStringRef type, KvStringRef idOrName,
                       KvStringRef newId, KvStringRef &r_error);
bool KvSysDeleteResource(KvStringRef file, KvStringRef type, KvStringRef idOrName, KvStringRef &r_error);
void KvSysCopyResourceFork(KvStringRef source, KvStringRef destination);
bool KvSysIsForegroundApplication(void);
bool KvSysMakeForegroundApplication(bool wanted);
// False when the service raised an execution error (the applescript
// category is off).
bool KvSysSendAppleEvent(KvStringRef message, KvStringRef program, KvStringRef eventCode, bool waitForReply);
void KvSysReplyAppleEvent(KvStringRef value, KvStringRef keyword, bool isError);
void KvSysRequestAppleEvent(KvStringRef keyword, uint16_t what, KvStringRef &r_text);
void KvSysRequestProgram(KvStringRef expression, KvStringRef program, KvStringRef &r_value);
