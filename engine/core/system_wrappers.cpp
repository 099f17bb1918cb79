/*
 * Forwards engine requests to the single platform object held in g_systemInterface. Start-up
 * creates that object once and then initializes it; outside the lifecycle and path-preparation
 * code the pointer is not tested for null, so creation has to come first. Operations on engine
 * paths go through KvSysPreparePath, often by way of small helpers that take a member-function
 * pointer, and QueryPath also turns the native answer back into an engine path. Wrappers that take
 * native names or plain values hand them straight on.
 */
#include "engine/core/system_wrappers.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "engine/core/engine_result.h"
#include "engine/core/system_globals.h"
#include "engine/core/system_wrappers_internal.h"
#include "engine/core/url_path.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_locale.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_edit.h"
#include "foundation/kv_string_encoding.h"

// Null until KvSysCreateSystemInterface runs. KvSysFinalize leaves it set, so a non-null pointer
// does not show that the platform is currently started.
KvSystemInterface *g_systemInterface = nullptr;

// The null test on the interface lets path operations answer false before start-up, because the
// helpers use the pointer only after this has succeeded. A null path is refused, but an empty one
// goes on to the resolver.
bool KvSysPreparePath(KvStringRef path, KvStringRef &r_native) {
    if (g_systemInterface == nullptr || path == nullptr)
        return false;
    KvAutoString resolved;
    return KvSysResolvePathFully(path, resolved.OutRef()) && g_systemInterface->pathToNative(resolved, r_native);
}

// Repeated calls keep the existing object. Nothing is started here; initialize() is left to
// KvSysReinitialize.
void KvSysCreateSystemInterface(void) {
    if (g_systemInterface == nullptr)
        g_systemInterface = KvPlatformCreateSystemInterface();
}

void KvSysReinitialize(void) {
    if (g_systemInterface == nullptr)
        return;
    g_systemInterface->initialize();
    // Read after initialize() has run, so the stored value starts from whatever errno holds at
    // that point.
    g_systemInterface->setErrno(errno);
    g_infinity = std::numeric_limits<double>::infinity();
}

// Creation must come first, since KvSysReinitialize returns silently when there is no object.
void KvSysInitialize(void) {
    KvSysCreateSystemInterface();
    KvSysReinitialize();
}

// The object is neither deleted nor forgotten, so a later KvSysInitialize reuses it and only runs
// the start-up steps again.
void KvSysFinalize(void) {
    if (g_systemInterface != nullptr)
        g_systemInterface->finalize();
}

int32_t KvSysGetErrno(void) {
    return g_systemInterface->getErrno();
}

void KvSysSetErrno(int32_t value) {
    g_systemInterface->setErrno(value);
}

uint32_t KvSysGetSystemError(void) {
    return g_systemInterface->getSystemError();
}

void KvSysSetAlarm(double seconds) {
    g_systemInterface->setAlarm(seconds);
}

void KvSysSleep(double seconds) {
    g_systemInterface->sleep(seconds);
}

bool KvSysPoll(double seconds, int32_t descriptor) {
    return g_systemInterface->poll(seconds, descriptor);
}

double KvSysGetCurrentTime(void) {
    return g_systemInterface->getCurrentTime();
}

uint32_t KvSysGetProcessId(void) {
    return g_systemInterface->getProcessId();
}

bool KvSysGetOSVersion(KvStringRef &r_version) {
    return g_systemInterface->getOSVersion(r_version);
}

bool KvSysGetMachine(KvStringRef &r_machine) {
    return g_systemInterface->getMachine(r_machine);
}

bool KvSysGetAddress(KvStringRef &r_address) {
    return g_systemInterface->getAddress(r_address);
}

// Answered by KvSInfoGetArchitecture, unlike the neighbouring queries, which ask
// g_systemInterface.
bool KvSysGetProcessorArchitecture(KvStringRef &r_architecture) {
    return KvSInfoGetArchitecture(r_architecture);
}

bool KvSysStartProcess(KvNameRef name, KvStringRef arguments, uint32_t mode, bool elevated) {
    return g_systemInterface->startProcess(name, arguments, mode, elevated);
}

void KvSysCheckProcesses(void) {
    g_systemInterface->checkProcesses();
}

void KvSysCloseProcess(uint16_t index) {
    g_systemInterface->closeProcess(index);
}

void KvSysKillProcess(int32_t processId, int32_t signal) {
    g_systemInterface->killProcess(processId, signal);
}

bool KvSysProcessExists(int32_t processId) {
    return g_systemInterface->processExists(processId);
}

void KvSysKillAllProcesses(void) {
    g_systemInterface->killAllProcesses();
}

bool KvSysIsInteractiveConsole(int32_t descriptor) {
    return g_systemInterface->isInteractiveConsole(descriptor);
}

void KvSysLaunchDocument(KvStringRef path) {
    g_systemInterface->launchDocument(path);
}

void KvSysLaunchUrl(KvStringRef url) {
    g_systemInterface->launchUrl(url);
}

