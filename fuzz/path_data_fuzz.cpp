// Feeds arbitrary bytes to the path data parser as native text; what parses
// is written back as path data, which must parse again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_string.h"
#include "foundation/kv_system.h"
#include "foundation/platform_record.h"
#include "modules/canvas/kv_canvas_path.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    // The calls run left to right and stop at the first failure, so the canvas module starts only
    // once both foundation steps have succeeded.
    if (!KvInitialize() || !KvSInitialize() || !KvCanvasModuleInitialize())
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 65536)
        return 0;
    KvAutoString text;
    if (!KvStringCreateWithNativeChars(reinterpret_cast<const KvNativeChar *>(data), uint32_t(size), text.OutRef()))
        abort();
    KvAuto<KvCanvasPathRef> path;
    KvCanvasPathMakeWithInstructionsAsString(text, path.OutRef());
    // Text that is no path is an ordinary input, so its error is cleared and the outcome is judged
    // by whether a path was filled in.
    KvErrorReset();
    if (!path)
        return 0;
    KvAutoString written;
    KvCanvasPathGetInstructionsAsString(path, written.OutRef());
    // A path that parsed must always have a text form.
    if (!written)
        abort();
    KvAuto<KvCanvasPathRef> again;
    KvCanvasPathMakeWithInstructionsAsString(written, again.OutRef());
    // Only parsing is required of the written text. The two paths are not compared, so a change of
    // value between them goes unnoticed here.
    if (!again) {
        fprintf(stderr, "written path data does not parse: %s\n", KvStringGetCString(written));
        abort();
    }
    return 0;
}
