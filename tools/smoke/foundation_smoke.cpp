// The main job until the player exists: starts the foundation as halvex-mac
// does and prints what its value library can do, one line a feature.
#include <cstdio>

#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_data.h"
#include "foundation/kv_data_filter.h"
#include "foundation/kv_error.h"
#include "foundation/kv_locale.h"
#include "foundation/kv_md5.h"
#include "foundation/kv_number.h"
#include "foundation/kv_string.h"
#include "foundation/kv_string_format.h"
#include "foundation/kv_system.h"
#include "foundation/kv_value.h"
#include "foundation/platform_record.h"

namespace {

// Pads the label to 12 columns, left-aligned, so that the values line up; the md5 line in Run
// repeats this width by hand.
void PrintLine(const char *label, KvStringRef text) {
    printf("%-12s %s\n", label, KvStringGetCString(text));
}

// Stops at the first feature that fails and returns false, leaving the error for main to catch and
// print. Its holders go out of scope on return, before main finalizes the foundation.
bool Run() {
    KvAutoString architecture;
    if (!KvSInfoGetArchitecture(architecture.OutRef()))
        return false;
    PrintLine("architecture", architecture);

    KvAutoString formatted;
    if (!KvStringFormat(formatted.OutRef(), "%d + %d = %d, pi is about %.4f", 2, 3, 2 + 3, 3.14159265))
        return false;
    PrintLine("format", formatted);

    KvAutoNumber number;
    // The input is hexadecimal: 0x1F is 1 * 16 + 15 = 31.
    if (!KvNumberParse(KvSTR("0x1F"), number.OutRef()))
        return false;
    KvAutoString description;
    if (!KvValueCopyDescription(number, description.OutRef()))
        return false;
    PrintLine("number", description);

    const char *text = "Halvex";
    KvAutoData data;
    // The length 6 leaves out the terminating zero. Six bytes make two full groups of three, so
    // the base64 text is SGFsdmV4, with no '=' padding.
    if (!KvDataCreateWithBytes(reinterpret_cast<const uint8_t *>(text), 6, data.OutRef()))
        return false;
    KvAutoString base64;
    if (!KvDataFilterBase64Encode(data, base64.OutRef()))
        return false;
    PrintLine("base64", base64);

    uint8_t digest[16];
    KvMd5Digest("abc", 3, digest);
    printf("%-12s ", "md5(abc)");
    // Two digits a byte keep leading zeros, so 16 bytes always give 32 digits; the second byte of
    // this digest, 0x01, prints as 01.
    for (uint8_t byte : digest)
        printf("%02x", byte);
    printf("\n");
    return true;
}

} // namespace

int main() {
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    // The `||` runs KvSInitialize only after KvInitialize has succeeded. Status 255 tells a failed
    // start from a failed feature, which gives 1.
    if (!KvInitialize() || !KvSInitialize()) {
        fprintf(stderr, "Initialization Error\n");
        return 255;
    }
    printf("Halvex foundation on %s\n", KvPlatformRecordGet().platform);
    bool ok = Run();
    if (!ok) {
        KvErrorRef error;
        if (KvErrorCatch(error)) {
            // The message is fetched from the error and printed before the error is released.
            fprintf(stderr, "error: %s\n", KvStringGetCString(KvErrorGetMessage(error)));
            KvValueRelease(error);
        }
    }
    // Shuts down in the reverse of the starting order.
    KvSFinalize();
    KvFinalize();
    return ok ? 0 : 1;
}
