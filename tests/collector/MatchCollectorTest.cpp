#include "collector/MatchCollector.h"
#include "collector/Pcre2Pattern.h"
#include "support/QtPrinters.h"
#include "text/FileUtil.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <QLocale>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace
{

struct Collected {
    int count = -1;
    QString text;
    bool operator==(const Collected&) const = default;
};

void PrintTo(const Collected& c, std::ostream* os)
{
    *os << c.count << " ";
    ::PrintTo(c.text, os);
}

// The count and the match list text of a row's result.
Collected shown(const RowResult& r)
{
    EXPECT_EQ(r.phase, RowPhase::Done);
    EXPECT_EQ(r.count, r.values.size());
    // The values and their text describe each other.
    EXPECT_EQ(r.values.joined(), joinedMatches(r.values.toList()));
    EXPECT_EQ(MatchValues(r.values.toList()), r.values);
    return { r.count, r.values.joined() };
}

// Runs the three entry points and insists that they agree.
Collected collect(
    const QString& page, const QString& pattern, const QString& replacement = {}, bool unique = false)
{
    Collected fromText;
    ApplyRegexToHtml(page, pattern, replacement, fromText.count, fromText.text, unique);
    const QByteArray utf8 = page.toUtf8();
    const std::string_view bytes(utf8.constData(), std::size_t(utf8.size()));
    const RowResult fromUtf8 = collectMatches(bytes, pattern, replacement, unique);
    EXPECT_EQ(fromText, shown(fromUtf8)) << "the QString and UTF-8 entry points differ";
    const RowResult fromUnchecked = collectMatchesUnchecked(bytes, pattern, replacement, unique);
    EXPECT_EQ(fromUnchecked.values, fromUtf8.values) << "the UTF-8 and unchecked UTF-8 entry points differ";
    EXPECT_EQ(fromText, shown(fromUnchecked)) << "the QString and unchecked UTF-8 entry points differ";
    return fromText;
}

struct Case {
    const char* name;
    QString page, pattern, replacement;
    bool unique;
    int count;
    QString text;
};

} // namespace

