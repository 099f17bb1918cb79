// halvex-win's system interface over the Win32 stand-in.
#pragma once

#include <string>

#include "engine/core/system_interface.h"
#include "engine/core/system_services.h"

class KvWinSystem : public KvSystemInterface {
public:
    KvWinSystem() = default;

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
    bool unbackupFile(KvStringRef backup, KvStringRef file) override;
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
    bool textConvertToUnicode(uint32_t encoding, const void *input, uint32_t length, void *output,
                              uint32_t &x_capacity, uint32_t &r_written) override;
    void checkProcesses() override;
    uint32_t getSystemError() override;
    bool startProcess(KvNameRef name, KvStringRef document, uint32_t mode, bool elevated) override;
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

    KvWindowsSystemInterface *windowsService();
};

// The Windows sub-interface (queryInterface id 1): registry, MCI, the clock.
class KvWinSystemService : public KvWindowsSystemInterface {
public:
    bool mciSendString(KvStringRef command, KvStringRef &r_result, bool &r_error) override;
    bool queryRegistry(KvStringRef key, KvValueRef &r_value, KvStringRef &r_type, KvStringRef &r_error) override;
    bool setRegistry(KvStringRef key, KvValueRef value, int32_t type, KvStringRef &r_error) override;
    bool deleteRegistry(KvStringRef key, KvStringRef &r_error) override;
    bool listRegistry(KvStringRef key, KvListRef &r_list, KvStringRef &r_error) override;
    void resetTimer() override;
};

// The registry value type of a name (REG_SZ for an empty or unknown one),
// and the name of a type (empty when none).
uint32_t KvWinRegistryTypeOfName(KvStringRef name);
const char *KvWinRegistryNameOfType(uint32_t type);

// The clock of getCurrentTime, recalibrated by the sub-interface.
double KvWinClockNow(void);
void KvWinClockReset(void);

// Engine strings and UTF-16 text.
bool KvWinWideOf(KvStringRef string, std::u16string &r_text);
bool KvWinStringOf(const std::u16string &text, KvStringRef &r_string);
bool KvWinStringOfUtf8(const char *text, KvStringRef &r_string);

// The program's elevated helper mode ("-elevated-slave" and eight hex
// digits): elevation does not exist here, so the helper fails at once and
// the program ends with -1.
int KvWinElevatedHelperMain(void);

// A document argument in the form CommandLineToArgvW reads back as it is:
// quoted, with backslashes before a quote and at the end doubled.
std::u16string KvWinQuoteDocument(const std::u16string &document);

