#include "text/LineFeedPass.h"

#include "text/Utf8Validator.h"
#include "text/Utf8Validator512.h"
#include "text/Utf8ValidatorWide.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace
{

std::size_t removeLineFeedsScalar(const char* from, std::size_t n, char* out)
{
    char* o = out;
    for (const char* const end = from + n; from < end; ++from) {
        *o = *from;
        o += *from != '\n';
    }
    return std::size_t(o - out);
}

#ifdef GLIMMERPICK_SSSE3_UTF8
// For each pattern of line feeds in 8 bytes, the shuffle that packs the other bytes to the front, and
// how many they are: any number of line feeds in a block costs the same few instructions (a byte loop
// for blocks with two or more was most of the pass on markup, whose lines are short).
// Lines of markup are mostly longer than 16 bytes: for a block with one line feed, at i, the shuffle
// that leaves out byte i alone.
struct PackTable {
    alignas(16) std::array<std::array<std::uint8_t, 8>, 256> shuffle {};
    std::array<std::uint8_t, 256> kept {};
    alignas(16) std::array<std::array<std::uint8_t, 16>, 16> withoutOne {};
};

constexpr PackTable makePackTable()
{
    PackTable t;
    for (unsigned mask = 0; mask < 256; ++mask) {
        std::uint8_t k = 0;
        for (std::uint8_t bit = 0; bit < 8; ++bit) {
            if (!(mask & (1u << bit)))
                t.shuffle[mask][k++] = bit;
        }
        t.kept[mask] = k;
        for (std::uint8_t rest = k; rest < 8; ++rest)
            t.shuffle[mask][rest] = 0x80; // zero: written past the kept bytes, then overwritten or unused
    }
    for (std::uint8_t i = 0; i < 16; ++i) {
        for (std::uint8_t k = 0; k < 16; ++k)
            t.withoutOne[i][k] = k < i ? k : k < 15 ? std::uint8_t(k + 1) : 0x80;
    }
    return t;
}

constexpr PackTable kPack = makePackTable();

// lineFeeds is not 0. Writes at most 16 bytes from o on, so in place (o <= the block's own address) the next block
// is never touched.
__attribute__((target("ssse3"))) inline char* packBlock(__m128i block, unsigned lineFeeds, char* o)
{
    if ((lineFeeds & (lineFeeds - 1)) == 0) {
        const auto* one = reinterpret_cast<const __m128i*>(&kPack.withoutOne[unsigned(__builtin_ctz(lineFeeds))]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(block, _mm_load_si128(one)));
        return o + 15;
    }
    const unsigned low = lineFeeds & 0xFF, high = lineFeeds >> 8;
    const __m128i first
        = _mm_shuffle_epi8(block, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kPack.shuffle[low])));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), first);
    o += kPack.kept[low];
    const __m128i second = _mm_shuffle_epi8(
        _mm_srli_si128(block, 8), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&kPack.shuffle[high])));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o), second);
    return o + kPack.kept[high];
}

// One block: checked (Check) and written without its line feeds. False, writing nothing, when the
// check has found an error so far.
template <bool Check>
__attribute__((target("ssse3"))) inline bool passBlock(
    __m128i block, const char* p, char*& o, Utf8Validator& check)
{
    if constexpr (Check) {
        check.block(block);
        if (!check.clean())
            return false;
    }
    const auto lineFeeds = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n'))));
    if (lineFeeds == 0) {
        // In place and no line feed yet: the bytes are where they belong already.
        if (o != p)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o), block);
        o += 16;
    } else {
        o = packBlock(block, lineFeeds, o);
    }
    return true;
}