void KvSysDoAlternateLanguage(KvStringRef script, KvStringRef language) {
    g_systemInterface->doAlternateLanguage(script, language);
}

bool KvSysListAlternateLanguages(KvListRef &r_list) {
    return g_systemInterface->listAlternateLanguages(r_list);
}

bool KvSysGetEnv(KvStringRef name, KvStringRef &r_value) {
    return g_systemInterface->getEnv(name, r_value);
}

void KvSysSetEnv(KvStringRef name, KvStringRef value) {
    g_systemInterface->setEnv(name, value);
}

// Removal is a setEnv with a null value; setting an empty string through KvSysSetEnv is a
// different request.
void KvSysUnsetEnv(KvStringRef name) {
    g_systemInterface->setEnv(name, nullptr);
}

// Being unable to run the command and the command failing are separate outcomes. The first returns
// the error status with r_output unset; the second is a normal return, so a command that exits
// with 3 puts 3 in the result and still delivers its output.
KvIoStatus KvSysShell(KvStringRef command, KvStringRef &r_output) {
    KvAutoData output;
    int32_t exitCode = 0;
    if (!g_systemInterface->shell(command, output.OutRef(), exitCode))
        return kKvIoStatusError;
    // Clearing on 0 keeps a result left by an earlier operation from being taken for this
    // command's exit code.
    if (exitCode != 0)
        KvEngineResultSetInteger(exitCode);
    else
        KvEngineResultClear();
    KvAutoString native, text;
    // The data can still be null after a successful run; it then counts as zero bytes, and the
    // data accessors are not called on null.
    const uint8_t *bytes = output.Get() != nullptr ? KvDataGetBytePtr(output) : nullptr;
    uint32_t length = output.Get() != nullptr ? KvDataGetLength(output) : 0;
    if (!KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(bytes), length, native.OutRef()) ||
        !KvStringNormalizeLineEndings(native, kKvLineEndingLF,
                                      kKvLineEndingOptionParagraphSeparators | kKvLineEndingOptionLineSeparators,
                                      text.OutRef(), nullptr)) {
        // Output that cannot be made into text does not fail the command: the error is dropped and
        // the output becomes empty, while the exit code set above stays in the result.
        KvErrorReset();
        text.Retain(kKvEmptyString);
    }
    r_output = text.Take();
    return kKvIoStatusNormal;
}

// The name must already be native, as no preparation happens here; an engine path has to pass
// through KvSysPreparePath first.
KvIoHandle *KvSysOpenNativeFile(KvStringRef native, uint32_t mode) {
    return g_systemInterface->openFile(native, mode);
}

// These pointer types let one helper prepare the paths for many operations. An operation fits only
// if it takes nothing but its paths and returns bool.
typedef bool (KvSystemInterface::*TwoPathOperation)(KvStringRef, KvStringRef);
typedef bool (KvSystemInterface::*OnePathOperation)(KvStringRef);

// Both paths are prepared before anything runs, so a bad second path cannot leave the first file
// already changed.
static bool WithTwoPaths(KvStringRef first, KvStringRef second, TwoPathOperation operation) {
    KvAutoString a, b;
    if (!KvSysPreparePath(first, a.OutRef()) || !KvSysPreparePath(second, b.OutRef()))
        return false;
    return (g_systemInterface->*operation)(a, b);
}

static bool WithPath(KvStringRef path, OnePathOperation operation) {
    KvAutoString native;
    if (!KvSysPreparePath(path, native.OutRef()))
        return false;
    // The pointer needs no test here, because preparation fails when there is no interface.
    return (g_systemInterface->*operation)(native);
}

bool KvSysRenameFile(KvStringRef from, KvStringRef to) {
    return WithTwoPaths(from, to, &KvSystemInterface::renameFile);
}

bool KvSysBackupFile(KvStringRef from, KvStringRef to) {
    return WithTwoPaths(from, to, &KvSystemInterface::backupFile);
}

bool KvSysUnbackupFile(KvStringRef from, KvStringRef to) {
    return WithTwoPaths(from, to, &KvSystemInterface::unbackupFile);
}

// The target comes first and the alias second; both are strings, so the compiler will not notice a
// swap.
bool KvSysCreateAlias(KvStringRef target, KvStringRef alias) {
    return WithTwoPaths(target, alias, &KvSystemInterface::createAlias);
}

bool KvSysDeleteFile(KvStringRef path) {
    return WithPath(path, &KvSystemInterface::deleteFile);
}

bool KvSysDeleteFileWithCString(const char *path) {
    KvAutoString string;
    if (path == nullptr || !KvStringCreateWithCString(path, string.OutRef()))
        return false;
    return KvSysDeleteFile(string) == true;
}

bool KvSysCreateFolder(KvStringRef path) {
    return WithPath(path, &KvSystemInterface::createFolder);
}

bool KvSysDeleteFolder(KvStringRef path) {
    return WithPath(path, &KvSystemInterface::deleteFolder);
}

