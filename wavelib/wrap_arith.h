// 32-bit two's-complement arithmetic with wrap-around.
//
// Every 32-bit header field wraps on overflow by design. Signed overflow is
// undefined in C++, so the arithmetic is done in uint32_t and converted back.
#pragma once

#include <cstdint>

namespace wave {

inline int32_t wrap_add(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

inline int32_t wrap_sub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

inline int32_t wrap_mul(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

inline int32_t wrap_neg(int32_t a)
{
    return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
}

// Signed division truncating toward zero. The one quotient that does not fit,
// -2^31 / -1, wraps to -2^31 instead of trapping. The divisor must not be 0.
inline int32_t wrap_div(int32_t a, int32_t b)
{
    if (b == -1)
        return wrap_neg(a);
    return a / b;
}

} // namespace wave
