// The foreign C long types under halvex-win's record: 4 bytes (LLP64), so
// a value that needs more is an overflow there.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "foundation/kv_array.h"
#include "foundation/kv_auto.h"
#include "foundation/kv_error.h"
#include "foundation/kv_foreign.h"
#include "foundation/kv_name.h"
#include "foundation/kv_number.h"
#include "foundation/kv_typeinfo.h"

namespace {

// The caller takes over the returned reference; the test below puts it straight into a
// KvAutoNumber. A failed creation is recorded as a failure, and null comes back.
KvNumberRef Real(double value) {
    KvNumberRef number = nullptr;
    EXPECT_TRUE(KvNumberCreateWithReal(value, number));
    return number;
}

} // namespace

TEST(WinForeign, CLongIsFourBytes) {
    struct Case {
        KvTypeInfoRef *type;
        KvForeignLayoutCode code;
    } cases[] = {
        {&kKvCSLongTypeInfo, kKvForeignLayoutCodeSInt32},
        {&kKvCULongTypeInfo, kKvForeignLayoutCodeUInt32},
        {&kKvCSLongLongTypeInfo, kKvForeignLayoutCodeSInt64},
    };
    for (const Case &c : cases) {
        const KvForeignTypeDescriptor *descriptor = KvForeignTypeInfoGetDescriptor(*c.type);
        // The long long row is the control: it stays at 8 bytes, so the 4 of the two long rows is
        // not simply the size of every integer type.
        EXPECT_EQ(descriptor->size, c.code == kKvForeignLayoutCodeSInt64 ? 8u : 4u);
        EXPECT_EQ(descriptor->layout[0], c.code);
    }
}

// 1099511627776 is 2^40. The fitting long rows sit on the edge of their ranges, 2^32 - 1 and
// -2^31, and a double holds all of these exactly.
TEST(WinForeign, CLongOfTwoToTheFortyOverflows) {
    struct Case {
        KvTypeInfoRef *type;
        double value;
        bool fits;
    } cases[] = {
        {&kKvCULongTypeInfo, 1099511627776.0, false},
        {&kKvCSLongTypeInfo, -1099511627776.0, false},
        {&kKvCULongTypeInfo, 4294967295.0, true},
        {&kKvCSLongTypeInfo, -2147483648.0, true},
        {&kKvCSLongLongTypeInfo, 1099511627776.0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        KvAutoNumber number(Real(c.value));
        KvAutoForeignValue value;
        ASSERT_EQ(KvForeignValueExport(*c.type, number, value.OutRef()), c.fits);
        if (c.fits) {
            EXPECT_FALSE(KvErrorIsPending());
            continue;
        }
        // The overflow leaves a pending error. It has to be taken here, because the fitting rows
        // that follow expect none pending.
        KvAutoError error;
        ASSERT_TRUE(KvErrorCatch(error.OutRef()));
        EXPECT_EQ(KvValueGetTypeInfo(error), kKvForeignExportErrorTypeInfo);
    }
}
