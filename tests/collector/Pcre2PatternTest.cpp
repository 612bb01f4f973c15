/*
 * Tests for Pcre2Pattern: whether it uses the JIT, compile errors and group lookup, which guard
 * and run-start shortcut it picks for a pattern, and whether guarded matching under a deadline
 * finds what plain matching finds. allMatches and referenceMatches walk a subject in the same way,
 * one through Pcre2Pattern and one through PCRE2 alone, so their lists can be compared entry by
 * entry. mixedText builds a deterministic subject whose pieces put slice ends inside words, tags
 * and multi-byte characters.
 */
#include "collector/Pcre2Pattern.h"
#include "collector/MatchDeadline.h"

#include <gtest/gtest.h>

// Must precede pcre2.h so that the unsuffixed PCRE2 names resolve to the 8-bit library.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <chrono>
#include <iterator>
#include <string>

TEST(Pcre2Pattern, UsesTheJitWhereItExists)
{
    std::uint32_t jit = 0;
    // Writes 1 into jit only when this PCRE2 build supports the JIT, so the expectation follows
    // the build rather than assuming it.
    pcre2_config(PCRE2_CONFIG_JIT, &jit);
    Pcre2Pattern pattern("<a href=\"([^\"]+)\"", Pcre2Pattern::Case::Insensitive);
    EXPECT_EQ(pattern.usesJit(), jit == 1);
    // The (*NO_JIT) start item turns the JIT off for this one pattern even where the build has it.
    Pcre2Pattern interpreted("(*NO_JIT)a", Pcre2Pattern::Case::Insensitive);
    EXPECT_FALSE(interpreted.usesJit());
}

TEST(Pcre2Pattern, CompileErrorsAndGroups)
{
    // An unterminated group and a pattern using \C are both expected to be refused at construction
    // with PatternError.
    EXPECT_THROW(Pcre2Pattern("a(", Pcre2Pattern::Case::Sensitive), PatternError);
    EXPECT_THROW(Pcre2Pattern("a\\C", Pcre2Pattern::Case::Sensitive), PatternError);

    // (?J) allows the duplicate name: n is group 1 in the first alternative and group 3 in the
    // second, with (b) as group 2.
    Pcre2Pattern pattern("(?J)(?<n>a)(b)|(?<n>c)", Pcre2Pattern::Case::Sensitive);
    EXPECT_EQ(pattern.captureCount(), 3);
    EXPECT_EQ(pattern.groupNumbers("n"), (std::vector<int> { 1, 3 }));
    EXPECT_TRUE(pattern.groupNumbers("m").empty());
    // In "xc" only the second alternative matches, at offset 1, so group 3 spans {1,2} and group 1
    // stays unset.
    ASSERT_EQ(pattern.match("xc", 0), 4); // 1 + the highest group set
    EXPECT_EQ(pattern.group(3), (std::pair<std::size_t, std::size_t> { 1, 2 }));
    EXPECT_EQ(pattern.group(1).first, PCRE2_UNSET);
    // Offset 2 is the end of "xc", and no alternative matches empty there.
    EXPECT_EQ(pattern.match("xc", 2), PCRE2_ERROR_NOMATCH);
}

namespace
{

// Every match from offset 0 on, as the collector walks them (after an empty match one character on).
std::vector<std::pair<std::size_t, std::size_t>> allMatches(Pcre2Pattern& pattern, std::string_view subject)
{
    std::vector<std::pair<std::size_t, std::size_t>> found;
    std::size_t offset = 0;
    // Uses <= so that an empty match at the very end of the subject is still tried once.
    while (offset <= subject.size()) {
        const int rc = pattern.match(subject, offset);
        if (rc < 0) {
            if (rc != PCRE2_ERROR_NOMATCH)
                found.emplace_back(SIZE_MAX, std::size_t(-rc)); // an error shows in the comparison
            break;
        }
        found.push_back(pattern.group(0));
        offset = pattern.group(0).second;
        // After an empty match the walk steps one character forward, past UTF-8 continuation bytes
        // (10xxxxxx): an empty match just before "\xc3\xa9" moves the offset by 2. At the end of
        // the subject it stops instead, which keeps the loop from repeating forever.
        if (pattern.group(0).first == offset) {
            if (offset == subject.size())
                break;
            for (++offset; offset < subject.size() && (subject[offset] & 0xC0) == 0x80; ++offset) { }
        }
    }
    return found;
}

// Words, addresses, tags and two-byte and three-byte characters, so that slice ends fall
// everywhere, inside characters included; a long run without blanks crosses several slices.
std::string mixedText(std::size_t bytes)
{
    const char* pieces[] = { "word ", "a.b@example.org ", "<b>bold</b> ", "xyyy ", "caf\xc3\xa9 ", "\xe2\x82\xac",
        "zz\r", "aaaa", "x", "<b>", " q " };
    std::string text;
    std::uint32_t state = 12345;
    while (text.size() < bytes) {
        // A fixed linear congruential step, so every run builds the same text; the higher bits
        // pick the piece.
        state = state * 1103515245 + 12345;
        text += pieces[(state >> 16) % std::size(pieces)];
    }
    // A run of a's three slices long, then " end", which "a.*?end" needs in order to match across
    // several slices.
    text += std::string(3 * Pcre2Pattern::SliceBytes, 'a') + " end";
    return text;
}

} // namespace

