#include "text/Utf8Validator512.h"

#ifdef GLIMMERPICK_SSSE3_UTF8
bool Utf8Validator512::available()
{
    // The library's answer includes whether the system saves the wide registers.
    static const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw")
        && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi")
        && __builtin_cpu_supports("avx512vbmi2");
    return avx512;
}
#endif