template <bool Check>
__attribute__((target("ssse3"))) LineFeedPass pass(const char* from, std::size_t n, char* out)
{
    const char* p = from;
    const char* const end = from + n;
    char* o = out;
    Utf8Validator check;
    const __m128i lineFeed = _mm_set1_epi8('\n');
    const auto stopped = [&] { return LineFeedPass { std::size_t(p - from), std::size_t(o - out), false }; };
    // 64 bytes a round, all read before any is written: one look at the check's state and one test
    // for line feeds a round, and most rounds of markup have no line feed.
    for (; end - p >= 64; p += 64) {
        const auto* in = reinterpret_cast<const __m128i*>(p);
        const __m128i b0 = _mm_loadu_si128(in), b1 = _mm_loadu_si128(in + 1), b2 = _mm_loadu_si128(in + 2),
                      b3 = _mm_loadu_si128(in + 3);
        if constexpr (Check) {
            check.block(b0);
            check.block(b1);
            check.block(b2);
            check.block(b3);
            if (!check.clean())
                return stopped();
        }
        const __m128i anyLineFeed
            = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b0, lineFeed), _mm_cmpeq_epi8(b1, lineFeed)),
                _mm_or_si128(_mm_cmpeq_epi8(b2, lineFeed), _mm_cmpeq_epi8(b3, lineFeed)));
        if (_mm_movemask_epi8(anyLineFeed) == 0) {
            if (o != p) {
                auto* to = reinterpret_cast<__m128i*>(o);
                _mm_storeu_si128(to, b0);
                _mm_storeu_si128(to + 1, b1);
                _mm_storeu_si128(to + 2, b2);
                _mm_storeu_si128(to + 3, b3);
            }
            o += 64;
            continue;
        }
        passBlock<false>(b0, p, o, check);
        passBlock<false>(b1, p + 16, o, check);
        passBlock<false>(b2, p + 32, o, check);
        passBlock<false>(b3, p + 48, o, check);
    }
    for (; end - p >= 16; p += 16) {
        if (!passBlock<Check>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), p, o, check))
            return stopped();
    }
    if constexpr (Check) {
        if (!check.finish(p, std::size_t(end - p)))
            return stopped();
    }
    const std::size_t written = std::size_t(o - out) + removeLineFeedsScalar(p, std::size_t(end - p), o);
    return { n, written, true };
}

// Half a wide block, at p, that may have no line feed.
__attribute__((target("avx2"))) inline char* packHalf(__m128i half, const char* p, unsigned lineFeeds, char* o)
{
    if (lineFeeds != 0)
        return packBlock(half, lineFeeds, o);
    if (o != p)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), half);
    return o + 16;
}

// The pass above 32 bytes a block. Each half of a block with line feeds is packed as above.
template <bool Check>
__attribute__((target("avx2"))) inline bool passWideBlock(
    __m256i block, const char* p, char*& o, Utf8ValidatorWide& check)
{
    if constexpr (Check) {
        check.block(block);
        if (!check.clean())
            return false;
    }
    const auto lineFeeds = unsigned(_mm256_movemask_epi8(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('\n'))));
    if (lineFeeds == 0) {
        if (o != p)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), block);
        o += 32;
    } else {
        o = packHalf(_mm256_castsi256_si128(block), p, lineFeeds & 0xFFFF, o);
        o = packHalf(_mm256_extracti128_si256(block, 1), p + 16, lineFeeds >> 16, o);
    }
    return true;
}

template <bool Check>
__attribute__((target("avx2"))) LineFeedPass passWide(const char* from, std::size_t n, char* out)
{
    const char* p = from;
    const char* const end = from + n;
    char* o = out;
    Utf8ValidatorWide check;
    const __m256i lineFeed = _mm256_set1_epi8('\n');
    const auto stopped = [&] { return LineFeedPass { std::size_t(p - from), std::size_t(o - out), false }; };
    for (; end - p >= 64; p += 64) {
        const auto* in = reinterpret_cast<const __m256i*>(p);
        const __m256i b0 = _mm256_loadu_si256(in), b1 = _mm256_loadu_si256(in + 1);
        if constexpr (Check) {
            check.block(b0);
            check.block(b1);
            if (!check.clean())
                return stopped();
        }
        const __m256i anyLineFeed
            = _mm256_or_si256(_mm256_cmpeq_epi8(b0, lineFeed), _mm256_cmpeq_epi8(b1, lineFeed));
        if (_mm256_testz_si256(anyLineFeed, anyLineFeed)) {
            if (o != p) {
                auto* to = reinterpret_cast<__m256i*>(o);
                _mm256_storeu_si256(to, b0);
                _mm256_storeu_si256(to + 1, b1);
            }
            o += 64;
            continue;
        }
        passWideBlock<false>(b0, p, o, check);
        passWideBlock<false>(b1, p + 32, o, check);
    }
    if (end - p >= 32) {
        if (!passWideBlock<Check>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), p, o, check))
            return stopped();
        p += 32;
    }
    if constexpr (Check) {
        if (!check.finish(p, std::size_t(end - p)))
            return stopped();
    }
    const std::size_t written = std::size_t(o - out) + removeLineFeedsScalar(p, std::size_t(end - p), o);
    return { n, written, true };
}