TEST(Pcre2Pattern, GuardFollowsThePattern)
{
    const struct {
        const char* pattern;
        Pcre2Pattern::Guard guard;
    } cases[] = {
        { "<title>(.*?)</title>", Pcre2Pattern::Guard::LeadCallout },
        { "ab\\d+", Pcre2Pattern::Guard::LeadCallout },
        { "ab+c", Pcre2Pattern::Guard::Slices }, // only "a" is fixed
        { "ab|cd", Pcre2Pattern::Guard::Slices },
        { "ab(c|d)", Pcre2Pattern::Guard::LeadCallout },
        { "ab[|(]x", Pcre2Pattern::Guard::LeadCallout },
        { "ab\\Q|\\E", Pcre2Pattern::Guard::Slices },
        { "ab(?x) c | d", Pcre2Pattern::Guard::Slices },
        { "[a-z]+@\\w+", Pcre2Pattern::Guard::Slices },
        { "(?>a*)*c", Pcre2Pattern::Guard::Slices },
        { "(a*)\\1\\1\\1c", Pcre2Pattern::Guard::Callouts },
        { "ab\\G", Pcre2Pattern::Guard::Callouts },
        { "a(*COMMIT)b", Pcre2Pattern::Guard::Callouts },
        { "(*NO_JIT)abc", Pcre2Pattern::Guard::Callouts },
    };
    std::uint32_t jit = 0;
    pcre2_config(PCRE2_CONFIG_JIT, &jit);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        Pcre2Pattern pattern(c.pattern, Pcre2Pattern::Case::Insensitive);
        // Without the JIT every pattern is expected to fall back to the Callouts guard.
        EXPECT_EQ(pattern.guard(), jit ? c.guard : Pcre2Pattern::Guard::Callouts);
    }
}

TEST(Pcre2Pattern, UnderADeadlineEveryGuardFindsWhatAPlainSearchFinds)
{
    const std::string text = mixedText(200'000);
    const char* patterns[] = {
        "[a-z0-9._%+-]+@[a-z0-9.-]+\\.[a-z]{2,}", // slices, cut inside matches
        "\\w+$", "\\w+\\z", "(?m)\\w+$", // end of subject and of line
        "(?<=x)y+", "y+(?=\\s)", "\\b\\w{3}\\b", "(?<=\\x{20ac})z", // look-arounds across slice ends
        "x*", "(?=q)", "", // empty matches
        "a.*z", "a.*?end", "(?s).{40000}", "a{50000}", // attempts longer than a slice
        "<b>(.*?)</b>", "<b>.*</b>", "caf\xc3\xa9", // led by literal text
        "(\\w)\\1", "(?>a*)*q", "\\G\\w", // guarded throughout
    };
    for (const char* p : patterns) {
        SCOPED_TRACE(p);
        Pcre2Pattern plain(p, Pcre2Pattern::Case::Insensitive);
        // An hour never runs out during the test, so any difference from the plain search comes
        // from the guard and not from the deadline.
        MatchDeadline deadline(std::chrono::hours(1));
        Pcre2Pattern guarded(p, Pcre2Pattern::Case::Insensitive, &deadline);
        const auto expected = allMatches(plain, text);
        // Each pattern must find something; otherwise equal empty lists would prove nothing.
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(allMatches(guarded, text), expected);
    }
}

TEST(Pcre2Pattern, TriesOnlyRunStartsWhereThatIsSound)
{
    const struct {
        const char* pattern;
        bool runStarts;
    } cases[] = {
        { "[a-z0-9._%+-]+@[a-z0-9.-]+\\.[a-z]{2,}", true },
        { "[^\"]*\"", true },
        { "\\d+%", true },
        { "\\w{2,}\\.com", true },
        { "[]a-]+:", true },
        { "x+=", true },
        { "[a-z]{2,5}@", false }, // bounded: a later start reaches the anchor differently
        { "[a-z@]+@", false }, // the class holds the anchor
        { "\\S+@", false },
        { "[a-z]+?@", false },
        { "[a-z]+b", false }, // a letter has case partners
        { "[a-z]+@?x", false },
        { "[[:alpha:]]+@", false },
        { "[\\x{212a}]+@", false },
        { "([a-z]+)@", false },
        { "[a-z]+@x|y", false },
        { "[a-z]+@(*SKIP)x", false },
        { "[a-z]+@\\G", false },
        { "\\w+@(\\w)\\1", false },
    };
    std::uint32_t jit = 0;
    pcre2_config(PCRE2_CONFIG_JIT, &jit);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        Pcre2Pattern pattern(c.pattern, Pcre2Pattern::Case::Insensitive);
        // The shortcut is expected only where the case allows it and the JIT exists.
        EXPECT_EQ(pattern.triesRunStartsOnly(), c.runStarts && jit);
    }
}

