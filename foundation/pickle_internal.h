// The parts of the pickle codec shared by the record walker and the value
// codec: varints, string encodings, tagged values and tagged typeinfos.
#pragma once

#include "foundation/kv_base.h"

// One read of a pickle: the stream and how deeply the input has nested so
// far (tagged values, tagged typeinfos and sub-records).
struct KvPickleReader {
    KvStreamRef stream;
    uint32_t depth;
};

// Enters one level of nesting; false when the input nests too deeply.
bool KvPickleEnter(KvPickleReader &x_reader);
inline void KvPickleLeave(KvPickleReader &x_reader) {
    --x_reader.depth;
}

// At most five bytes; a longer varint fails.
bool KvPickleReadVarint(KvStreamRef stream, uint32_t &r_value);
bool KvPickleWriteVarint(KvStreamRef stream, uint32_t value);

bool KvPickleReadString(KvStreamRef stream, KvStringRef &r_string);
bool KvPickleReadName(KvStreamRef stream, KvNameRef &r_name);
// As KvPickleReadName, refusing ill-formed UTF-8.
bool KvPickleReadStrictName(KvStreamRef stream, KvNameRef &r_name);
bool KvPickleWriteString(KvStreamRef stream, KvStringRef string);

bool KvPickleReadValue(KvPickleReader &x_reader, KvValueRef &r_value);
bool KvPickleWriteValue(KvStreamRef stream, KvValueRef value);

// Tags that stand for a record or an error typeinfo give none: r_typeinfo
// stays null.
bool KvPickleReadTypeInfo(KvPickleReader &x_reader, KvTypeInfoRef &r_typeinfo);
bool KvPickleWriteTypeInfo(KvStreamRef stream, KvTypeInfoRef typeinfo);
