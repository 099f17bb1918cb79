// Feeds arbitrary bytes to the stack-file readers: the first byte picks the
// reader (typed value, extended array block, legacy array block, font table,
// or with 0x20 the arrayDecode dispatch on the next byte) and, with its top
// bit, whether native text is translated. A typed value that reads is
// written out again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/core/font_table.h"
#include "engine/core/io_handle.h"
#include "engine/core/object_stream.h"
#include "engine/core/stack_file_arrays.h"
#include "engine/core/stack_file_values.h"
#include "engine/script/exec/array_ops.h"
#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/platform_record.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    if (!KvInitialize())
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0)
        return 0;
    uint8_t selector = data[0];
    KvStackFileReadState state;
    state.translateCharset = (selector & 0x80) != 0;
    if ((selector & 0x20) != 0) {
        KvAutoValue value;
        KvArraysDecodeBytes(data + 1, static_cast<uint32_t>(size - 1), value.OutRef());
        KvErrorReset();
        return 0;
    }
    KvIoHandle *input = KvIoHandleCreateForReading(data + 1, size - 1);
    switch (selector & 3) {
    case 0: {
        KvAutoValue value;
        if (KvIoReadValue(value.OutRef(), input, state) == kKvIoStatusNormal) {
            KvIoHandle *output = KvIoHandleCreateForWriting();
            KvIoWriteValue(value, output);
            KvIoHandleClose(output);
        }
        break;
    }
    case 1: {
        KvAutoArray array;
        if (!KvArrayCreateMutable(array.OutRef()))
            abort();
        KvObjectInputStream stream(input, static_cast<uint32_t>(size - 1), false, state);
        KvArrayLoadFromObjectStream(array, stream);
        stream.flush();
        break;
    }
    case 2: {
        KvAutoArray array;
        if (!KvArrayCreateMutable(array.OutRef()))
            abort();
        KvArrayLoadLegacy(array, input, state);
        break;
    }
    default: {
        KvFontTable table;
        KvFontTableRead(table, input, (selector & 0x40) != 0 ? 8100 : 5500, state);
        break;
    }
    }
    KvIoHandleClose(input);
    KvErrorReset();
    return 0;
}