TEST(MatchCollector, CollectsAsTheRowShowsIt)
{
    const Case cases[] = {
        { "groups by template", "  <b>x</b>\n<b>y</b>  ", "<b>(.*?)</b>", "$1", false, 2, "x||y||" },
        { "whole matches without template", "  <b>x</b>\n<b>y</b>  ", "<b>(.*?)</b>", "", false, 2,
            "<b>x</b>||<b>y</b>||" },
        { "one value has no separator", "id=42", "\\d+", "", false, 1, "42" },
        { "collecting ignores case", "ABC and abc", "abc", "", false, 2, "ABC||abc||" },
        { "unique keeps the form found first", "ABC and abc", "abc", "", true, 1, "ABC" },
        { "unique sorts", "b a B", "[ab]", "", true, 2, "a||b||" },
        { "unique compares rewritten values", "<b>Y</b><b>x</b><b>y</b>", "<b>(.)</b>", "$1", true, 2, "x||Y||" },
        { "rewriting is case-sensitive", "ABC", "abc", "x", false, 1, "ABC" },
        { "rewriting same case", "abc", "abc", "x", false, 1, "x" },
        { "every match rewritten", "banana", "a", "[$0]", false, 3, "[a]||[a]||[a]||" },
        { "empty rewrite still counts", "a ab", "a(b?)", "$1", false, 2, "||b||" },
        { "look-arounds of the rewrite see only the value", "xa", "(?<=x)a", "Z", false, 1, "a" },
        { "lookahead of the rewrite sees only the value", "ab", "a(?=b)", "Z", false, 1, "a" },
        { "only empty matches", "abc", "z*", "", false, 0, "" },
        { "empty matches skipped between others", "axxbx", "x*", "", false, 2, "xx||x||" },
        { "after an empty match one character further", "ab", "(?=b)|b", "", false, 0, "" },
        { "the step over an empty match is a whole character", "\u00e9x\u20acx", "x*", "", false, 2, "x||x||" },
        { "bad pattern", "abc", "(", "", false, 0, "" },
        { "bad quantifier", "abc", "a{2,1}", "", false, 0, "" },
        { "empty pattern", "abc", "", "", false, 0, "" },
        { "empty page", "", "a*", "", false, 0, "" },
        { "page of blanks and line ends", " \r\n\t ", "\\s", "", false, 0, "" },
        { "line feeds deleted", "a1\nb2", "a1b2", "", false, 1, "a1b2" },
        { "lines joined are one line", "a\nb", "^b", "", false, 0, "" },
        { "CR LF lines joined by CR", "a1\r\nb2\r\nc3\r\n", ".+", "", false, 3, "a1||b2||c3||" },
        { "CR kept inside the text", "a\r\nb", "a\\rb", "", false, 1, "a\rb" },
        { "CR still ends a line", "a\r\nb", "(?m)^b", "", false, 1, "b" },
        { "any Unicode newline ends a line", "a\u2028b\u0085c", ".+", "", false, 3, "a||b||c||" },
        { "trimmed at both ends, tabs inside kept", "\t\x01 a\tb \r\n", ".+", "", false, 1, "a\tb" },
        { "case-insensitive beyond ASCII", "\u00e4rger", "\u00c4RGER", "", false, 1, "\u00e4rger" },
        { "\\C is refused", "abc", "a\\C", "", false, 0, "" },
        { "several matches rewritten in place", "a-a-a", "A.*A|a", "[$`|$']", false, 1,
            "[|-a-a]-[[|-a-a]-|-a]-[[|-a-a]-[[|-a-a]-|-a]-|]" },
        { "the whole value includes earlier replacements", "a-a-a", "A.*A|a", "($_)", false, 1,
            "(a-a-a)-((a-a-a)-a-a)-((a-a-a)-((a-a-a)-a-a)-a)" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(collect(c.page, c.pattern, c.replacement, c.unique), (Collected { c.count, c.text }));
        // The interpreter, used where the JIT is not available, gives the same.
        if (!c.pattern.isEmpty()) {
            EXPECT_EQ(collect(c.page, "(*NO_JIT)" + c.pattern, c.replacement, c.unique),
                (Collected { c.count, c.text }));
        }
    }
}

TEST(MatchCollector, EngineErrorKeepsWhatWasCollected)
{
    // The nested quantifier backtracks beyond the match limit on the run of a's.
    const QString page = "b b b " + QString(30, u'a');
    for (const QString& prefix : { QString(), QStringLiteral("(*NO_JIT)") }) {
        SCOPED_TRACE(prefix.toStdString());
        EXPECT_EQ(collect(page, prefix + "(*LIMIT_MATCH=100000)b|(a+)+c"), (Collected { 3, "b||b||b||" }));
        // Without the lowered limit the default one still ends the match.
        EXPECT_EQ(collect(page, prefix + "b|(a+)+c"), (Collected { 3, "b||b||b||" }));
    }
}

TEST(MatchCollector, PageTextIsAlwaysValidUtf8)
{
    // Invalid bytes decode to U+FFFD; an unpaired surrogate, which UTF-8 cannot carry, becomes '?'.
    const QString fromBadBytes = QString::fromUtf8("a\xff\xfe"
                                                   "b\xc3");
    EXPECT_EQ(collect(fromBadBytes, ".+"), (Collected { 1, "a\ufffd\ufffdb\ufffd" }));
    const RowResult unchecked = collectMatchesUnchecked("a\xff\xfe"
                                                        "b\xc3",
        ".+", "", false);
    EXPECT_EQ(shown(unchecked), (Collected { 1, "a\ufffd\ufffdb\ufffd" }));
    const QString surrogates = QStringLiteral("x") + QChar(0xD800) + "y" + QChar(0xDC00) + "z" + QChar(0xD83D);
    EXPECT_EQ(collect(surrogates, ".+"), (Collected { 1, "x?y?z?" }));
    const QString pair = QStringLiteral("a\U0001F600b");
    EXPECT_EQ(collect(pair, "."), (Collected { 3, "a||\U0001F600||b||" }));
}

TEST(MatchCollector, UniqueOrderFollowsTheLocale)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const Collected german = collect("Zebra \u00e4pfel apfel Apfel", "\\S+", "", true);
    QLocale::setDefault(QLocale::c());
    const Collected c = collect("Zebra \u00e4pfel apfel Apfel", "\\S+", "", true);
    QLocale::setDefault(saved);
    EXPECT_EQ(german, (Collected { 3, "apfel||\u00e4pfel||Zebra||" }));
    EXPECT_EQ(c, (Collected { 3, "apfel||Zebra||\u00e4pfel||" }));
}

