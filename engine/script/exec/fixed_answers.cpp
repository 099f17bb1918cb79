/*
 * Answers old script functions with constants or with what the engine's globals report. The text
 * functions hand out a retained string, so the caller owns one reference even when the answer is
 * the shared empty string. A missing object, name or screen becomes a default answer instead of an
 * error.
 */
#include "engine/script/exec/fixed_answers.h"

#include "engine/core/engine_globals.h"
#include "engine/core/screen.h"
#include "engine/objects/model/object.h"
#include "engine/objects/model/object_handle.h"
#include "engine/script/core/execution_context.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_name.h"
#include "foundation/kv_string.h"

void KvLegacyEvalMenus(KvExecutionContext &, KvStringRef &r_menus) {
    r_menus = KvRetain(kKvEmptyString);
}

void KvLegacyEvalMenuButton(KvExecutionContext &, KvStringRef &r_name) {
    // The handle may no longer lead to an object, and a button may have no name; both give empty.
    KvObject *button = KvObjectHandleGet(g_openMenuButton);
    KvNameRef name = button != nullptr ? button->getName() : nullptr;
    r_name = KvRetain(name != nullptr ? KvNameGetString(name) : kKvEmptyString);
}

void KvMultimediaEvalQtEffects(KvExecutionContext &, KvStringRef &r_effects) {
    r_effects = KvRetain(kKvEmptyString);
}

void KvMultimediaEvalQtVersion(KvExecutionContext &, KvStringRef &r_version) {
    r_version = KvRetain(KvNameGetString(KvNAME("0.0")));
}

void KvMultimediaEvalRecordCompressionTypes(KvExecutionContext &context, KvStringRef &r_types) {
    // The explanation goes into the result while the answer stays empty, so a script sees no error
    // here.
    context.storeResultCString("not supported");
    r_types = KvRetain(kKvEmptyString);
}

void KvMultimediaEvalRecordFormats(KvExecutionContext &context, KvStringRef &r_formats) {
    context.storeResultCString("not supported");
    r_formats = KvRetain(kKvEmptyString);
}

void KvMultimediaEvalRecordLoudness(KvExecutionContext &context, int32_t &r_loudness) {
    context.storeResultCString("not supported");
    r_loudness = 0;
}

void KvLegacyEvalScreenType(KvExecutionContext &, KvStringRef &r_type) {
    static const char *const kVisualClasses[] = {"StaticGray",  "GrayScale", "StaticColor",
                                                 "PseudoColor", "TrueColor", "DirectColor"};
    // Without a screen the class is 1, which answers "GrayScale".
    uint16_t visual = g_screen != nullptr ? g_screen->getVisualClass() : 1;
    // The bound is taken from the table: 0 to 5 are known, and 6 gives empty.
    bool known = visual < sizeof kVisualClasses / sizeof kVisualClasses[0];
    r_type = KvRetain(known ? KvNameGetString(KvNAME(kVisualClasses[visual])) : kKvEmptyString);
}

void KvLegacyEvalScreenVendor(KvExecutionContext &, KvStringRef &r_vendor) {
    KvNameRef name = g_screen != nullptr ? g_screen->getPlatformName() : nullptr;
    r_vendor = KvRetain(name != nullptr ? KvNameGetString(name) : kKvEmptyString);
}

// The output is left unwritten, so the caller must look at the status before using it.
void KvSecurityEvalKvEncrypt(KvExecutionContext &context, KvStringRef, KvStringRef &) {
    context.status = kKvEngineStatusError;
}