// The whole groups of 64 bytes in n to o, each checked before it is written: how many bytes were
// taken, fewer than n when the check found an error in the group after them. The check's state and
// the write position are kept in locals: a store of bytes may alias them, and they would be read back
// from memory after each.
__attribute__((target("avx2"))) std::size_t streamGroups(
    const char* from, std::size_t n, char*& out, Utf8ValidatorWide& state)
{
    Utf8ValidatorWide check = state;
    char* o = out;
    const char* p = from;
    for (const char* const end = from + n; p < end; p += 64) {
        const auto* in = reinterpret_cast<const __m256i*>(p);
        const __m256i b0 = _mm256_loadu_si256(in), b1 = _mm256_loadu_si256(in + 1);
        check.block(b0);
        check.block(b1);
        if (!check.clean())
            break;
        passWideBlock<false>(b0, p, o, check);
        passWideBlock<false>(b1, p + 32, o, check);
    }
    state = check;
    out = o;
    return std::size_t(p - from);
}

// 64 line feeds, made once before a loop: GCC 12 makes the constant anew in every round otherwise (two
// instructions a group), which the empty asm (the value unknown to it) prevents.
GLIMMERPICK_AVX512 inline __m512i lineFeeds512()
{
    __m512i lineFeed = _mm512_set1_epi8('\n');
    __asm__("" : "+v"(lineFeed));
    return lineFeed;
}

// A group of 64 bytes without its line feeds: compressed in a register and stored whole (the memory
// form of the compress is slow on some processors). o never runs ahead of p, so the store ends at the
// group's end at most: in place it writes over bytes already read only, and a copy stays within the
// room of the input's size. In place and no line feed yet, the bytes are where they belong already.
GLIMMERPICK_AVX512 inline char* packGroup(__m512i group, __m512i lineFeed, const char* p, char* o)
{
    const __mmask64 kept = _mm512_cmpneq_epi8_mask(group, lineFeed);
    if (_kortestc_mask64_u8(kept, kept)) {
        if (o != p)
            _mm512_storeu_si512(o, group);
        return o + 64;
    }
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(kept, group));
    return o + __builtin_popcountll(kept);
}

// The bytes past the last whole group (fewer than 64) in one masked load, zeros past the end: no
// byte past them is read.
GLIMMERPICK_AVX512 inline __m512i loadTail(const char* p, std::size_t n)
{
    return _mm512_maskz_loadu_epi8((std::uint64_t(1) << n) - 1, p);
}

// Those bytes without their line feeds, with a store of the kept bytes alone; in place without line
// feeds it writes nothing. Returns how many.
GLIMMERPICK_AVX512 inline std::size_t packTail(__m512i tail, std::size_t n, const char* p, char* o)
{
    const __mmask64 inTail = (std::uint64_t(1) << n) - 1;
    const __mmask64 kept = inTail & ~_mm512_cmpeq_epi8_mask(tail, _mm512_set1_epi8('\n'));
    const auto k = unsigned(__builtin_popcountll(kept));
    if (o != p || k != n)
        _mm512_mask_storeu_epi8(o, (std::uint64_t(1) << k) - 1, _mm512_maskz_compress_epi8(kept, tail));
    return k;
}

