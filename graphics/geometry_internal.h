// Helpers shared by the library's sources: angle conversion and the clamp
// of 64-bit integer results to int32.
#pragma once

#include <cmath>
#include <cstdint>

// Degrees to radians: the double product rounded to single precision.
inline float KvGDegreesToRadians(float degrees) {
    return static_cast<float>(static_cast<double>(degrees) * 3.141592653589793 / 180);
}

inline int32_t KvGClampToInt32(int64_t value) {
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}
