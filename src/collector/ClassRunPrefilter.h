#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

// Where a match can start, for patterns that begin with a character class repeated without upper
// bound and then one literal character outside that class: [a-z0-9._%+-]+@..., [^"]*"..., \d+%...
// Every match then holds that anchor character right after a run of the class, and starts where
// the run starts; every start inside one run goes on from the same anchor in the same way, so
// only the run's first position needs a try. Finding the anchors with memchr and trying each once
// replaces trying every position of every run, which costs the engine most of its time on text.
// Only ASCII is read exactly; a byte of a longer character whose membership cannot be told (a
// caseless class with letters may hold the Kelvin sign or the long s) is answered Unknown.
class ClassRunPrefilter
{
public:
    enum class Member : std::uint8_t { No, Yes, Unknown };

    // Nothing unless the pattern has that shape and its class is read exactly. The caller checks
    // what the text cannot show: no back-reference, \G or verb anywhere, no top-level alternative.
    static std::optional<ClassRunPrefilter> of(std::string_view patternUtf8, bool caseless);

    char anchor() const { return m_anchor; }
    // The fewest repetitions of the class before the anchor.
    std::size_t minRun() const { return m_minRun; }
    Member member(unsigned char byte) const { return m_member[byte]; }

private:
    ClassRunPrefilter() = default;

    std::array<Member, 256> m_member {};
    char m_anchor = 0;
    std::size_t m_minRun = 0;
};