TEST(MatchCollector, LargePage)
{
    // About 50 MB of markup with line feeds, two addresses per block.
    const std::string block = "<tr><td>Anna Keller</td><td><a href=\"mailto:a.keller@example.com\">mail</a></td>\n"
                              "<td>press: PRESS@News.Example.io</td></tr>\r\n<p>"
        + std::string(400, 'x') + "</p>\n";
    const int blocks = 50'000'000 / int(block.size()) + 1;
    std::string page;
    page.reserve(block.size() * std::size_t(blocks));
    for (int i = 0; i < blocks; ++i)
        page += block;
    const QString pattern = "[a-z0-9._%+-]+@[a-z0-9.-]+\\.[a-z]{2,}";

    auto [count, text] = shown(collectMatches(page, pattern, "", false));
    EXPECT_EQ(count, 2 * blocks);
    EXPECT_TRUE(text.startsWith("a.keller@example.com||PRESS@News.Example.io||a.keller@"));
    EXPECT_EQ(
        text.size(), qsizetype(blocks) * qsizetype(sizeof("a.keller@example.com||PRESS@News.Example.io||") - 1));

    int fromTextCount = 0;
    QString fromText;
    ApplyRegexToHtml(QString::fromStdString(page), pattern, "", fromTextCount, fromText, false);
    EXPECT_EQ(fromTextCount, count);
    EXPECT_EQ(fromText, text);

    // The rewrite is case-sensitive, so the upper-case address stays as found.
    const RowResult rewritten = collectMatches(page, pattern, "<$0>", true);
    EXPECT_EQ(rewritten.count, 2);
    EXPECT_EQ(rewritten.values, (QStringList { "<a.keller@example.com>", "PRESS@News.Example.io" }));
}

TEST(MatchCollector, ManyPatternsInTurn)
{
    // More patterns than a thread keeps compiled, each in both case modes, twice over.
    for (int round = 0; round < 2; ++round) {
        for (int k = 1; k <= 12; ++k) {
            const QString pattern = QString("a{%1}").arg(k);
            EXPECT_EQ(collect(QString(k, u'A') + " " + QString(k, u'a'), pattern, "x"),
                (Collected { 2, QString(k, u'A') + "||x||" }));
        }
    }
}

