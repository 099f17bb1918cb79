// Functions whose answer never changes here: the menus and the effects list
// are empty, the old encryption always fails, the media framework is
// version "0.0" and no sound recorder exists; and the old screen queries,
// which answer what the display device reports.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;

void KvLegacyEvalMenus(KvExecutionContext &context, KvStringRef &r_menus);
// The name of the button whose menu is open; empty when none is.
void KvLegacyEvalMenuButton(KvExecutionContext &context, KvStringRef &r_name);
void KvMultimediaEvalQtEffects(KvExecutionContext &context, KvStringRef &r_effects);
void KvMultimediaEvalQtVersion(KvExecutionContext &context, KvStringRef &r_version);
// Empty (0 for the loudness), with "not supported" in the result.
void KvMultimediaEvalRecordCompressionTypes(KvExecutionContext &context, KvStringRef &r_types);
void KvMultimediaEvalRecordFormats(KvExecutionContext &context, KvStringRef &r_formats);
void KvMultimediaEvalRecordLoudness(KvExecutionContext &context, int32_t &r_loudness);
// The display's visual class name (StaticGray, GrayScale, StaticColor,
// PseudoColor, TrueColor, DirectColor); empty for another class.
void KvLegacyEvalScreenType(KvExecutionContext &context, KvStringRef &r_type);
// The display device's platform name.
void KvLegacyEvalScreenVendor(KvExecutionContext &context, KvStringRef &r_vendor);
// Status error, no code and nothing given.
void KvSecurityEvalKvEncrypt(KvExecutionContext &context, KvStringRef text, KvStringRef &r_encrypted);
