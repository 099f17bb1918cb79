// The engine-wide settings of the beep, sound recording and playback, video
// clips and printers. Row functions of the engine-wide property table.
#pragma once

#include <cstdint>

#include "engine/objects/model/property_table.h"
#include "engine/objects/model/property_types.h"

class KvExecutionContext;

// The sound recording format, kept as the number it was given.
extern const KvPropertyCustomInfo kKvMultimediaRecordFormatCustomInfo;

// The standard recording rate (kHz) nearest to the one asked for.
double KvMultimediaSnapRecordRate(double rate);
// A four-character code from a text: the characters it has, at most four,
// zero-filled.
void KvMultimediaSetCode(char (&r_code)[5], const KvNativeChar *chars, uint32_t count);

namespace KvMediaSettings {
void getBeepLoudness(KvExecutionContext &, const KvPropertyTarget &, void *);
void setBeepLoudness(KvExecutionContext &, const KvPropertyTarget &, void *);
void getBeepPitch(KvExecutionContext &, const KvPropertyTarget &, void *);
void setBeepPitch(KvExecutionContext &, const KvPropertyTarget &, void *);
void getBeepDuration(KvExecutionContext &, const KvPropertyTarget &, void *);
void setBeepDuration(KvExecutionContext &, const KvPropertyTarget &, void *);
void getBeepSound(KvExecutionContext &, const KvPropertyTarget &, void *);
void setBeepSound(KvExecutionContext &, const KvPropertyTarget &, void *);
void setRecordSampleSize(KvExecutionContext &, const KvPropertyTarget &, void *);
void setRecordChannels(KvExecutionContext &, const KvPropertyTarget &, void *);
void setRecordRate(KvExecutionContext &, const KvPropertyTarget &, void *);
void getRecordCompression(KvExecutionContext &, const KvPropertyTarget &, void *);
void setRecordCompression(KvExecutionContext &, const KvPropertyTarget &, void *);
void getRecordInput(KvExecutionContext &, const KvPropertyTarget &, void *);
void setRecordInput(KvExecutionContext &, const KvPropertyTarget &, void *);
void getRecordFormat(KvExecutionContext &, const KvPropertyTarget &, void *);
void setRecordFormat(KvExecutionContext &, const KvPropertyTarget &, void *);
void getAvailablePrinters(KvExecutionContext &, const KvPropertyTarget &, void *);
} // namespace KvMediaSettings
