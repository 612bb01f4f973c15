/*
 * Checks UTF-8 32 bytes at a time with AVX2, using the same class tables as Utf8Validator. A
 * caller asks available() first, feeds every 32-byte block in stream order to block(), and ends
 * with finish() on the rest. Three vectors carry across blocks: the OR of all error bits, the last
 * block (so each block sees the three bytes before it), and a mark of a sequence left open at a
 * block's end.
 */
#pragma once

#include "text/Utf8Validator.h"

#include <cstddef>

#ifdef GLIMMERPICK_SSSE3_UTF8
#include <immintrin.h>

// Utf8Validator's block check on 32 bytes at a time, for processors with AVX2: the same tables and
// the same answer, half the instructions per byte. The page pass (LineFeedPass) takes it where it can.
class Utf8ValidatorWide : private Utf8CheckClasses
{
public:
    // Whether this processor has AVX2.
    static bool available();

    __attribute__((target("avx2"))) void block(__m256i input)
    {
        // This block has no byte with its top bit set, so it has no errors of its own. But if the
        // block before ended inside a sequence, these bytes should have been continuations, so
        // that mark turns into an error.
        if (_mm256_movemask_epi8(input) == 0) {
            m_error = _mm256_or_si256(m_error, m_previousIncomplete);
        } else {
            m_error = _mm256_or_si256(m_error, blockErrors(input, m_previous));
            m_previousIncomplete = incompleteAtEnd(input);
        }
        m_previous = input;
    }

    // Takes the last n < 32 bytes and answers for everything fed.
    __attribute__((target("avx2"))) bool finish(const char* rest, std::size_t n);

    __attribute__((target("avx2"))) bool clean() const { return _mm256_testz_si256(m_error, m_error) != 0; }

private:
    // The 16 entries in both lanes.
    __attribute__((target("avx2"))) static __m256i table(std::uint8_t a, std::uint8_t b, std::uint8_t c,
        std::uint8_t d, std::uint8_t e, std::uint8_t f, std::uint8_t g, std::uint8_t h, std::uint8_t i,
        std::uint8_t j, std::uint8_t k, std::uint8_t l, std::uint8_t m, std::uint8_t n, std::uint8_t o,
        std::uint8_t p)
    {
        // _mm256_shuffle_epi8 looks up within each 128-bit lane separately, so each lane needs its
        // own copy of the 16 entries.
        return _mm256_setr_epi8(char(a), char(b), char(c), char(d), char(e), char(f), char(g), char(h), char(i),
            char(j), char(k), char(l), char(m), char(n), char(o), char(p), char(a), char(b), char(c), char(d),
            char(e), char(f), char(g), char(h), char(i), char(j), char(k), char(l), char(m), char(n), char(o),
            char(p));
    }

    // The input shifted by n bytes towards its end, the block before it filling in: each lane's shift
    // takes its bytes from the lane before it.
    template <int N> __attribute__((target("avx2"))) static __m256i previousBytes(__m256i input, __m256i previous)
    {
        // The 0x21 permute pairs previous's high lane with input's low lane. alignr then gives
        // each byte the one N places before it in the stream: with N of 1, result byte 0 is
        // previous byte 31, and byte 16 is input byte 15.
        return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(previous, input, 0x21), 16 - N);
    }

    __attribute__((target("avx2"))) static __m256i blockErrors(__m256i input, __m256i previous)
    {
        // The 16-bit shift pulls in the neighbouring byte's bits, and the AND with low keeps each
        // index under 16. A larger index with its top bit set would make the shuffle return zero.
        const __m256i low = _mm256_set1_epi8(0x0F);
        const __m256i prev1 = previousBytes<1>(input, previous);
        const __m256i byte1High = _mm256_shuffle_epi8(
            table(TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TwoConts, TwoConts,
                TwoConts, TwoConts, TooShort | Overlong2, TooShort, TooShort | Overlong3 | Surrogate,
                TooShort | TooLarge | TooLarge1000 | Overlong4),
            _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low));
        constexpr std::uint8_t big = Carry | TooLarge | TooLarge1000;
        const __m256i byte1Low = _mm256_shuffle_epi8(
            table(Carry | Overlong3 | Overlong2 | Overlong4, Carry | Overlong2, Carry, Carry, Carry | TooLarge,
                big, big, big, big, big, big, big, big, big | Surrogate, big, big),
            _mm256_and_si256(prev1, low));
        constexpr std::uint8_t cont = TooLong | Overlong2 | TwoConts;
        const __m256i byte2High = _mm256_shuffle_epi8(
            table(TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort,
                cont | Overlong3 | TooLarge1000 | Overlong4, cont | Overlong3 | TooLarge,
                cont | Surrogate | TooLarge, cont | Surrogate | TooLarge, TooShort, TooShort, TooShort, TooShort),
            _mm256_and_si256(_mm256_srli_epi16(input, 4), low));
        // A bit survives only where all three look-ups name the same error class for a pair of
        // neighbouring bytes.
        const __m256i special = _mm256_and_si256(_mm256_and_si256(byte1High, byte1Low), byte2High);
        const __m256i prev2 = previousBytes<2>(input, previous);
        const __m256i prev3 = previousBytes<3>(input, previous);
        // The saturating subtract leaves the top bit set only where the byte two back is at least
        // 0xE0, or the byte three back is at least 0xF0. Those are the places where this byte must
        // be a continuation.
        const __m256i must23 = _mm256_or_si256(_mm256_subs_epu8(prev2, _mm256_set1_epi8(char(0xE0 - 0x80))),
            _mm256_subs_epu8(prev3, _mm256_set1_epi8(char(0xF0 - 0x80))));
        // TwoConts is the top bit, set in special where a continuation follows a continuation. The
        // XOR clears that bit where must23 expects it, and sets it where an expected continuation
        // is missing.
        return _mm256_xor_si256(_mm256_and_si256(must23, _mm256_set1_epi8(char(0x80))), special);
    }

    __attribute__((target("avx2"))) static __m256i incompleteAtEnd(__m256i input)
    {
        const __m256i limits = _mm256_setr_epi8(char(255), char(255), char(255), char(255), char(255), char(255),
            char(255), char(255), char(255), char(255), char(255), char(255), char(255), char(255), char(255),
            char(255), char(255), char(255), char(255), char(255), char(255), char(255), char(255), char(255),
            char(255), char(255), char(255), char(255), char(255), char(0xF0 - 1), char(0xE0 - 1), char(0xC0 - 1));
        // Lanes limited by 255 saturate to zero. The last byte stays non-zero if it is at least
        // 0xC0, the one before it if at least 0xE0, and the third last if at least 0xF0. So a
        // block ending E2 82 is marked as open.
        return _mm256_subs_epu8(input, limits);
    }

    __m256i m_error {};
    __m256i m_previous {};
    __m256i m_previousIncomplete {};
};
#endif
