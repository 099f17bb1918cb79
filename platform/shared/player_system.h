// The system interface as both players declare it. Each player's engine
// layer defines these members over its own platform, under its own name
// for the class (KvMacSystem, KvWinSystem); a program links the
// definitions of one player only.
#pragma once

#include "engine/core/system_interface.h"

// Declares the system services as overrides of KvSystemInterface, so code that holds the interface
// reaches the linked player's platform through virtual calls. The class adds no data members, so a
// definition that needs state has to keep it elsewhere. Because each member is marked override, a
// signature that drifts from the interface fails to compile; a change there has to be repeated
// here and in each player's definitions.
class KvPlayerSystem : public KvSystemInterface {
public:
    // The result is untyped, so the caller must cast it to the type that belongs to the id; the
    // compiler cannot check the match.
    void *queryInterface(int32_t id) override;
    bool initialize() override;
    void finalize() override;
    void debugLog(KvStringRef text) override;
    double getCurrentTime() override;
    bool getOSVersion(KvStringRef &r_version) override;
    bool getMachine(KvStringRef &r_machine) override;
    bool getAddress(KvStringRef &r_address) override;
    uint32_t getProcessId() override;
    void setAlarm(double seconds) override;
    void sleep(double seconds) override;
    void setEnv(KvStringRef name, KvStringRef value) override;
    bool getEnv(KvStringRef name, KvStringRef &r_value) override;

    bool createFolder(KvStringRef path) override;
    bool deleteFolder(KvStringRef path) override;
    bool deleteFile(KvStringRef path) override;
    bool renameFile(KvStringRef from, KvStringRef to) override;
    bool backupFile(KvStringRef file, KvStringRef backup) override;
    // The arguments run opposite to backupFile: the backup comes first here and second there. Both
    // are KvStringRef, so a swapped pair compiles without complaint.
    bool unbackupFile(KvStringRef backup, KvStringRef file) override;
    // The target comes first, whereas resolveAlias takes the alias first. The types are equal here
    // too, so only care keeps the order right.
    bool createAlias(KvStringRef target, KvStringRef alias) override;
    bool resolveAlias(KvStringRef alias, KvStringRef &r_target) override;
    bool getCurrentFolder(KvStringRef &r_path) override;
    bool setCurrentFolder(KvStringRef path) override;
    bool getSpecialFolder(KvNameRef name, KvStringRef &r_path) override;
    double getFreeDiskSpace() override;
    bool listSerialDevices(KvListRef &r_list) override;
    bool listVolumes(KvListRef &r_list) override;
    bool fileExists(KvStringRef path) override;
    bool folderExists(KvStringRef path) override;
    bool isFileReadOnly(KvStringRef path) override;
    bool setFilePermissions(KvStringRef path, uint16_t mode) override;
    int32_t setUmask(int32_t mask) override;
    KvIoHandle *openFile(KvStringRef path, uint32_t mode) override;
    KvIoHandle *openFileEx(KvStringRef path, uint32_t mode, bool mapAllowed) override;
    KvIoHandle *openStdFile(int32_t which, uint32_t mode) override;
    KvIoHandle *openDevice(KvStringRef path, uint32_t mode) override;
    bool getTemporaryFileName(KvStringRef &r_path) override;
    bool listFolderEntries(KvStringRef folder, KvSystemListFolderEntriesCallback callback, void *context) override;

    bool pathToNative(KvStringRef path, KvStringRef &r_native) override;
    bool pathFromNative(KvStringRef native, KvStringRef &r_path) override;
    bool resolvePath(KvStringRef path, KvStringRef &r_resolved) override;
    bool longFilePath(KvStringRef path, KvStringRef &r_long) override;
    bool shortFilePath(KvStringRef path, KvStringRef &r_short) override;

    bool shell(KvStringRef command, KvDataRef &r_output, int32_t &r_exitCode) override;
    uint32_t textConvert(const void *input, uint32_t length, void *output, uint32_t capacity, uint32_t fromCharset,
                         uint32_t toCharset) override;
    // Unlike in textConvert, the capacity is a non-const reference: callers must pass a variable
    // and expect that it may be changed. The written length comes back separately, since the
    // return value is a bool.
    bool textConvertToUnicode(uint32_t encoding, const void *input, uint32_t length, void *output,
                              uint32_t &x_capacity, uint32_t &r_written) override;
    void checkProcesses() override;
    uint32_t getSystemError() override;
    bool startProcess(KvNameRef name, KvStringRef document, uint32_t mode, bool elevated) override;
    // Takes a 16-bit index, while killProcess and processExists take a 32-bit process id. The two
    // are not interchangeable: an id of 70000 passed here would be narrowed to 4464.
    void closeProcess(uint16_t index) override;
    void killProcess(int32_t processId, int32_t signal) override;
    bool processExists(int32_t processId) override;
    void killAllProcesses() override;
    bool poll(double timeout, int32_t descriptor) override;
    bool isInteractiveConsole(int32_t descriptor) override;
    int32_t getErrno() override;
    void setErrno(int32_t value) override;
    void launchDocument(KvStringRef path) override;
    void launchUrl(KvStringRef url) override;
    void doAlternateLanguage(KvStringRef script, KvStringRef language) override;
    bool listAlternateLanguages(KvListRef &r_list) override;
    bool getDnsServers(KvListRef &r_list) override;
    void showAlert(KvStringRef title, KvStringRef message) override;
    bool resolveNativePath(KvStringRef path, KvStringRef &r_resolved) override;
};
