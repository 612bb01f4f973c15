#pragma once

#include "text/Utf8Validator.h"

#include <cstdint>

#ifdef GLIMMERPICK_SSSE3_UTF8
#include <immintrin.h>

// The instructions the 64-byte forms are compiled for: VBMI for the check's look-ups (a byte permute
// over 64 entries needs no masking of its index), VBMI2 for the page pass's byte compress. One test
// at start-up covers both; every processor with VBMI2 has VBMI.
#define GLIMMERPICK_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2")))

// Utf8Validator's block check on 64 bytes at a time: the same classes and the same answer. A group of
// ASCII costs one test and one OR, as in the narrower forms.
class Utf8Validator512 : private Utf8CheckClasses
{
public:
    // Whether this processor (and its system) has AVX-512 F, BW, VL, VBMI and VBMI2.
    static bool available();

    GLIMMERPICK_AVX512 void block(__m512i input)
    {
        if (_mm512_movepi8_mask(input) == 0) {
            m_error = _mm512_or_si512(m_error, m_previousIncomplete);
        } else {
            m_error = _mm512_or_si512(m_error, blockErrors(input, m_previous));
            m_previousIncomplete = incompleteAtEnd(input);
        }
        m_previous = input;
    }

    // Takes the last bytes, fewer than 64, padded with zeros (ASCII, which also shows a sequence cut
    // short by the end), and answers for everything fed.
    GLIMMERPICK_AVX512 bool finish(__m512i lastPadded)
    {
        block(lastPadded);
        const __m512i any = _mm512_or_si512(m_error, m_previousIncomplete);
        return _mm512_test_epi8_mask(any, any) == 0;
    }

    // No error so far (a sequence cut short by the end of the groups fed is not one yet).
    GLIMMERPICK_AVX512 bool clean() const { return _mm512_test_epi8_mask(m_error, m_error) == 0; }

private:
    // A table of 16 classes for a byte permute indexed by the byte itself: its low nibble picks the
    // class (the permute reads the index's low six bits, and the table repeats every 16 entries).
    GLIMMERPICK_AVX512 static __m512i byLowNibble(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
        std::uint8_t e, std::uint8_t f, std::uint8_t g, std::uint8_t h, std::uint8_t i, std::uint8_t j,
        std::uint8_t k, std::uint8_t l, std::uint8_t m, std::uint8_t n, std::uint8_t o, std::uint8_t p)
    {
        // The masked form, whose other lanes are zeros: GCC 12 warns of the unmasked one's undefined
        // source as maybe uninitialised. With every lane taken the mask costs nothing (nor below).
        return _mm512_maskz_broadcast_i32x4(0xFFFF,
            _mm_setr_epi8(char(a), char(b), char(c), char(d), char(e), char(f), char(g), char(h), char(i), char(j),
                char(k), char(l), char(m), char(n), char(o), char(p)));
    }

    // The same for an index of the byte shifted right by 2 (its top six bits): each class four times.
    GLIMMERPICK_AVX512 static __m512i byHighNibble(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d,
        std::uint8_t e, std::uint8_t f, std::uint8_t g, std::uint8_t h, std::uint8_t i, std::uint8_t j,
        std::uint8_t k, std::uint8_t l, std::uint8_t m, std::uint8_t n, std::uint8_t o, std::uint8_t p)
    {
        const auto four = [](std::uint8_t v) { return int(v * 0x01010101u); };
        return _mm512_setr_epi32(four(a), four(b), four(c), four(d), four(e), four(f), four(g), four(h), four(i),
            four(j), four(k), four(l), four(m), four(n), four(o), four(p));
    }

    // The masked form for the same reason.
    GLIMMERPICK_AVX512 static __m512i permute(__m512i index, __m512i table)
    {
        return _mm512_maskz_permutexvar_epi8(~std::uint64_t(0), index, table);
    }

    // The input shifted by N bytes towards its end, the group before it filling in. The byte shift
    // works within each 16-byte lane, so each lane takes its first N bytes from the lane before it:
    // `behind` is the input moved up one lane, the previous group's last lane first.
    template <int N> GLIMMERPICK_AVX512 static __m512i previousBytes(__m512i input, __m512i behind)
    {
        return _mm512_alignr_epi8(input, behind, 16 - N);
    }

    GLIMMERPICK_AVX512 static __m512i blockErrors(__m512i input, __m512i previous)
    {
        const __m512i behind = _mm512_maskz_alignr_epi64(0xFF, input, previous, 6);
        const __m512i prev1 = previousBytes<1>(input, behind);
        // The 16-bit shift brings the neighbour's bits into the top two, which the permute ignores.
        const __m512i byte1High = permute(_mm512_srli_epi16(prev1, 2),
            byHighNibble(TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TooLong, TwoConts,
                TwoConts, TwoConts, TwoConts, TooShort | Overlong2, TooShort, TooShort | Overlong3 | Surrogate,
                TooShort | TooLarge | TooLarge1000 | Overlong4));
        constexpr std::uint8_t big = Carry | TooLarge | TooLarge1000;
        const __m512i byte1Low = permute(prev1,
            byLowNibble(Carry | Overlong3 | Overlong2 | Overlong4, Carry | Overlong2, Carry, Carry,
                Carry | TooLarge, big, big, big, big, big, big, big, big, big | Surrogate, big, big));
        constexpr std::uint8_t cont = TooLong | Overlong2 | TwoConts;
        const __m512i byte2High = permute(_mm512_srli_epi16(input, 2),
            byHighNibble(TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort, TooShort,
                cont | Overlong3 | TooLarge1000 | Overlong4, cont | Overlong3 | TooLarge,
                cont | Surrogate | TooLarge, cont | Surrogate | TooLarge, TooShort, TooShort, TooShort, TooShort));
        // special = byte1High & byte1Low & byte2High, in one ternary-logic instruction.
        const __m512i special = _mm512_ternarylogic_epi32(byte1High, byte1Low, byte2High, 0x80);
        // Third and fourth bytes of three- and four-byte sequences must be continuations.
        const __m512i prev2 = previousBytes<2>(input, behind);
        const __m512i prev3 = previousBytes<3>(input, behind);
        const __m512i must23 = _mm512_or_si512(_mm512_subs_epu8(prev2, _mm512_set1_epi8(char(0xE0 - 0x80))),
            _mm512_subs_epu8(prev3, _mm512_set1_epi8(char(0xF0 - 0x80))));
        return _mm512_xor_si512(_mm512_and_si512(must23, _mm512_set1_epi8(char(0x80))), special);
    }

    // Non-zero where the group ends inside a sequence that the next group must complete.
    GLIMMERPICK_AVX512 static __m512i incompleteAtEnd(__m512i input)
    {
        const __m512i limits = _mm512_set_epi64(std::int64_t(0xBFDFEFFF'FFFFFFFF), -1, -1, -1, -1, -1, -1, -1);
        return _mm512_subs_epu8(input, limits);
    }

    __m512i m_error {};
    __m512i m_previous {};
    __m512i m_previousIncomplete {};
};
#endif
