// The single door through which the engine reaches the operating system for
// time, environment, files and folders, path forms, child processes, code
// pages, launching and alternate languages. Each platform layer implements
// it; the operations keep this order. Paths are native unless an operation
// says otherwise; result strings and lists go to out-parameters whose one
// reference the caller owns.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvIoHandle;

// One entry of a folder listing. Times are whole seconds since 1970 (UTC);
// fields a platform lacks are 0.
struct KvSystemFolderEntry {
    KvStringRef name;
    uint64_t dataSize;
    uint64_t resourceSize;
    uint32_t creationTime;
    uint32_t modificationTime;
    uint32_t accessTime;
    uint32_t backupTime;
    uint32_t ownerId;
    uint32_t groupId;
    uint32_t permissions;
    uint32_t fileType;
    bool isFolder;
};
// False stops the listing.
typedef bool (*KvSystemListFolderEntriesCallback)(void *context, const KvSystemFolderEntry &entry);

// Process modes of startProcess and the process list.
enum : uint32_t {
    kKvProcessModeAppend = 0,
    kKvProcessModeNeither = 1,
    kKvProcessModeRead = 3,
    kKvProcessModeWrite = 4,
    kKvProcessModeUpdate = 5,
};

// Ids of the platform sub-interfaces answered by queryInterface.
enum : int32_t {
    kKvSystemServiceMac = 0,
    kKvSystemServiceWindows = 1,
};

class KvSystemInterface {
public:
    virtual void *queryInterface(int32_t id) = 0;
    virtual bool initialize() = 0;
    virtual void finalize() = 0;
    virtual void debugLog(KvStringRef text) = 0;
    virtual double getCurrentTime() = 0;
    virtual bool getOSVersion(KvStringRef &r_version) = 0;
    virtual bool getMachine(KvStringRef &r_machine) = 0;
    virtual bool getAddress(KvStringRef &r_address) = 0;
    virtual uint32_t getProcessId() = 0;
    virtual void setAlarm(double seconds) = 0;
    virtual void sleep(double seconds) = 0;
    // A null value unsets the variable.
    virtual void setEnv(KvStringRef name, KvStringRef value) = 0;
    virtual bool getEnv(KvStringRef name, KvStringRef &r_value) = 0;

    virtual bool createFolder(KvStringRef path) = 0;
    virtual bool deleteFolder(KvStringRef path) = 0;
    virtual bool deleteFile(KvStringRef path) = 0;
    virtual bool renameFile(KvStringRef from, KvStringRef to) = 0;
    virtual bool backupFile(KvStringRef file, KvStringRef backup) = 0;
    virtual bool unbackupFile(KvStringRef backup, KvStringRef file) = 0;
    virtual bool createAlias(KvStringRef target, KvStringRef alias) = 0;
    // The target in the engine form; failure texts go to the result.
    virtual bool resolveAlias(KvStringRef alias, KvStringRef &r_target) = 0;
    virtual bool getCurrentFolder(KvStringRef &r_path) = 0;
    virtual bool setCurrentFolder(KvStringRef path) = 0;
    // An unknown name gives true and the empty string.
    virtual bool getSpecialFolder(KvNameRef name, KvStringRef &r_path) = 0;
    virtual double getFreeDiskSpace() = 0;
    virtual bool listSerialDevices(KvListRef &r_list) = 0;
    virtual bool listVolumes(KvListRef &r_list) = 0;
    virtual bool fileExists(KvStringRef path) = 0;
    virtual bool folderExists(KvStringRef path) = 0;
    virtual bool isFileReadOnly(KvStringRef path) = 0;
    virtual bool setFilePermissions(KvStringRef path, uint16_t mode) = 0;
    virtual int32_t setUmask(int32_t mask) = 0;
    virtual KvIoHandle *openFile(KvStringRef path, uint32_t mode) = 0;
    virtual KvIoHandle *openFileEx(KvStringRef path, uint32_t mode, bool mapAllowed) = 0;
    virtual KvIoHandle *openStdFile(int32_t which, uint32_t mode) = 0;
    virtual KvIoHandle *openDevice(KvStringRef path, uint32_t mode) = 0;
    // In the engine form; empty on failure.
    virtual bool getTemporaryFileName(KvStringRef &r_path) = 0;
    // A null folder lists the current folder; "." is never delivered.
    virtual bool listFolderEntries(KvStringRef folder, KvSystemListFolderEntriesCallback callback,
                                   void *context) = 0;

    virtual bool pathToNative(KvStringRef path, KvStringRef &r_native) = 0;
    virtual bool pathFromNative(KvStringRef native, KvStringRef &r_path) = 0;
    virtual bool resolvePath(KvStringRef path, KvStringRef &r_resolved) = 0;
    virtual bool longFilePath(KvStringRef path, KvStringRef &r_long) = 0;
    virtual bool shortFilePath(KvStringRef path, KvStringRef &r_short) = 0;

    // Output and error merged; false (with an execution error) when the
    // command could not be run or the user aborted.
    virtual bool shell(KvStringRef command, KvDataRef &r_output, int32_t &r_exitCode) = 0;
    // Between UTF-16 (charset 17) and a language's code page; a null output
    // gives the size needed, otherwise the bytes written.
    virtual uint32_t textConvert(const void *input, uint32_t length, void *output, uint32_t capacity,
                                 uint32_t fromCharset, uint32_t toCharset) = 0;
    // False with the size to retry with in r_written when the output is short.
    virtual bool textConvertToUnicode(uint32_t encoding, const void *input, uint32_t length, void *output,
                                      uint32_t &x_capacity, uint32_t &r_written) = 0;
    virtual void checkProcesses() = 0;
    virtual uint32_t getSystemError() = 0;
    // Failures are told by the result.
    virtual bool startProcess(KvNameRef name, KvStringRef document, uint32_t mode, bool elevated) = 0;
    virtual void closeProcess(uint16_t index) = 0;
    virtual void killProcess(int32_t processId, int32_t signal) = 0;
    // True when the process runs (or may: a system that cannot tell says so).
    virtual bool processExists(int32_t) { return true; }
    virtual void killAllProcesses() = 0;
    // True when something became ready within the timeout.
    virtual bool poll(double timeout, int32_t descriptor) = 0;
    virtual bool isInteractiveConsole(int32_t descriptor) = 0;
    virtual int32_t getErrno() = 0;
    virtual void setErrno(int32_t value) = 0;
    virtual void launchDocument(KvStringRef path) = 0;
    virtual void launchUrl(KvStringRef url) = 0;
    virtual void doAlternateLanguage(KvStringRef script, KvStringRef language) = 0;
    virtual bool listAlternateLanguages(KvListRef &r_list) = 0;
    virtual bool getDnsServers(KvListRef &r_list) = 0;
    virtual void showAlert(KvStringRef title, KvStringRef message) = 0;
    virtual bool resolveNativePath(KvStringRef path, KvStringRef &r_resolved) = 0;

    virtual ~KvSystemInterface() = default;
};

// Created by KvSysCreateSystemInterface; lives until engine close.
extern KvSystemInterface *g_systemInterface;

// The platform's system object; each platform layer defines it.
KvSystemInterface *KvPlatformCreateSystemInterface(void);
