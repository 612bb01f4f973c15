// The command line's report and messages, read from the rows' results.
#include "cli/CommandLineRun.h"
#include "collector/MatchCollector.h"
#include "results/ResultsExport.h"
#include "results/StringGridUtil.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace
{

RowResult done(OutcomeKind kind, const QString& text, const QStringList& values = {})
{
    RowResult r;
    r.phase = RowPhase::Done;
    r.count = int(values.size());
    r.values = values;
    r.outcome.kind = kind;
    r.outcome.text = text;
    return r;
}

} // namespace

// Every row's words come from its result: the count (or nothing, or "Fetching page..."), the
// outcome's text; the lost-matches message goes by the kind, whatever the text says.
TEST(CliReport, RowsAreReportedFromTheirResults)
{
    ResultsModel grid;
    grid.setRowCount(7);
    grid.setRowNumbers({ 2, 4, 6, 8, 10, 12, 14 });
    for (int r = 0; r < 7; ++r)
        grid.setCell(r, ColumnUrl, QStringLiteral("http://h/%1").arg(r));
    RowResult fetched = done(OutcomeKind::Fetched, {}, { "a\tb", "c" });
    fetched.outcome.attempts = 1;
    fetched.outcome.httpStatus = 200;
    fetched.outcome.finalUrl = QStringLiteral("http://h/moved\there");
    fetched.outcome.charset = QStringLiteral("shift_jis");
    grid.setResult(1, fetched);
    RowResult missing = done(OutcomeKind::HttpStatus, QStringLiteral("HTTP 404"));
    missing.outcome.attempts = 1;
    missing.outcome.httpStatus = 404;
    missing.outcome.finalUrl = QStringLiteral("http://h/2");
    grid.setResult(2, missing);
    grid.setResult(3, done(OutcomeKind::MatchesLost, lostMatchesOutcome()));
    // A text that merely mentions running out of memory is not a loss of matches.
    grid.setResult(
        4, done(OutcomeKind::FetchFailed, QStringLiteral("proxy: out of memory while collecting matches")));
    grid.setResult(5, done(OutcomeKind::Stopped, QStringLiteral("stopped")));
    grid.setRunningQuietly(6);

    EXPECT_EQ(runReportTsv(grid),
        QByteArray("row\turl\tresult\toutcome\tattempts\tstatus\tfinal_url\tcharset\n"
                   "2\thttp://h/0\t\t\t0\t\t\t\n"
                   "4\thttp://h/1\t2\t\t1\t200\thttp://h/moved\\there\tshift_jis\n"
                   "6\thttp://h/2\t0\tHTTP 404\t1\t404\thttp://h/2\t\n"
                   "8\thttp://h/3\t0\tout of memory while collecting matches\t0\t\t\t\n"
                   "10\thttp://h/4\t0\tproxy: out of memory while collecting matches\t0\t\t\t\n"
                   "12\thttp://h/5\t0\tstopped\t0\t\t\t\n"
                   "14\thttp://h/6\tFetching page...\t\t0\t\t\t\n"));
    EXPECT_EQ(lostMatchesLines(grid),
        QStringList { "row 8: out of memory while collecting matches; its matches are not in the export" });

    // The JSON Lines outcome: the text of a done row, "not run" for any other.
    const QList<QByteArray> lines = exportJsonLines(grid).split('\n');
    ASSERT_EQ(lines.size(), 8);
    EXPECT_TRUE(lines[0].endsWith("\"outcome\":\"not run\",\"row\":2,\"status\":null,\"url\":\"http://h/0\"}"))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith("{\"attempts\":1,\"charset\":\"shift_jis\",\"count\":2,"
                                    "\"final_url\":\"http://h/moved\\there\","))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].contains("\"status\":200,")) << lines[1].toStdString();
    EXPECT_TRUE(lines[5].contains("\"outcome\":\"stopped\"")) << lines[5].toStdString();
    EXPECT_TRUE(lines[6].contains("\"outcome\":\"not run\"")) << lines[6].toStdString();
}