template <bool Check> GLIMMERPICK_AVX512 LineFeedPass pass512(const char* from, std::size_t n, char* out)
{
    const char* p = from;
    const char* const end = from + n;
    char* o = out;
    Utf8Validator512 check;
    const __m512i lineFeed = lineFeeds512();
    const auto stopped = [&] { return LineFeedPass { std::size_t(p - from), std::size_t(o - out), false }; };
    for (const char* const groupsEnd = from + n / 64 * 64; p < groupsEnd; p += 64) {
        const __m512i group = _mm512_loadu_si512(p);
        if constexpr (Check) {
            check.block(group);
            if (!check.clean())
                return stopped();
        }
        o = packGroup(group, lineFeed, p, o);
    }
    const auto rest = std::size_t(end - p);
    const __m512i tail = loadTail(p, rest);
    if constexpr (Check) {
        if (!check.finish(tail))
            return stopped();
    }
    return { n, std::size_t(o - out) + packTail(tail, rest, p, o), true };
}

// streamGroups with AVX-512.
GLIMMERPICK_AVX512 std::size_t streamGroups512(
    const char* from, std::size_t n, char*& out, Utf8Validator512& state)
{
    Utf8Validator512 check = state;
    char* o = out;
    const __m512i lineFeed = lineFeeds512();
    const char* p = from;
    for (const char* const end = from + n; p < end; p += 64) {
        const __m512i group = _mm512_loadu_si512(p);
        check.block(group);
        if (!check.clean())
            break;
        o = packGroup(group, lineFeed, p, o);
    }
    state = check;
    out = o;
    return std::size_t(p - from);
}
#endif

LineFeedPassKind bestKind()
{
#ifdef GLIMMERPICK_SSSE3_UTF8
    if (Utf8Validator512::available())
        return LineFeedPassKind::Avx512;
    if (Utf8ValidatorWide::available())
        return LineFeedPassKind::Avx2;
    if (Utf8Validator::hasBlockCheck())
        return LineFeedPassKind::Ssse3;
#endif
    return LineFeedPassKind::Scalar;
}

template <bool Check> LineFeedPass passWith(LineFeedPassKind kind, const char* from, std::size_t n, char* out)
{
    switch (kind) {
#ifdef GLIMMERPICK_SSSE3_UTF8
    case LineFeedPassKind::Avx512:
        return pass512<Check>(from, n, out);
    case LineFeedPassKind::Avx2:
        return passWide<Check>(from, n, out);
    case LineFeedPassKind::Ssse3:
        return pass<Check>(from, n, out);
#endif
    default:
        break;
    }
    if (Check && !Utf8Validator::isValid({ from, n }))
        return { 0, 0, false };
    return { n, removeLineFeedsScalar(from, n, out), true };
}

} // namespace

LineFeedPass removeLineFeedsCheckingUtf8(const char* from, std::size_t n, char* out)
{
    static const LineFeedPassKind best = bestKind();
    return passWith<true>(best, from, n, out);
}

std::size_t removeLineFeeds(const char* from, std::size_t n, char* out)
{
    static const LineFeedPassKind best = bestKind();
    return passWith<false>(best, from, n, out).written;
}

bool removeLineFeedsWith(
    LineFeedPassKind kind, bool checkUtf8, const char* from, std::size_t n, char* out, LineFeedPass& result)
{
#ifdef GLIMMERPICK_SSSE3_UTF8
    if ((kind == LineFeedPassKind::Avx512 && !Utf8Validator512::available())
        || (kind == LineFeedPassKind::Avx2 && !Utf8ValidatorWide::available())
        || (kind == LineFeedPassKind::Ssse3 && !Utf8Validator::hasBlockCheck()))
        return false;
#else
    if (kind != LineFeedPassKind::Scalar)
        return false;
#endif
    result = checkUtf8 ? passWith<true>(kind, from, n, out) : passWith<false>(kind, from, n, out);
    return true;
}

#ifdef GLIMMERPICK_SSSE3_UTF8
struct LineFeedStream::State {
    Utf8ValidatorWide check;
    Utf8Validator512 check512;
    alignas(64) char held[64] = {};
    std::size_t heldSize = 0;
};

bool LineFeedStream::available()
{
    return available(LineFeedPassKind::Avx2);
}

