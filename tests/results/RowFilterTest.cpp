// Which rows a filter shows, the rows run again, the filtered view as rows change under it, and
// the details of a row.
#include "results/RowFilter.h"
#include "results/ResultsFilterModel.h"
#include "results/RowDetails.h"
#include "results/StringGridUtil.h"
#include "support/QtPrinters.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>

#include <gtest/gtest.h>

namespace
{

RowResult done(int count, OutcomeKind kind = OutcomeKind::Fetched, const QString& text = QString())
{
    RowResult r;
    r.phase = RowPhase::Done;
    r.count = count;
    for (int i = 0; i < count; ++i)
        r.values = MatchValues(r.values.toList() << QStringLiteral("v%1").arg(i));
    r.outcome.kind = kind;
    r.outcome.text = text;
    return r;
}

// Rows of these results, URL "https://host<r>.example/page".
void fill(ResultsModel& m, const std::vector<RowResult>& results)
{
    m.setRowCount(int(results.size()));
    for (int r = 0; r < int(results.size()); ++r) {
        m.setCell(r, ColumnUrl, QStringLiteral("https://host%1.example/page").arg(r));
        m.setResult(r, results[size_t(r)]);
    }
}

RowResult running()
{
    RowResult r;
    r.phase = RowPhase::Running;
    return r;
}

std::vector<int> shownRows(const ResultsFilterModel& f)
{
    std::vector<int> rows;
    for (int r = 0; r < f.rowCount(); ++r)
        rows.push_back(f.sourceRow(r));
    return rows;
}

} // namespace

TEST(RowFilter, ModesAndUrlPartPickTheirRows)
{
    // 0 not run, 1 running, 2 fetched with 2, 3 fetched with none, 4 failed, 5 stopped, 6 capped with 3.
    ResultsModel m;
    fill(m,
        { RowResult(), running(), done(2), done(0), done(0, OutcomeKind::HttpStatus, "HTTP 404"),
            done(0, OutcomeKind::Stopped, "stopped"), done(3, OutcomeKind::MatchesCapped, "capped") });
    m.setCell(3, ColumnUrl, QStringLiteral("https://Special.example/x"));
    const struct {
        RowFilterMode mode;
        QString part;
        std::vector<int> rows;
    } cases[] = {
        { RowFilterMode::All, "", { 0, 1, 2, 3, 4, 5, 6 } },
        { RowFilterMode::Failed, "", { 4, 5, 6 } },
        { RowFilterMode::WithMatches, "", { 2, 6 } },
        { RowFilterMode::WithoutMatches, "", { 0, 1, 3, 4, 5 } },
        // Case-insensitive, anywhere in the URL.
        { RowFilterMode::All, "SPECIAL", { 3 } },
        { RowFilterMode::All, "host1", { 1 } },
        { RowFilterMode::WithoutMatches, ".example/", { 0, 1, 3, 4, 5 } },
        { RowFilterMode::Failed, "host4", { 4 } },
        { RowFilterMode::WithMatches, "nowhere", {} },
    };
    for (const auto& c : cases) {
        const RowFilter f { c.mode, c.part };
        EXPECT_EQ(f.acceptedRows(m), c.rows) << int(c.mode) << " " << c.part.toStdString();
        EXPECT_EQ(f.isOn(), c.mode != RowFilterMode::All || !c.part.isEmpty());
    }
    // Past ASCII, in the URL or in the part, Qt's case folding decides.
    ResultsModel wide;
    wide.setRowCount(1);
    wide.setCell(0, ColumnUrl, QStringLiteral("https://\u00dcBER.example/Stra\u00dfe?q=OK"));
    for (const auto& [part, found] :
        { std::pair("\u00fcber", true), std::pair("STRA\u00dfE", true), std::pair("ber.EX", true),
            std::pair("q=ok", true), std::pair("q=okay", false), std::pair("xyz", false) })
        EXPECT_EQ(RowFilter(RowFilterMode::All, QString::fromUtf8(part)).accepts(wide, 0), found) << part;

    EXPECT_EQ(failedRows(m), (std::vector<int> { 4, 5, 6 }));
    EXPECT_TRUE(hasFailedRows(m));
    m.setResult(4, done(1));
    m.setResult(5, RowResult());
    m.setResult(6, running());
    EXPECT_EQ(failedRows(m), std::vector<int>());
    EXPECT_FALSE(hasFailedRows(m));
}

