/*
 * Checks that the collector, on pages where one match covers more text than it matches in one
 * pass, returns exactly the values of a single plain PCRE2 search, within its CPU budget.
 * bareMatches builds the reference list with the collector's compile options and its way of
 * stepping over empty matches. joined turns that list into the collector's "||" text, and
 * firstDifference reports where two long texts part. One test uses a 156 KB page with a two-second
 * budget; the other runs built cases through both paths and compares count and text.
 */
#include "collector/MatchCollector.h"

// The width must be defined before pcre2.h is included, or the 8-bit function names such as
// pcre2_compile are not declared.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

// Matches that need more text than any slice the collector matches at once: the collector must
// find exactly what one plain PCRE2 search finds, in about the time that takes.

namespace
{

// The values a plain PCRE2 search finds, compiled as the collector compiles a row's pattern and
// walked as the collector walks a page. The subject is already what the collector matches.
std::vector<std::string> bareMatches(const std::string& pattern, const std::string& subject)
{
    std::vector<std::string> values;
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
        pcre2_compile_context_create(nullptr), pcre2_compile_context_free);
    // With any newline convention, CR, U+2028 and U+0085 also end a line for '.', '^' and '$', as
    // they do in the collector.
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANY);
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    // These flags mirror the collector's row pattern; if they differed, the two results could
    // differ for reasons that have nothing to do with long matches.
    std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
            PCRE2_UTF | PCRE2_CASELESS | PCRE2_NEVER_BACKSLASH_C, &error, &errorOffset, context.get()),
        pcre2_code_free);
    if (!code) {
        ADD_FAILURE() << "bare PCRE2 does not compile " << pattern;
        return values;
    }
    // The result is ignored: without JIT code pcre2_match runs the interpreter, which finds the
    // same matches, only more slowly.
    pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code.get(), nullptr), pcre2_match_data_free);
    const auto text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    std::size_t offset = 0;
    // Using <= allows one last attempt at the end of the subject, where only an empty match can
    // occur.
    while (offset <= subject.size()) {
        const int rc = pcre2_match(code.get(), text, subject.size(), offset, 0, data.get(), nullptr);
        if (rc < 0) {
            // Any other negative code, such as a hit match limit, would make the reference list
            // incomplete, so it fails the test.
            EXPECT_EQ(rc, PCRE2_ERROR_NOMATCH) << "bare PCRE2 failed on " << pattern;
            break;
        }
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
        // A non-empty match is kept and the next search starts at its end.
        if (ovector[1] > ovector[0]) {
            values.push_back(subject.substr(ovector[0], ovector[1] - ovector[0]));
            offset = ovector[1];
        } else {
            // Empty matches are never kept, since the collector skips them too.
            if (ovector[1] >= subject.size())
                break;
            for (offset = ovector[1] + 1; offset < subject.size() && (subject[offset] & 0xC0) == 0x80; ++offset) {
            }
        }
    }
    return values;
}

// The collector's joined text for these values.
std::string joined(const std::vector<std::string>& values)
{
    std::string text;
    for (const std::string& v : values)
        text += v + "||";
    // Each value is followed by "||" except a lone value: {"a"} gives "a", {"a","b"} gives
    // "a||b||", and no values give "".
    if (values.size() == 1)
        text.resize(text.size() - 2);
    return text;
}

// Where two long texts first differ, with a little of each around it.
std::string firstDifference(const std::string& got, const std::string& expected)
{
    std::size_t at = 0;
    // If one text is a prefix of the other, at stops at the shorter length; substr at the end then
    // yields "" rather than throwing.
    while (at < got.size() && at < expected.size() && got[at] == expected[at])
        ++at;
    std::ostringstream out;
    out << "lengths " << got.size() << " and " << expected.size() << ", first difference at byte " << at
        << ": got \"" << got.substr(at, 60) << "\", PCRE2 \"" << expected.substr(at, 60) << "\"";
    return out.str();
}

std::string repeated(const std::string& unit, std::size_t bytes)
{
    std::string text;
    // The last append can overshoot by less than one unit, so this reserve avoids a reallocation.
    text.reserve(bytes + unit.size());
    while (text.size() < bytes)
        text += unit;
    return text;
}

} // namespace