bool LineFeedStream::available(LineFeedPassKind kind)
{
    switch (kind) {
    case LineFeedPassKind::Avx512:
        return Utf8Validator512::available();
    case LineFeedPassKind::Avx2:
        return Utf8ValidatorWide::available();
    default:
        return false;
    }
}

std::size_t LineFeedStream::groups(const char* from, std::size_t n, char*& o)
{
    return m_kind == LineFeedPassKind::Avx512 ? streamGroups512(from, n, o, m_state->check512)
                                              : streamGroups(from, n, o, m_state->check);
}

std::size_t LineFeedStream::take(const char* piece, std::size_t n, char* out)
{
    if (m_failed) {
        std::memcpy(out, piece, n);
        return n;
    }
    State& s = *m_state;
    char* o = out;
    const auto failAt = [&](const char* rest, std::size_t restSize) {
        m_failed = true;
        std::memcpy(o, rest, restSize);
        return std::size_t(o - out) + restSize;
    };
    if (s.heldSize > 0) {
        const std::size_t k = std::min(sizeof s.held - s.heldSize, n);
        std::memcpy(s.held + s.heldSize, piece, k);
        s.heldSize += k;
        piece += k;
        n -= k;
        if (s.heldSize < sizeof s.held)
            return 0;
        s.heldSize = 0;
        if (groups(s.held, sizeof s.held, o) == 0) {
            std::memcpy(o, s.held, sizeof s.held);
            o += sizeof s.held;
            return failAt(piece, n);
        }
    }
    const std::size_t whole = n / 64 * 64;
    const std::size_t taken = groups(piece, whole, o);
    if (taken < whole)
        return failAt(piece + taken, n - taken);
    std::memcpy(s.held, piece + whole, n - whole);
    s.heldSize = n - whole;
    return std::size_t(o - out);
}

namespace
{

// The held tail, checked before it is written: false, writing nothing, on an error.
__attribute__((target("avx2"))) bool finishWide(
    const char* held, std::size_t n, Utf8ValidatorWide& check, char*& o)
{
    const std::size_t whole = n >= 32 ? 32 : 0;
    if (whole)
        check.block(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(held)));
    if (!check.finish(held + whole, n - whole))
        return false;
    if (whole)
        passWideBlock<false>(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(held)), held, o, check);
    o += removeLineFeedsScalar(held + whole, n - whole, o);
    return true;
}

GLIMMERPICK_AVX512 bool finish512(const char* held, std::size_t n, Utf8Validator512& check, char*& o)
{
    const __m512i tail = loadTail(held, n);
    if (!check.finish(tail))
        return false;
    o += packTail(tail, n, held, o);
    return true;
}

} // namespace

std::size_t LineFeedStream::finish(char* out)
{
    State& s = *m_state;
    const std::size_t n = s.heldSize;
    s.heldSize = 0;
    if (m_failed)
        return 0;
    char* o = out;
    const bool clean = m_kind == LineFeedPassKind::Avx512 ? finish512(s.held, n, s.check512, o)
                                                          : finishWide(s.held, n, s.check, o);
    if (!clean) {
        m_failed = true;
        std::memcpy(out, s.held, n);
        return n;
    }
    return std::size_t(o - out);
}
#else
struct LineFeedStream::State {
};

bool LineFeedStream::available()
{
    return false;
}

bool LineFeedStream::available(LineFeedPassKind)
{
    return false;
}

std::size_t LineFeedStream::groups(const char*, std::size_t, char*&)
{
    return 0;
}

std::size_t LineFeedStream::take(const char* piece, std::size_t n, char* out)
{
    m_failed = true; // never used: not available()
    std::memcpy(out, piece, n);
    return n;
}

std::size_t LineFeedStream::finish(char*)
{
    return 0;
}
#endif

LineFeedStream::LineFeedStream() : LineFeedStream(bestKind()) { }

LineFeedStream::LineFeedStream(LineFeedPassKind kind) : m_state(std::make_unique<State>()), m_kind(kind) { }

LineFeedStream::~LineFeedStream() = default;

void LineFeedStream::reset()
{
    *m_state = State();
    m_failed = false;
}
