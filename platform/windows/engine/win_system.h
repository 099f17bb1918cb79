// halvex-win's system interface over the Win32 stand-in.
#pragma once

#include <string>

#include "engine/core/system_services.h"
#include "platform/shared/player_system.h"

using KvWinSystem = KvPlayerSystem;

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