TEST(LongMatch, TheReportedPageGivesItsMatchAtOnce)
{
    // 156 KB: one attempt from the page's start runs to the link's quote before it fails.
    QString page;
    for (int i = 0; i < 3000; ++i)
        page += QStringLiteral("<p>The quick brown fox jumps over the lazy dog.</p>\n");
    page += QStringLiteral("<a href=\"/report.pdf\">r</a>\n");
    // A budget far beyond what a plain search needs, short enough that the old retrying ran out.
    CollectorLimits limits;
    limits.cpuTime = std::chrono::seconds(2);
    int count = -1;
    QString values, stop;
    ApplyRegexToHtml(page, QStringLiteral("[^\"]+\\.pdf"), {}, count, values, false, &stop, limits);
    EXPECT_EQ(stop, QString()) << "the pattern was stopped";
    EXPECT_EQ(count, 1);
    EXPECT_EQ(values, QStringLiteral("/report.pdf"));
}

TEST(LongMatch, CollectorFindsWhatPlainPcre2Finds)
{
    const std::size_t KiB = 1024;
    const std::string sentences = repeated("The quick brown fox jumps over the lazy dog. ", 300 * KiB);
    const std::string digits = repeated("12 34, 56.78 (90) ", 300 * KiB);
    struct Case {
        const char* name;
        std::string page;
        std::string pattern;
    };
    const Case cases[] = {
        { "a match of 200 KiB", "<b>" + repeated("x y ", 200 * KiB) + "</b> <b>z</b>", "<b>[^<]*</b>" },
        { "a match of 1 MiB", "\"" + repeated("a. ", 1024 * KiB) + ".pdf\" \"b.pdf\"", "[^\"]+\\.pdf" },
        { "a 1 MiB match of a lazy dot", "<i>" + sentences + sentences + sentences + "</i>", "<i>.*?</i>" },
        { "negated class and a literal, no match", sentences + "\"x.pdf", "[^\"]+\\.pdfx" },
        { "negated class and a literal, late match", sentences + "\"/r.pdf\"", "[^\"]+\\.pdf" },
        { "negated class holding its literal", digits + "; 1;a 2;" + digits + ";", "[^a-z]+;" },
        { "negated class, literal outside it", digits + "%" + sentences + "7%", "[^a-z%]+%" },
        { "led by .*, match at the end", sentences + "x.pdf", ".*\\.pdf" },
        { "led by .*, match in the middle", sentences + "x.pdf " + sentences + "end", ".*\\.pdf" },
        { "led by .*, no match", sentences + "end", ".*\\.pdf" },
        { "led by .*, lines", sentences + "a.pdf\rb.pdf\r" + sentences + "c.pdf", ".*\\.pdf" },
        { "led by .*?, group", sentences + "<a>", "(.*?)<a>" },
        { "a class run and a far literal", digits + "!", "[\\d ,.()]+!" },
        { "dot-all span", "[" + sentences + "]", "(?s)\\[.+\\]" },
        { "alternatives", sentences + "END", "[^E]+END|fox" },
        { "led by literal text", "\"" + sentences + ".pdf\" \"e.pdf\"", "\"[^\"]+\\.pdf" },
        { "a look-ahead after the long part", sentences + ".pdf\" a.pdf\"", "[^\"]+\\.pdf(?=\")" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The reference searches the page as it stands, so a trailing blank or a line feed would
        // give the two searches different subjects.
        ASSERT_TRUE(c.page.back() > ' ' && c.page.find('\n') == std::string::npos)
            << "the collector would trim it";
        const std::vector<std::string> expected = bareMatches(c.pattern, c.page);
        int count = -1;
        QString values, stop;
        ApplyRegexToHtml(QString::fromStdString(c.page), QString::fromStdString(c.pattern), {}, count, values,
            false, &stop, CollectorLimits());
        EXPECT_EQ(stop, QString()) << "the pattern was stopped";
        EXPECT_EQ(count, int(expected.size()));
        const std::string got = values.toStdString(), want = joined(expected);
        // EXPECT_TRUE is used rather than EXPECT_EQ so that a failure prints only the short
        // excerpt around the difference, not megabytes of text.
        EXPECT_TRUE(got == want) << firstDifference(got, want);
    }
}