namespace
{

// The same walk with PCRE2 alone: the reference for what a pattern finds.
std::vector<std::pair<std::size_t, std::size_t>> referenceMatches(
    const std::string& pattern, bool caseless, std::string_view subject)
{
    pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
    // Any newline sequence ends a line, so the "\r" pieces count for $ and (?m).
    pcre2_set_newline(context, PCRE2_NEWLINE_ANY);
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
        PCRE2_UTF | (caseless ? PCRE2_CASELESS : 0), &error, &errorOffset, context);
    pcre2_compile_context_free(context);
    std::vector<std::pair<std::size_t, std::size_t>> found;
    // A pattern that fails to compile gives an empty list, which the caller's
    // EXPECT_FALSE(expected.empty()) then reports.
    if (!code)
        return found;
    // If the JIT is unavailable this compile fails and pcre2_match uses the interpreter, so the
    // reference works either way.
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code, nullptr);
    std::size_t offset = 0;
    // The first call checks the subject's UTF-8; because the subject never changes, later calls
    // skip that check.
    std::uint32_t options = 0; // the subject is checked once
    while (offset <= subject.size()) {
        // Unlike allMatches, any negative result, errors included, just ends the walk here.
        if (pcre2_match(
                code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), offset, options, data, nullptr)
            < 0)
            break;
        options = PCRE2_NO_UTF_CHECK;
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
        found.emplace_back(ovector[0], ovector[1]);
        offset = ovector[1];
        if (ovector[0] == offset) {
            if (offset == subject.size())
                break;
            for (++offset; offset < subject.size() && (subject[offset] & 0xC0) == 0x80; ++offset) { }
        }
    }
    pcre2_match_data_free(data);
    pcre2_code_free(code);
    return found;
}

} // namespace

TEST(Pcre2Pattern, RunStartsFindWhatEveryStartFinds)
{
    // Runs cut short by characters of other cases (the Kelvin sign, the long s), by other scripts and
    // by the anchor itself; anchors with no run before them, runs too short, and failures past the anchor.
    std::string text;
    const char* pieces[] = { "\xe2\x84\xaa"
                             "ey@host.org ",
        "\xc5\xbf"
        "ub@x.io ",
        "caf\xc3\xa9@caf\xc3\xa9.fr ", "@@a@b.c ", "x@ ", "ab@.com ", "a.b@c.de\"q\" ", "12% 3%% ",
        "\"\" \"a\xc3\xa9\" ", "KEY=v k=", "a:b:: ", "z@", "kke site.com " };
    std::uint32_t state = 7;
    for (int i = 0; i < 3000; ++i) {
        state = state * 1103515245 + 12345;
        text += pieces[(state >> 16) % std::size(pieces)];
    }
    // The mixed text adds slice-length runs and multi-byte characters after the crafted pieces.
    text += mixedText(100'000);
    const char* patterns[] = { "[a-z0-9._%+-]+@[a-z0-9.-]+\\.[a-z]{2,}", "[^\"]*\"", "[^\"]+\"[a-z]", "\\d+%",
        "\\w{2,}\\.com", "[a-z]+=", "[^ ]{2,}:", "\\S*?" /* not run-led: the plain path */, "[a-z]+@(?=\\s)",
        "[a-z]*@[a-z]", "[k]+e", "[a-z]+=(?s).*end" /* one attempt longer than the longest slice */ };
    for (const char* p : patterns) {
        // Case folding changes which characters extend a run (the Kelvin sign and the long s match
        // k and s only caselessly), so both modes are checked.
        for (const bool caseless : { true, false }) {
            SCOPED_TRACE(std::string(p) + (caseless ? " caseless" : " case-sensitive"));
            const auto mode = caseless ? Pcre2Pattern::Case::Insensitive : Pcre2Pattern::Case::Sensitive;
            const auto expected = referenceMatches(p, caseless, text);
            EXPECT_FALSE(expected.empty());
            Pcre2Pattern plain(p, mode);
            // Both the unguarded and the deadline-guarded pattern must reproduce the PCRE2-only
            // walk exactly.
            EXPECT_EQ(allMatches(plain, text), expected);
            MatchDeadline deadline(std::chrono::hours(1));
            Pcre2Pattern guarded(p, mode, &deadline);
            EXPECT_EQ(allMatches(guarded, text), expected);
        }
    }
}
