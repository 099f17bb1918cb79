// Random data and random reals from the system's cryptographic generator.
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/kv_data.h"
#include "foundation/kv_error.h"
#include "foundation/kv_system.h"
#include "foundation/kv_value.h"
#include "foundation/system_platform.h"

bool KvSRandomData(size_t count, KvDataRef &r_data) {
    if (count > UINT32_MAX)
        return KvErrorThrowOutOfMemory();
    KvDataRef data = nullptr;
    if (!KvDataCreateMutable(uint32_t(count), data))
        return false;
    if (!kv_system_platform::RandomFill(KvDataGetMutableBytePtr(data), count)) {
        KvValueRelease(data);
        return false;
    }
    return KvDataCopyAndRelease(data, r_data);
}

double KvSRandomReal(void) {
    // Random bits taken as a double; its mantissa, scaled to [0.5, 1), maps
    // onto [0, 1). A zero draw (or one that is not finite) is drawn again, as
    // it has no mantissa to scale.
    for (;;) {
        double value;
        if (!kv_system_platform::RandomFill(&value, sizeof value))
            return std::numeric_limits<double>::quiet_NaN();
        if (!std::isfinite(value) || value == 0.0)
            continue;
        int exponent;
        double mantissa = std::frexp(std::fabs(value), &exponent);
        return 2.0 * mantissa - 1.0;
    }
}
