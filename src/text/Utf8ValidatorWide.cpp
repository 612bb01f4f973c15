#include "text/Utf8ValidatorWide.h"

#include <cstring>

#ifdef GLIMMERPICK_SSSE3_UTF8
bool Utf8ValidatorWide::available()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}

bool Utf8ValidatorWide::finish(const char* rest, std::size_t n)
{
    if (n > 0) {
        // Padded with zeros: ASCII, which also shows a sequence cut short by the end.
        alignas(32) char last[32] = {};
        std::memcpy(last, rest, n);
        block(_mm256_load_si256(reinterpret_cast<const __m256i*>(last)));
    }
    return _mm256_testz_si256(
               _mm256_or_si256(m_error, m_previousIncomplete), _mm256_or_si256(m_error, m_previousIncomplete))
        != 0;
}
#endif
