/*
 * Backs the settings for the beep, sound recording and the printer list. Beep values are kept by
 * the screen device, while recording values are kept in engine globals, with size, channels and
 * rate forced to supported values on the way in. Compression and input codes travel as text but
 * are stored as zero-terminated arrays of five bytes. Without a screen, beep numbers read as 0 and
 * writes to them are dropped, but setting the beep sound is an error.
 */
#include "engine/objects/model/media_settings.h"

#include <cstring>

#include "engine/core/engine_globals.h"
#include "engine/core/number_text.h"
#include "engine/core/screen.h"
#include "engine/script/core/execution_context.h"
#include "engine/objects/model/setting_accessors.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"

using namespace KvSettingAccess;

namespace {

// Passed straight to the device's beep property calls, so the numbers have to match what the
// device expects.
enum : int32_t {
    kBeepLoudness = 37,
    kBeepPitch = 38,
    kBeepDuration = 39,
};

// Upper bounds of each standard rate, in order.
struct RateStep {
    // Inclusive: a rate equal to the bound still takes this step.
    double upTo;
    double rate;
};
// The bounds have to stay in ascending order, because the first one that fits wins.
const RateStep kRateSteps[] = {
    {9.5125, 8}, {11.076, 11.025}, {16.5885, 12}, {22.1525, 22.05}, {27.1275, 24}, {38.05, 32}, {46.05, 44.1},
};

int32_t BeepProperty(int32_t property) {
    return g_screen != nullptr ? g_screen->getBeepProperty(property) : 0;
}

void SetBeepProperty(int32_t property, void *storage) {
    if (g_screen != nullptr)
        g_screen->setBeepProperty(property, IntegerAt(storage));
}

// The length is found by strlen, so the array has to end in a zero; a code of three characters
// gives a text of three.
void GiveCode(KvExecutionContext &context, const char (&code)[5], void *storage) {
    if (!KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(code), uint32_t(strlen(code)),
                                       *reinterpret_cast<KvStringRef *>(storage)))
        context.status = kKvEngineStatusError;
}

void TakeCode(char (&r_code)[5], void *storage) {
    KvStringRef text = static_cast<KvStringRef>(ValueAt(storage));
    KvNativeChar chars[4] = {0, 0, 0, 0};
    uint32_t length = KvStringGetLength(text);
    // Longer text is cut: "abcde" is stored as "abcd". The zeroed buffer covers shorter text.
    uint32_t count = length < 4 ? length : 4;
    KvStringGetNativeChars(text, {0, count}, chars);
    KvMultimediaSetCode(r_code, chars, count);
}

void ParseRecordFormat(KvExecutionContext &context, KvStringRef string, void *r_storage) {
    int32_t number = 0;
    // Parsed as a signed number, so the accepted range is 0 to 2147483647. On failure the storage
    // is left unwritten.
    if (!KvStringToInt32(string, number) || number < 0) {
        context.status = kKvEngineStatusError;
        return;
    }
    *static_cast<uint32_t *>(r_storage) = uint32_t(number);
}

void FormatRecordFormat(KvExecutionContext &, const void *storage, KvStringRef &r_string) {
    // A null string tells the caller that formatting failed.
    if (!KvStringFormat(r_string, "%u", *static_cast<const uint32_t *>(storage)))
        r_string = nullptr;
}

// The value is a plain number that owns nothing, so there is nothing to free.
void FreeRecordFormat(KvExecutionContext &, void *) {}

} // namespace

const KvPropertyCustomInfo kKvMultimediaRecordFormatCustomInfo = {
    "Multimedia.RecordFormat", sizeof(uint32_t), ParseRecordFormat, FormatRecordFormat, FreeRecordFormat,
};

// A rate of 20 passes 9.5125, 11.076 and 16.5885, stops at 22.1525 and gives 22.05. Anything above
// 46.05 gives 48, and zero or less gives 8.
double KvMultimediaSnapRecordRate(double rate) {
    for (const RateStep &step : kRateSteps)
        if (rate <= step.upTo)
            return step.rate;
    return 48;
}

// A shorter text is not read past its end: the code stops at its first zero.
void KvMultimediaSetCode(char (&r_code)[5], const KvNativeChar *chars, uint32_t count) {
    // All five bytes are cleared first, so a shorter code leaves nothing of the old one behind.
    // The loop writes at most four, which keeps the fifth as the terminator GiveCode relies on.
    memset(r_code, 0, sizeof r_code);
    for (uint32_t i = 0; i < count && i < 4 && chars[i] != 0; i++)
        r_code[i] = char(chars[i]);
}

namespace KvMediaSettings {

void getBeepLoudness(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    IntegerAt(storage) = BeepProperty(kBeepLoudness);
}
void setBeepLoudness(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    SetBeepProperty(kBeepLoudness, storage);
}
void getBeepPitch(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    IntegerAt(storage) = BeepProperty(kBeepPitch);
}
void setBeepPitch(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    SetBeepProperty(kBeepPitch, storage);
}
void getBeepDuration(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    IntegerAt(storage) = BeepProperty(kBeepDuration);
}
void setBeepDuration(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    SetBeepProperty(kBeepDuration, storage);
}

void getBeepSound(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    KvStringRef sound = nullptr;
    if (g_screen == nullptr || !g_screen->getBeepSound(sound)) {
        GiveString(storage, nullptr);
        return;
    }
    // A device that succeeds but hands over no string is an error, unlike one that has no sound to
    // report, which reads as empty.
    if (sound == nullptr)
        context.status = kKvEngineStatusError;
    ValueAt(storage) = sound;
}

void setBeepSound(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    if (g_screen == nullptr || !g_screen->setBeepSound(static_cast<KvStringRef>(ValueAt(storage))))
        context.status = kKvEngineStatusError;
}

void setRecordSampleSize(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // Rounds up to a supported size: 12 becomes 16, and 0 becomes 8.
    g_recordSampleSize = UnsignedAt(storage) <= 8 ? 8 : 16;
}
void setRecordChannels(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    // 0 counts as mono, and anything above 1 as stereo.
    g_recordChannels = UnsignedAt(storage) <= 1 ? 1 : 2;
}
void setRecordRate(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_recordRate = KvMultimediaSnapRecordRate(RealAt(storage));
}

void getRecordCompression(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    GiveCode(context, g_recordCompression, storage);
}
void setRecordCompression(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    TakeCode(g_recordCompression, storage);
}
void getRecordInput(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    GiveCode(context, g_recordInput, storage);
}
void setRecordInput(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    TakeCode(g_recordInput, storage);
}

void getRecordFormat(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    *static_cast<uint32_t *>(storage) = g_recordFormat;
}
void setRecordFormat(KvExecutionContext &, const KvPropertyTarget &, void *storage) {
    g_recordFormat = *static_cast<const uint32_t *>(storage);
}

void getAvailablePrinters(KvExecutionContext &context, const KvPropertyTarget &, void *storage) {
    // Without permission the storage is not written.
    if (!context.checkPrintingPermission())
        return;
    KvStringRef printers = nullptr;
    if (g_screen == nullptr || !g_screen->listPrinters(printers)) {
        GiveString(storage, nullptr);
        return;
    }
    // The empty string is retained so that the reader gets a reference to release in either case,
    // as with a list from the device.
    ValueAt(storage) = printers != nullptr ? printers : KvValueRetain(kKvEmptyString);
}

} // namespace KvMediaSettings