TEST(ResultsFilterModel, FollowsRowsAsARunChangesThemAndKeepsTheOthersInPlace)
{
    ResultsModel m;
    fill(m,
        { done(1), done(0, OutcomeKind::Timeout, "timed out"), done(2), done(0, OutcomeKind::Refused, "refused"),
            done(0), done(0, OutcomeKind::Tls, "tls") });
    ResultsFilterModel f(m);
    QAbstractItemModelTester tester(&f, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(f.rowCount(), 6);
    EXPECT_EQ(f.index(2, ColumnMatchesNumber).data().toString(), "2");

    f.setFilter({ RowFilterMode::Failed, QString() });
    EXPECT_EQ(shownRows(f), (std::vector<int> { 1, 3, 5 }));
    EXPECT_EQ(f.shownRow(3), 1);
    EXPECT_EQ(f.shownRow(2), -1);
    EXPECT_EQ(f.index(1, ColumnUrl).data().toString(), "https://host3.example/page");
    const QPersistentModelIndex kept = f.index(2, ColumnUrl); // row 5

    // A run starts on rows 1 and 3 and finishes row 3 fetched: 1 and 3 leave, 5 stays where its index points.
    m.setResultQuietly(1, running());
    m.setResultQuietly(3, done(4));
    m.notifyCellsChanged(1, 3, ColumnMatchesNumber, ColumnMatches);
    EXPECT_EQ(shownRows(f), (std::vector<int> { 5 }));
    EXPECT_TRUE(kept.isValid());
    EXPECT_EQ(kept.row(), 0);
    // Rows failing come in at their place, among the rows shown.
    m.setResultQuietly(0, done(0, OutcomeKind::HttpStatus, "HTTP 500"));
    m.setResultQuietly(4, done(0, OutcomeKind::HttpStatus, "HTTP 500"));
    m.setResultQuietly(1, done(0, OutcomeKind::Timeout, "timed out"));
    m.notifyCellsChanged(0, 4, ColumnMatchesNumber, ColumnMatches);
    EXPECT_EQ(shownRows(f), (std::vector<int> { 0, 1, 4, 5 }));
    EXPECT_EQ(kept.row(), 3);

    // An edit the filter does not look at changes nothing; one it does moves the row.
    f.setFilter({ RowFilterMode::All, QStringLiteral("host") });
    m.setCell(2, ColumnUrl, QStringLiteral("https://elsewhere.example/"));
    EXPECT_EQ(shownRows(f), (std::vector<int> { 0, 1, 3, 4, 5 }));
    m.setCell(2, ColumnUrl, QStringLiteral("https://host.example/"));
    EXPECT_EQ(shownRows(f), (std::vector<int> { 0, 1, 2, 3, 4, 5 }));

    // Clearing every row's results (a whole run starting) changes many rows at once: still exact.
    f.setFilter({ RowFilterMode::WithMatches, QString() });
    EXPECT_EQ(shownRows(f), (std::vector<int> { 2, 3 }));
    m.clearColumn(ColumnMatchesNumber);
    EXPECT_EQ(f.rowCount(), 0);

    // A new list of rows, with a filter on and off.
    // Typing on narrows the rows shown; taking letters back looks at every row again.
    f.setFilter({ RowFilterMode::All, QStringLiteral("host") });
    std::vector<RowResult> many(25, done(1));
    fill(m, many);
    EXPECT_EQ(f.rowCount(), 25);
    f.setFilter({ RowFilterMode::All, QStringLiteral("HOST1") });
    EXPECT_EQ(shownRows(f), (std::vector<int> { 1, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 }));
    f.setFilter({ RowFilterMode::All, QStringLiteral("host12") });
    EXPECT_EQ(shownRows(f), (std::vector<int> { 12 }));
    f.setFilter({ RowFilterMode::All, QStringLiteral("host2") });
    EXPECT_EQ(shownRows(f), (std::vector<int> { 2, 20, 21, 22, 23, 24 }));
    f.setFilter({});
    EXPECT_EQ(f.rowCount(), 25);
    m.setRowCount(3);
    EXPECT_EQ(f.rowCount(), 3);
    EXPECT_EQ(f.sourceRow(2), 2);
}

TEST(ResultsFilterModel, ManyScatteredChangesAtOnceStayExact)
{
    // Every other row flips: past the number of separate patches, the view is rebuilt.
    ResultsModel m;
    std::vector<RowResult> results(400, done(0));
    fill(m, results);
    ResultsFilterModel f(m);
    QAbstractItemModelTester tester(&f, QAbstractItemModelTester::FailureReportingMode::Fatal);
    f.setFilter({ RowFilterMode::WithMatches, QString() });
    std::vector<int> expected;
    for (int r = 0; r < 400; r += 2) {
        m.setResultQuietly(r, done(1));
        expected.push_back(r);
    }
    m.notifyCellsChanged(0, 399, ColumnMatchesNumber, ColumnMatches);
    EXPECT_EQ(shownRows(f), expected);
}

TEST(RowDetails, ShowsMatchesExactlyAndTheFactsInWords)
{
    RowResult fetched;
    fetched.phase = RowPhase::Done;
    fetched.count = 3;
    // A value holding "||" and a line break keeps both.
    fetched.values = QStringList { "a@x.org", "left||right", "two\nlines" };
    fetched.outcome.attempts = 1;
    fetched.outcome.httpStatus = 200;
    fetched.outcome.finalUrl = "https://x.example/final";
    fetched.outcome.charset = "utf-8";
    fetched.outcome.charsetSource = "header";
    fetched.outcome.bytes = 12345;
    fetched.outcome.elapsedMs = 1530;
    RowDetails d = RowDetails::of(fetched);
    EXPECT_EQ(d.matches, "a@x.org\nleft||right\ntwo\nlines");
    EXPECT_EQ(d.count, "3");
    EXPECT_EQ(d.outcome, "Page fetched");
    EXPECT_EQ(d.attempts, "1");
    EXPECT_EQ(d.httpStatus, "200");
    EXPECT_EQ(d.finalUrl, "https://x.example/final");
    EXPECT_EQ(d.charset, "utf-8 (from the HTTP header)");
    EXPECT_EQ(d.bytes, "12,345 bytes");
    EXPECT_EQ(d.time, "1.53 s");

    RowResult failed;
    failed.phase = RowPhase::Done;
    failed.outcome.kind = OutcomeKind::Refused;
    failed.outcome.text = "connection refused";
    failed.outcome.attempts = 0;
    failed.outcome.elapsedMs = 12;
    d = RowDetails::of(failed);
    EXPECT_EQ(d.outcome, "connection refused");
    EXPECT_EQ(d.count, "0");
    EXPECT_EQ(d.matches, "");
    EXPECT_EQ(d.attempts, "none (no request made)");
    EXPECT_EQ(d.httpStatus, "none");
    EXPECT_EQ(d.charset, "");
    EXPECT_EQ(d.time, "12 ms");

    // Before and during a run there are no facts yet.
    RowDetails none;
    none.outcome = "Not run";
    EXPECT_EQ(RowDetails::of(RowResult()), none);
    none.outcome = "Fetching page...";
    EXPECT_EQ(RowDetails::of(running()), none);
}
