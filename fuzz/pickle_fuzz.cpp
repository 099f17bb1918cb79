// Feeds arbitrary bytes to the pickle reader through a schema that uses every
// field kind and nests through a variant that refers back to itself; a read
// that succeeds is written out again and released.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "foundation/foundation_lifecycle.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_pickle.h"
#include "foundation/kv_stream.h"
#include "foundation/platform_record.h"

namespace {

// The layout tests/fixtures/make_pickle_seeds.py writes its seeds for.
struct Leaf {
    uint32_t number;
    KvStringRef label;
};

// The in-memory record the schema fills. Each array is a pointer with its own count member, and
// the field table reaches both by offset, so members can move as long as the tag stays first.
struct Node {
    int32_t tag;
    uint8_t byte;
    uint32_t number;
    KvValueRef value;
    KvNameRef name;
    KvTypeInfoRef type;
    uint8_t *bytes;
    uint32_t byteCount;
    uint32_t *integers;
    uint32_t integerCount;
    KvValueRef *values;
    uint32_t valueCount;
    KvNameRef *names;
    uint32_t nameCount;
    KvTypeInfoRef *types;
    uint32_t typeCount;
    Leaf *leaves;
    uint32_t leafCount;
    // Elements are untyped because each may be a Node or a TaggedLeaf; the tag at the start of the
    // element tells which.
    void **children;
    uint32_t childCount;
};

const KvPickleField kLeafFields[] = {
    {kKvPickleFieldKindUInteger, "number", offsetof(Leaf, number), 0, nullptr},
    {kKvPickleFieldKindString, "label", offsetof(Leaf, label), 0, nullptr},
    {kKvPickleFieldKindEnd, nullptr, 0, 0, nullptr},
};
const KvPickleSchema kLeafSchema = {sizeof(Leaf), kLeafFields};

// A child is a node or a tagged leaf.
struct TaggedLeaf {
    int32_t tag;
    uint32_t number;
    KvStringRef label;
};
// kChildInfo gives 0 as the tag's offset for every kind of child, so the tag can't move in one
// struct alone.
static_assert(offsetof(TaggedLeaf, tag) == 0, "children keep their tag first");

const KvPickleField kTaggedLeafFields[] = {
    {kKvPickleFieldKindUInteger, "number", offsetof(TaggedLeaf, number), 0, nullptr},
    {kKvPickleFieldKindString, "label", offsetof(TaggedLeaf, label), 0, nullptr},
    {kKvPickleFieldKindEnd, nullptr, 0, 0, nullptr},
};
const KvPickleSchema kTaggedLeafSchema = {sizeof(TaggedLeaf), kTaggedLeafFields};

// Declared ahead because the schemas form a cycle: the node's fields point to kChildInfo, its
// variants point back to the node schema. A const object needs extern to be declared without an
// initialiser.
extern const KvPickleSchema kNodeSchema;
// Pairs each tag with the schema of its record. Tag 3 has a null schema yet is not the last row;
// the -1 row closes the table.
const KvPickleVariant kChildVariants[] = {
    {1, &kNodeSchema},
    {2, &kTaggedLeafSchema},
    {3, nullptr},
    {-1, nullptr},
};
const KvPickleVariantInfo kChildInfo = {0, kChildVariants};

#define FIELD(kind, member) {kind, #member, offsetof(Node, member), 0, nullptr}
// Takes two offsets, for the pointer and for its count. With bytes and byteCount it yields the
// name "bytes", the offset of bytes, then the offset of byteCount.
#define ARRAY(kind, member, count, extra) {kind, #member, offsetof(Node, member), offsetof(Node, count), extra}
// The tag has no row, since it belongs to the variant mechanism and not to the node's own fields.
// A member added to Node stays outside reading, writing and releasing until it gets a row here.
const KvPickleField kNodeFields[] = {
    FIELD(kKvPickleFieldKindByte, byte),
    FIELD(kKvPickleFieldKindEnumeration, number),
    FIELD(kKvPickleFieldKindValue, value),
    FIELD(kKvPickleFieldKindName, name),
    FIELD(kKvPickleFieldKindTypeInfo, type),
    ARRAY(kKvPickleFieldKindBytes, bytes, byteCount, nullptr),
    ARRAY(kKvPickleFieldKindUIntegerArray, integers, integerCount, nullptr),
    ARRAY(kKvPickleFieldKindValueArray, values, valueCount, nullptr),
    ARRAY(kKvPickleFieldKindNameArray, names, nameCount, nullptr),
    ARRAY(kKvPickleFieldKindTypeInfoArray, types, typeCount, nullptr),
    ARRAY(kKvPickleFieldKindRecordArray, leaves, leafCount, &kLeafSchema),
    ARRAY(kKvPickleFieldKindVariantArray, children, childCount, &kChildInfo),
    {kKvPickleFieldKindEnd, nullptr, 0, 0, nullptr},
};
#undef FIELD
#undef ARRAY
const KvPickleSchema kNodeSchema = {sizeof(Node), kNodeFields};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    KvPlatformRecordInstall(kKvPlatformRecordMac);
    if (!KvInitialize())
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    KvAuto<KvStreamRef> input;
    if (!KvMemoryInputStreamCreate(data, size, input.OutRef()))
        abort();
    // Zeroing leaves every pointer null and every count 0 before the read; the root's tag has no
    // field row, so it stays 0.
    Node node = {};
    if (KvPickleRead(input, &kNodeSchema, &node)) {
        KvAuto<KvStreamRef> output;
        if (!KvMemoryOutputStreamCreate(output.OutRef()))
            abort();
        KvPickleWrite(output, &kNodeSchema, &node);
        void *buffer = nullptr;
        size_t length = 0;
        // The finished buffer passes to this function, which has to free it.
        KvMemoryOutputStreamFinish(output, buffer, length);
        free(buffer);
        // Releases what the fields hold, not the node itself, which lives on the stack. This runs
        // only after a read that succeeded.
        KvPickleRelease(&kNodeSchema, &node);
    }
    KvErrorReset();
    return 0;
}