bool KvSysSetCurrentFolder(KvStringRef path) {
    return WithPath(path, &KvSystemInterface::setCurrentFolder);
}

// False means either that the file is not read-only or that the path could not be prepared.
bool KvSysIsWriteProtected(KvStringRef path) {
    return WithPath(path, &KvSystemInterface::isFileReadOnly);
}

// The extra mode argument does not fit OnePathOperation, so the preparation is written out.
bool KvSysSetFilePermissions(KvStringRef path, uint16_t mode) {
    KvAutoString native;
    if (!KvSysPreparePath(path, native.OutRef()))
        return false;
    return g_systemInterface->setFilePermissions(native, mode);
}

// An empty path is stopped here because KvSysPreparePath would pass it to the resolver. False also
// covers a path that could not be prepared, not just a missing item.
bool KvSysFileOrFolderExists(KvStringRef path, bool wantFile) {
    if (path == nullptr || KvStringIsEmpty(path))
        return false;
    return WithPath(path, wantFile ? &KvSystemInterface::fileExists : &KvSystemInterface::folderExists);
}

// The target is returned as resolveAlias gives it, without the conversion back that QueryPath
// makes.
bool KvSysResolveAlias(KvStringRef path, KvStringRef &r_target) {
    KvAutoString native;
    if (!KvSysPreparePath(path, native.OutRef()))
        return false;
    return g_systemInterface->resolveAlias(native, r_target);
}

typedef bool (KvSystemInterface::*PathQuery)(KvStringRef, KvStringRef &);

// For queries that take a path and answer with one: the path is made native, queried, and the
// native answer converted back. Only the last step is given r_result, so an earlier failure leaves
// it as it was.
static bool QueryPath(KvStringRef path, PathQuery query, KvStringRef &r_result) {
    KvAutoString native, answer;
    if (!KvSysPreparePath(path, native.OutRef()) || !(g_systemInterface->*query)(native, answer.OutRef()))
        return false;
    return g_systemInterface->pathFromNative(answer, r_result);
}

bool KvSysLongFilePath(KvStringRef path, KvStringRef &r_long) {
    return QueryPath(path, &KvSystemInterface::longFilePath, r_long);
}

bool KvSysShortFilePath(KvStringRef path, KvStringRef &r_short) {
    return QueryPath(path, &KvSystemInterface::shortFilePath, r_short);
}

// Answers true in both cases, so callers must look for the empty string to detect a failure. The
// path is built in a local and handed over only when both steps succeed.
bool KvSysGetCurrentFolder(KvStringRef &r_path) {
    KvAutoString native, path;
    if (g_systemInterface->getCurrentFolder(native.OutRef()) &&
        g_systemInterface->pathFromNative(native, path.OutRef())) {
        r_path = path.Take();
        return true;
    }
    KvErrorReset();
    // The caller receives a reference of its own, so the shared empty string is retained before it
    // is handed out.
    r_path = static_cast<KvStringRef>(KvValueRetain(kKvEmptyString));
    return true;
}

bool KvSysGetSpecialFolder(KvNameRef name, KvStringRef &r_path) {
    KvAutoString native;
    if (!g_systemInterface->getSpecialFolder(name, native.OutRef()))
        return false;
    return g_systemInterface->pathFromNative(native, r_path);
}

bool KvSysGetTempFileName(KvStringRef &r_path) {
    return g_systemInterface->getTemporaryFileName(r_path);
}

double KvSysGetFreeDiskSpace(void) {
    return g_systemInterface->getFreeDiskSpace();
}

bool KvSysListSerialDevices(KvListRef &r_list) {
    return g_systemInterface->listSerialDevices(r_list);
}

bool KvSysListVolumes(KvListRef &r_list) {
    return g_systemInterface->listVolumes(r_list);
}

bool KvSysGetDnsServers(KvListRef &r_list) {
    return g_systemInterface->getDnsServers(r_list);
}

// setUmask() returns the previous mask, so the value is read by setting 0 and then put back. With
// a mask of 18, the first call returns 18 and the second restores it; without the second the mask
// would stay 0.
int32_t KvSysGetUmask(void) {
    int32_t mask = g_systemInterface->setUmask(0);
    g_systemInterface->setUmask(mask);
    return mask;
}

int32_t KvSysSetUmask(int32_t mask) {
    return g_systemInterface->setUmask(mask);
}

bool KvSysPathFromNative(KvStringRef native, KvStringRef &r_path) {
    return g_systemInterface->pathFromNative(native, r_path);
}

// Converts to native form only: unlike KvSysPreparePath, it neither resolves the path fully nor
// tests for null.
bool KvSysResolvePath(KvStringRef path, KvStringRef &r_native) {
    return g_systemInterface->pathToNative(path, r_native);
}

bool KvSysTextConvertToUnicode(uint32_t encoding, const void *input, uint32_t length, void *output,
                               uint32_t &x_capacity, uint32_t &r_written) {
    return g_systemInterface->textConvertToUnicode(encoding, input, length, output, x_capacity, r_written);
}
