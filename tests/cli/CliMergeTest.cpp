// `glimmerpick-cli merge` as a user runs it: shard reports merged into the whole run's report, the
// output written whole or not at all, and every refusal named with exit status 2.
#include "CliProcess.h"
#include "cli/CommandLineRun.h"
#include "results/ResultsExport.h"
#include "results/StringGridUtil.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>

#include <gtest/gtest.h>

namespace
{

// A list of 9 rows with URLs and outcomes holding tabs, line breaks and backslashes, as the shard
// of it that shard K of N (or the whole list, for 1 of 1) leaves.
void fillRows(ResultsModel& grid, int index, int count)
{
    std::vector<int> numbers;
    for (int n = index; n <= 9; n += count)
        numbers.push_back(n);
    grid.setRowCount(int(numbers.size()));
    for (int r = 0; r < grid.rowCount(); ++r) {
        const int n = numbers[size_t(r)];
        grid.setCell(r, ColumnUrl, QStringLiteral("http://h/%1\t\\x").arg(n));
        RowResult result;
        result.phase = RowPhase::Done;
        result.values = QStringList(n % 3, QStringLiteral("v\r\n%1").arg(n));
        result.count = n % 3;
        result.outcome.attempts = 1;
        result.outcome.httpStatus = n % 4 ? 200 : 503;
        result.outcome.text = n % 4 ? QString() : QStringLiteral("HTTP 503\nretried");
        grid.setResult(r, result);
    }
    grid.setRowNumbers(std::move(numbers));
}

} // namespace

TEST(CliMerge, ShardReportsMergeIntoTheWholeRunsReport)
{
    TempDir dir;
    ResultsModel whole;
    fillRows(whole, 1, 1);
    QStringList parts;
    for (int k = 3; k >= 1; --k) {
        ResultsModel shard;
        fillRows(shard, k, 3);
        parts.append(dir.write(QStringLiteral("part-%1.tsv").arg(k), runReportTsv(shard)));
    }
    // To standard output, and to a file.
    const CliResult out = runCli(QStringList { "merge" } + parts);
    ASSERT_EQ(out.exitCode, 0) << out.err.toStdString();
    EXPECT_EQ(out.out, runReportTsv(whole));
    EXPECT_TRUE(out.err.isEmpty()) << out.err.toStdString();
    const CliResult file = runCli(QStringList { "merge", "-o", dir.path("all.tsv") } + parts);
    ASSERT_EQ(file.exitCode, 0) << file.err.toStdString();
    EXPECT_EQ(dir.read("all.tsv"), runReportTsv(whole));
    EXPECT_TRUE(file.out.isEmpty());
}

TEST(CliMerge, RefusalsNameTheFileAndLeaveTheOutputAsItWas)
{
    TempDir dir;
    const QByteArray header = "row,url,match\r\n";
    const QString a = dir.write("a.csv", header + "1,http://a/,x\r\n3,http://c/,\"y,\r\n\"\r\n");
    const QString b = dir.write("b.csv", header + "2,http://b/,z\r\n");
    const QString overlap = dir.write("overlap.csv", header + "2,http://b/,z\r\n");
    const QString text = dir.write("part.txt", "x\r\nz\r\n");
    const QString previous = dir.write("out.csv", "previous\n");
    struct Case {
        const char* name;
        QStringList args;
        int exitCode;
        const char* message; // in standard error
    };
    const Case cases[] = {
        { "overlapping parts", { "-o", previous, a, b, overlap }, 2, "overlap.csv: row 2 is also in" },
        { "a txt part", { "-o", previous, text }, 2, "part.txt: not a CSV, JSON Lines or report output" },
        { "a missing part", { "-o", previous, a, dir.path("gone.csv") }, 2, "gone.csv: cannot read" },
        { "no parts", { "-o", previous }, 2, "no PART given" },
        { "an unknown option", { "--format", "csv", a }, 2, "Unknown option" },
        { "an output in a missing folder", { "-o", dir.path("no/such/out.csv"), a }, 2, "no/such/out.csv" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult r = runCli(QStringList { "merge" } + c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_EQ(dir.read("out.csv"), QByteArray("previous\n"));
    }
    // Nothing left behind by the failed writes, and a good merge replaces the file.
    EXPECT_EQ(QDir(dir.dir().path()).entryList(QDir::Files).size(), 5);
    const CliResult good = runCli({ "merge", "-o", previous, b, a });
    ASSERT_EQ(good.exitCode, 0) << good.err.toStdString();
    EXPECT_EQ(dir.read("out.csv"), header + "1,http://a/,x\r\n2,http://b/,z\r\n3,http://c/,\"y,\r\n\"\r\n");
    // A device is written in place, never replaced.
    EXPECT_EQ(runCli({ "merge", "-o", "/dev/null", a }).exitCode, 0);
}
