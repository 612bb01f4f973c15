#include "collector/ClassRunPrefilter.h"

#include <bitset>
#include <cctype>
#include <cstring>

namespace
{

using Ascii = std::bitset<128>;

bool isAsciiLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// ASCII punctuation stands for itself after a backslash.
bool isEscapedLiteral(unsigned char c)
{
    return c < 0x80 && std::ispunct(c);
}

// \d, \s, \w as PCRE2 reads them without Unicode properties: ASCII only.
bool escapeSet(char e, Ascii& set)
{
    for (int c = 0; c < 128; ++c) {
        const bool digit = c >= '0' && c <= '9';
        const bool in = e == 'd' ? digit
            : e == 's'           ? (c == ' ' || (c >= '\t' && c <= '\r'))
            : e == 'w'           ? (digit || isAsciiLetter(static_cast<unsigned char>(c)) || c == '_')
                                 : false;
        if (in)
            set.set(std::size_t(c));
    }
    return e == 'd' || e == 's' || e == 'w';
}

// The class at p[i] ('[' or '\' or a plain character): its ASCII members and whether it is
// negated; i ends after it. False when it is anything not read exactly here.
bool readClass(std::string_view p, std::size_t& i, Ascii& set, bool& negated)
{
    negated = false;
    const auto at = [&](std::size_t k) { return k < p.size() ? static_cast<unsigned char>(p[k]) : 0; };
    if (at(i) == '\\') {
        const char e = char(at(i + 1));
        if (escapeSet(char(std::tolower(static_cast<unsigned char>(e))), set)) {
            negated = std::isupper(static_cast<unsigned char>(e)) != 0;
            i += 2;
            return true;
        }
        return false;
    }
    if (at(i) != '[') {
        const unsigned char c = at(i);
        if (c == 0 || c >= 0x80 || std::strchr("^$.|?*+()[]{}", c))
            return false;
        set.set(c);
        ++i;
        return true;
    }
    ++i;
    if (at(i) == '^') {
        negated = true;
        ++i;
    }
    bool first = true;
    for (;;) {
        unsigned char c = at(i);
        if (c == 0 || c >= 0x80)
            return false;
        if (c == ']' && !first) {
            ++i;
            return true;
        }
        first = false;
        if (c == '[' && at(i + 1) == ':')
            return false; // a POSIX class
        if (c == '\\') {
            const char e = char(at(i + 1));
            if (escapeSet(e, set)) {
                i += 2;
                continue;
            }
            if (!isEscapedLiteral(static_cast<unsigned char>(e)))
                return false;
            c = static_cast<unsigned char>(e);
            ++i;
        }
        ++i;
        if (at(i) == '-' && at(i + 1) != ']' && at(i + 1) != 0) {
            unsigned char last = at(i + 1);
            std::size_t next = i + 2;
            if (last == '\\') {
                if (!isEscapedLiteral(at(i + 2)))
                    return false;
                last = at(i + 2);
                next = i + 3;
            }
            if (last >= 0x80 || last == '[' || last < c)
                return false;
            for (unsigned k = c; k <= last; ++k)
                set.set(k);
            i = next;
            continue;
        }
        set.set(c);
    }
}

// An unbounded repetition at p[i]: its least count; i ends after it. Lazy ones are left alone.
bool readUnboundedRepeat(std::string_view p, std::size_t& i, std::size_t& least)
{
    if (i >= p.size())
        return false;
    if (p[i] == '+' || p[i] == '*') {
        least = p[i] == '+' ? 1 : 0;
        ++i;
    } else if (p[i] == '{') {
        std::size_t k = i + 1;
        least = 0;
        const std::size_t digits = k;
        while (k < p.size() && p[k] >= '0' && p[k] <= '9' && k - digits < 6)
            least = least * 10 + std::size_t(p[k++] - '0');
        if (k == digits || k + 1 >= p.size() || p[k] != ',' || p[k + 1] != '}')
            return false;
        i = k + 2;
    } else {
        return false;
    }
    if (i < p.size() && p[i] == '?')
        return false;
    if (i < p.size() && p[i] == '+')
        ++i; // possessive: the same here, as the class cannot hold the anchor
    return true;
}

} // namespace

std::optional<ClassRunPrefilter> ClassRunPrefilter::of(std::string_view p, bool caseless)
{
    std::size_t i = 0;
    Ascii set;
    bool negated = false;
    ClassRunPrefilter filter;
    if (!readClass(p, i, set, negated) || !readUnboundedRepeat(p, i, filter.m_minRun))
        return std::nullopt;
    unsigned char anchor = i < p.size() ? static_cast<unsigned char>(p[i]) : 0;
    if (anchor == '\\') {
        anchor = i + 1 < p.size() ? static_cast<unsigned char>(p[i + 1]) : 0;
        if (!isEscapedLiteral(anchor))
            return std::nullopt;
        ++i;
    } else if (anchor == 0 || anchor >= 0x80 || std::strchr("^$.|?*+()[]{}#", anchor)) {
        return std::nullopt;
    }
    ++i;
    // A letter has other cases (one of them outside ASCII), and a repeated anchor may be absent.
    if (isAsciiLetter(anchor) || (i < p.size() && std::strchr("?*+{", p[i])))
        return std::nullopt;

    bool letters = false;
    for (unsigned c = 0; c < 128; ++c) {
        if (set.test(c) && isAsciiLetter(static_cast<unsigned char>(c))) {
            letters = true;
            if (caseless)
                set.set(c ^ 0x20);
        }
    }
    if (negated)
        set.flip();
    for (unsigned c = 0; c < 128; ++c)
        filter.m_member[c] = set.test(c) ? Member::Yes : Member::No;
    // Outside ASCII: a plain class read here lists ASCII only, a negated one excludes ASCII only;
    // but caseless letters also stand for their Unicode case partners.
    const Member beyond = caseless && letters ? Member::Unknown : negated ? Member::Yes : Member::No;
    for (unsigned c = 128; c < 256; ++c)
        filter.m_member[c] = beyond;
    if (filter.m_member[anchor] != Member::No)
        return std::nullopt;
    filter.m_anchor = char(anchor);
    return filter;
}