TEST(MatchCollector, ConcurrentCallsAgree)
{
    const QString page = QString("<a href=\"/x\">X</a> <a href=\"/Y\">y</a> caf\u00e9 CAF\u00c9 \n").repeated(200);
    const Collected plain = collect(page, "<a href=\"([^\"]+)\"", "\\U1");
    const Collected unique = collect(page, "caf\u00e9|(?<h>/\\w)", "${h}\\I0", true);
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                Collected a, b;
                ApplyRegexToHtml(page, "<a href=\"([^\"]+)\"", "\\U1", a.count, a.text, false);
                ApplyRegexToHtml(page, "caf\u00e9|(?<h>/\\w)", "${h}\\I0", b.count, b.text, true);
                failures[std::size_t(t)] += !(a == plain) + !(b == unique);
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(plain.count, 400);
    EXPECT_EQ(unique, (Collected { 4, "/a/a||/x/x||/Y/y||Caf\u00e9||" }));
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(MatchCollector, ValuesComeBackExactlyAlsoWhereTheTextIsAmbiguous)
{
    // The values are the collector's own, also where the text split at "||" would not give them back.
    struct ValuesCase {
        const char* name;
        QString page, pattern, replacement;
        bool unique;
        QStringList values;
    };
    const ValuesCase cases[] = {
        { "plain values", "a1 b2", "[a-z]\\d", "", false, { "a1", "b2" } },
        { "one plain value", "a1", "[a-z]\\d", "", false, { "a1" } },
        { "a value holding the separator", "x||y z", "\\S+", "", false, { "x||y", "z" } },
        { "the only value holding the separator", "x||y", "\\S+", "", false, { "x||y" } },
        { "a value ending in a bar", "a| b", "\\S+", "", false, { "a|", "b" } },
        { "one empty value", "a", "a(b?)", "$1", false, { "" } },
        { "two empty values", "a a", "a(b?)", "$1", false, { "", "" } },
        { "CR and LF inside values", "a\r\nb", "a\\rb", "x\ny\r", false, { "x\ny\r" } },
        { "non-BMP characters", "\U0001F600 \u00e9\U00010348", "\\S+", "", false,
            { "\U0001F600", "\u00e9\U00010348" } },
        { "unique with the separator", "b|| a B||", "\\S+", "", true, { "a", "b||" } },
        { "unique down to one empty value", "a a", "a(b?)", "$1", true, { "" } },
        { "nothing found", "abc", "z+", "", false, {} },
        { "bad pattern", "a||b", "(", "", false, {} },
    };
    for (const ValuesCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray utf8 = c.page.toUtf8();
        const RowResult r = collectMatches(
            std::string_view(utf8.constData(), std::size_t(utf8.size())), c.pattern, c.replacement, c.unique);
        EXPECT_EQ(r.count, c.values.size());
        EXPECT_EQ(r.values, c.values);
        EXPECT_EQ(r.outcome.kind, OutcomeKind::Fetched);
        // The text stays what the text entry point gives.
        Collected plain;
        ApplyRegexToHtml(c.page, c.pattern, c.replacement, plain.count, plain.text, c.unique);
        EXPECT_EQ(plain, shown(r));
    }
}

TEST(MatchCollector, CompileErrorInWords)
{
    const struct {
        QString pattern;
        QString error; // empty: compiles
    } cases[] = {
        { "<b>(.*?)</b>", "" },
        { "(", "missing closing parenthesis at offset 1" },
        { "a{2,1}", "numbers out of order in {} quantifier at offset 5" },
        // The offset counts characters, not the bytes of "é€".
        { "é€[", "missing terminating ] for character class at offset 3" },
        { "a\\C", "using \\C is disabled by the application at offset 3" },
        { "", "the pattern is empty" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern.toStdString());
        EXPECT_EQ(patternCompileError(c.pattern), c.error);
        // A pattern reported here gives the collector nothing on a page it would otherwise match.
        if (!c.error.isEmpty()) {
            EXPECT_EQ(collect("( a{2,1} é€[", c.pattern), (Collected { 0, "" }));
        }
    }
}

namespace
{

struct Stopped {
    Collected collected;
    QString outcome;
    OutcomeKind kind = OutcomeKind::Fetched;
};

Stopped collectWithin(const std::string& page, const QString& pattern, const QString& replacement, bool unique,
    const CollectorLimits& limits)
{
    const RowResult r = collectMatches(page, pattern, replacement, unique, limits);
    return { shown(r), r.outcome.text, r.outcome.kind };
}

} // namespace

TEST(MatchCollector, PatternsThatNeverEndStopAtTheTimeBoundKeepingEarlierMatches)
{
    // Without a bound each backtracks or rescans the run of a's for minutes: the "c" at the end makes
    // the engine try, where a page without one would be refused by the engine (and by us) at once.
    const std::string page = "c c " + std::string(1'000'000, 'a') + "b c";
    CollectorLimits limits;
    limits.cpuTime = std::chrono::milliseconds(200);
    const struct {
        const char* pattern;
        std::string page;
        QString kept;
    } cases[] = {
        { "(a*)\\1\\1\\1c", page, "c||c||" }, // back-references
        { "(?>a*)*c", page, "c||c||" }, // every start rescans the run
        { "(*NO_JIT)(?>a*)*c", page, "c||c||" }, // the interpreter
        { "(?>a*)*c|q\\d", page, "c||c||" }, // no code unit that every match holds
        { "[ac]?(?>a*)*c", page, "c||c||" }, // starts at every a
        // Led by literal text, which is found at every other character.
        { "ab(?>[ab]*)*c", "abc abc " + QByteArray("ab").repeated(500'000).toStdString() + " c", "abc||abc||" },
        // Led by a class run, tried at each "@": every try scans the rest of the page.
        { "[a-z]+@(?>[a-z@]*)*c", "x@c x@c " + QByteArray("a@").repeated(500'000).toStdString() + " c",
            "x@c||x@c||" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        const Stopped s = collectWithin(c.page, c.pattern, "", false, limits);
        EXPECT_EQ(s.outcome, "pattern stopped after 0.2 s");
        EXPECT_EQ(s.kind, OutcomeKind::MatchingStopped);
        EXPECT_EQ(s.collected, (Collected { 2, c.kept }));
    }
    // The rewriting search has the same bound. The case-insensitive search takes the whole run at
    // once; inside it, the case-sensitive one finds no "Q" and rescans the run from every a.
    const std::string value = "c c q" + std::string(200'000, 'a') + "z c";
    const Stopped rewriting = collectWithin(value, "Q[a]*Z|(?>a*)*c", "[$0]", false, limits);
    EXPECT_EQ(rewriting.outcome, "pattern stopped after 0.2 s");
    EXPECT_EQ(rewriting.kind, OutcomeKind::MatchingStopped);
    EXPECT_EQ(rewriting.collected, (Collected { 2, "[c]||[c]||" }));
}

TEST(MatchCollector, PatternsOfTheReportEndOnTheirPage)
{
    // 1 MB of a followed by b: no "c" after the run, which ends each search at once.
    const std::string page = "c c " + std::string(1'000'000, 'a') + "b";
    for (const char* p : { "(a*)\\1\\1\\1c", "(?>a*)*c" }) {
        SCOPED_TRACE(p);
        const Stopped s = collectWithin(page, p, "", false, CollectorLimits());
        EXPECT_EQ(s.collected, (Collected { 2, "c||c||" }));
        EXPECT_TRUE(s.outcome.isEmpty()) << s.outcome.toStdString();
    }
}

TEST(MatchCollector, NormalRowsHaveNoOutcome)
{
    const Stopped s = collectWithin("id=42 id=43", "\\d+", "<$0>", true, CollectorLimits());
    EXPECT_EQ(s.collected, (Collected { 2, "<42>||<43>||" }));
    EXPECT_TRUE(s.outcome.isEmpty());
    EXPECT_EQ(s.kind, OutcomeKind::Fetched);
    // A bad pattern stays silent, as before.
    const Stopped bad = collectWithin("abc", "(", "", false, CollectorLimits());
    EXPECT_TRUE(bad.outcome.isEmpty());
    EXPECT_EQ(bad.kind, OutcomeKind::Fetched);
}

TEST(MatchCollector, MatchesStopAtTheCapKeepingWhatFits)
{
    CollectorLimits limits;
    limits.matchesBytes = 1024 * 1024;
    const std::string page(1'000'000, 'x');
    std::string numbers;
    for (int i = 0; i < 200'000; ++i)
        numbers += std::to_string(i) + ' ';
    const struct {
        const char* name;
        const std::string& page;
        QString pattern, replacement;
        bool unique;
        int count; // -1: some
    } cases[] = {
        // 1 MB times 10,000: each value is 10,000 bytes and 2 more for the separator.
        { "template blow-up", page, ".", QStringLiteral("$&").repeated(10'000), false,
            int(limits.matchesBytes / 10'002) },
        // The first value alone would be 100 GB: refused before it grows.
        { "one value past the cap", page, ".+", QStringLiteral("$_").repeated(100'000), false, 0 },
        { "plain values", page, "x", "", false, int(limits.matchesBytes / 3) },
        { "distinct values, unique", numbers, "\\d+", "", true, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Stopped s = collectWithin(c.page, c.pattern, c.replacement, c.unique, limits);
        if (c.count >= 0) {
            EXPECT_EQ(s.collected.count, c.count);
        }
        EXPECT_EQ(s.outcome, "matches stopped at 1 MiB");
        EXPECT_EQ(s.kind, OutcomeKind::MatchesCapped);
        EXPECT_LE(std::size_t(s.collected.text.toUtf8().size()), limits.matchesBytes);
    }
    // Many equal values in unique mode: duplicates are dropped as they pile up, so the cap is never
    // reached (the values are "xxxxxxx" but for the last "x").
    const Stopped equal = collectWithin(page, "x{1,7}", "", true, limits);
    EXPECT_EQ(equal.collected, (Collected { 2, "x||xxxxxxx||" }));
    EXPECT_TRUE(equal.outcome.isEmpty()) << equal.outcome.toStdString();
}

// A stop request ends matching however long the pattern would run, and the row keeps nothing of it.
TEST(MatchCollector, AStopEndsMatchingAndDropsTheValues)
{
    // "c" matches twice before the run of a's, where every start rescans the run for minutes.
    const std::string page = "c c " + std::string(1'000'000, 'a') + "b c";
    CollectorLimits limits;
    limits.cpuTime = std::chrono::seconds(120); // far past the stop: a missed stop shows as this bound
    for (const char* pattern : { "(?>a*)*c", "(*NO_JIT)(?>a*)*c", "(a*)\\1\\1\\1c" }) {
        SCOPED_TRACE(pattern);
        std::stop_source stop;
        limits.stop = stop.get_token();
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            stop.request_stop();
        });
        const auto start = std::chrono::steady_clock::now();
        const RowResult r = collectMatches(page, QString::fromUtf8(pattern), "", false, limits);
        const auto took
            = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        stopper.join();
        EXPECT_EQ(r.outcome.kind, OutcomeKind::Stopped)
            << r.outcome.text.toStdString() << ", " << took.count() << " ms";
        EXPECT_EQ(r.outcome.text, "stopped");
        EXPECT_TRUE(r.failed());
        EXPECT_EQ(r.count, 0);
        EXPECT_EQ(r.values, QStringList());
    }
    // Requested before: the same at once, the rewriting search included.
    std::stop_source stopped;
    stopped.request_stop();
    limits.stop = stopped.get_token();
    const std::string value = "c c q" + std::string(200'000, 'a') + "z c";
    const RowResult rewriting = collectMatches(value, "Q[a]*Z|(?>a*)*c", "[$0]", false, limits);
    EXPECT_EQ(rewriting.outcome.kind, OutcomeKind::Stopped) << rewriting.outcome.text.toStdString();
    EXPECT_EQ(rewriting.values, QStringList());
    // A row that matched to its end keeps its values, a stop requested or not.
    const RowResult quick = collectMatches("id=42", "\\d+", "", false, limits);
    EXPECT_EQ(quick.values, QStringList { "42" });
    EXPECT_EQ(quick.outcome.kind, OutcomeKind::Fetched);
}

// What collecting throws becomes the row's outcome; nothing but a bad pattern gives a silent 0.
TEST(MatchCollector, WhatCollectingThrowsIsNamedInTheRow)
{
    RowResult found;
    found.phase = RowPhase::Done;
    found.count = 1;
    found.values = { "v" };
    const struct {
        const char* name;
        std::function<RowResult()> collect;
        OutcomeKind kind;
        QString text;
        int count;
    } cases[] = {
        { "no error", [&] { return found; }, OutcomeKind::Fetched, "", 1 },
        { "a bad pattern", []() -> RowResult { throw PatternError("missing )"); }, OutcomeKind::Fetched, "", 0 },
        { "out of memory", []() -> RowResult { throw std::bad_alloc(); }, OutcomeKind::MatchesLost,
            "out of memory while collecting matches", 0 },
        { "another error", []() -> RowResult { throw std::runtime_error("engine state lost"); },
            OutcomeKind::CollectorFailed, "collector failed: engine state lost", 0 },
        { "not even an exception", []() -> RowResult { throw 42; }, OutcomeKind::CollectorFailed,
            "collector failed: unknown error", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RowResult r = collectGuarded(c.collect);
        EXPECT_EQ(r.phase, RowPhase::Done);
        EXPECT_EQ(r.outcome.kind, c.kind);
        EXPECT_EQ(r.outcome.text, c.text);
        EXPECT_EQ(r.count, c.count);
        EXPECT_EQ(r.values.size(), c.count);
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) // they reserve far more address space
namespace
{

// In a child process: the template blow-up under what is mapped now and 256 MiB more.
[[noreturn]] void blowUpWithLittleMemory()
{
    const std::string page(1'000'000, 'x');
    const QString tenThousand = QStringLiteral("$&").repeated(10'000);
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    const rlim_t bytes = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
    const rlimit limit { bytes, bytes };
    setrlimit(RLIMIT_AS, &limit);
    CollectorLimits noCap;
    noCap.matchesBytes = SIZE_MAX;
    const Stopped s = collectWithin(page, ".", tenThousand, false, noCap);
    std::fprintf(stderr, "count %d, outcome: %s\n", s.collected.count, qPrintable(s.outcome));
    std::_Exit(s.collected.count == 0 && s.collected.text.isEmpty() && s.kind == OutcomeKind::MatchesLost ? 0 : 1);
}

} // namespace

TEST(MatchCollectorDeathTest, RunningOutOfMemoryIsNeverSilent)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(blowUpWithLittleMemory(), ::testing::ExitedWithCode(0),
        "count 0, outcome: out of memory while collecting matches");
}
#endif
