// The font operations of scripts: the font names, sizes, styles and
// language, text measured in an object's font, and font files loaded for
// the running engine. Without a window the platform's lists are empty.
#pragma once

#include <cstdint>

#include "foundation/kv_base.h"

class KvExecutionContext;
class KvObject;

// The seven names standing for the platform's fonts, each followed by a
// line feed, then the platform's font names, one a line.
void KvTextEvalFontNames(KvExecutionContext &context, KvStringRef kind, KvStringRef &r_names);
void KvTextEvalFontSizes(KvExecutionContext &context, KvStringRef font, KvStringRef &r_sizes);
void KvTextEvalFontStyles(KvExecutionContext &context, KvStringRef font, uint32_t size, KvStringRef &r_styles);
// The language of the character set the display device gives the font.
void KvTextEvalFontLanguage(KvExecutionContext &context, KvStringRef font, KvNameRef &r_language);
// "width" (also for no mode), "size" or "bounds", caselessly; any other
// mode is an error. The width is floored, ascent and descent rounded up.
void KvTextEvalMeasureText(KvExecutionContext &context, KvObject *object, KvStringRef text, KvStringRef mode,
                           bool unicode, KvStringRef &r_result);
// Success empties the result; failure puts "can't load font file" or
// "can't unload font file" there.
void KvTextExecStartUsingFontFile(KvExecutionContext &context, KvStringRef path, bool globally);
void KvTextExecStopUsingFontFile(KvExecutionContext &context, KvStringRef path);
// Newest first, one a line.
void KvTextGetFontFilesInUse(KvExecutionContext &context, KvStringRef &r_paths);

struct KvPropertyTarget;
// The row of "the fontfilesinuse".
void KvTextFontFilesInUseGetter(KvExecutionContext &context, const KvPropertyTarget &target, void *storage);
