// Reads arbitrary bytes as an EPS document: the binary header, the preview
// cut, the bounding box and the page comments. Whatever the bytes, the kept
// text lies inside the input, the box fits its fields and every page offset
// points at a "%%Page:" comment of the kept text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "engine/core/io_handle.h"
#include "engine/objects/controls/eps.h"
#include "engine/script/core/predefined_names.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_string.h"
#include "fuzz/fuzz_script_context.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    FuzzScriptInitialize();
    if (!KvPredefinedNamesInitialize())
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    KvEPS eps;
    KvIoHandle *handle = KvIoHandleCreateForReading(bytes, size);
    if (handle == nullptr)
        return 0;
    KvAutoString path;
    if (!KvStringCreateWithCString("dir/doc.eps", path.OutRef()))
        abort();
    bool read = eps.importFromStream(path, handle);
    handle->close();
    if (!read)
        return 0;
    if (eps.getSize() > size || eps.getPostScript()[eps.getSize()] != 0)
        abort();
    if (eps.boxWidth == 0 || eps.boxHeight == 0)
        abort();
    for (uint32_t i = 0; i < eps.pageCount; i++) {
        uint32_t at = eps.getPageOffsets()[i];
        if (at < 1 || at + 7 > eps.getSize() || strncasecmp(eps.getPostScript() + at, "%%Page:", 7) != 0)
            abort();
    }
    return 0;
}
