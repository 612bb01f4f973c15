// glimmerpick-cli reads its URL file and writes its results as the run goes: what it writes must be
// what a run over the same rows held in the row store gives.
#include "CliProcess.h"
#include "app/Workspace.h"
#include "cli/CommandLineRun.h"
#include "engine/RunController.h"
#include "engine/RunSettings.h"
#include "results/ResultsExport.h"
#include "results/RowShard.h"
#include "results/RunJournal.h"
#include "results/StringGridUtil.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>

namespace
{

const QString Resources = QStringLiteral(GLIMMERPICK_BIN_DIR "/resources");
// Used both by the URL file and by the held run, so the two runs search each page with the same
// expression.
const char* const Pattern = "[a-z0-9.]+@[a-z0-9.]+\\.org";

// Page n: n % 3 addresses (one of them twice when n % 5 == 0), a canonical link; every 50th is
// missing. /slow answers after a while.
class CliStreamTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.get(R"(/p/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            ++requests;
            const int n = std::stoi(req.matches[1]);
            // Pages 49, 99, 149, 199, 249 and 299 answer 404, so each 300-row case has six failed
            // rows.
            if (n % 50 == 49) {
                res.status = 404;
                return;
            }
            std::string body = "<html><head><link rel=\"canonical\" href=\"http://c.example/" + std::to_string(n)
                + "\"></head><body>";
            // Counts down from n % 3, so page 5 gets User2 and then User1, plus the extra
            // paragraph because 5 % 5 == 0.
            for (int i = n % 3; i > 0; --i)
                body += "<p>User" + std::to_string(i) + ".p" + std::to_string(n) + "@mail.org</p>";
            if (n % 5 == 0)
                body += "<p>user1.p" + std::to_string(n) + "@mail.org, x@y.org</p>";
            res.set_content(body + "</body></html>", "text/html");
        });
        // Sleeps 1.5 s, so when it is row 0 the later rows finish first and the streamed output
        // must still equal the held run's.
        server.get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            ++requests;
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            res.set_content("<p>slow@mail.org</p>", "text/html");
        });
        server.start();
    }

    // rows lines over the pages; some carry a template of their own, the last none unless pattern.
    QString urlFile(int rows, bool slowFirst)
    {
        const QByteArray base = QByteArray::fromStdString(server.baseUrl());
        QByteArray lines;
        for (int n = 0; n < rows; ++n) {
            // Row 0 becomes /slow only when asked; rows with n % 7 == 3 add their own template,
            // and line ends alternate between CR LF on even rows and LF on odd ones.
            lines += base + (n == 0 && slowFirst ? QByteArray("/slow") : "/p/" + QByteArray::number(n)) + "||"
                + Pattern;
            if (n % 7 == 3)
                lines += "||<$&>";
            lines += n % 2 ? "\n" : "\r\n";
        }
        return dir.write(QStringLiteral("urls.txt"), lines);
    }

    TempDir dir;
    TestHttpServer server;
    // Atomic because the handlers bump it on server threads while the test body reads it.
    std::atomic<int> requests { 0 };
};

struct Outputs {
    QByteArray exported;
    QByteArray report;
    // Journal lines by row number, their timing left out.
    std::map<int, QByteArray> journal;
};

QByteArray timeless(int rowNumber, const QString& url, RowResult result)
{
    // The result is taken by value, so zeroing the elapsed time leaves the caller's copy alone;
    // timings differ between two runs, and lines compare only once that field is cleared.
    result.outcome.elapsedMs = 0;
    return RunJournal::rowLine(rowNumber, url, result);
}

// The same run held in the row store, as the window runs it.
Outputs heldRun(const QString& urls, const RowShard& shard, const std::optional<QString>& regex, bool unique,
    ExportFormat format)
{
    Workspace workspace(Resources, 0);
    // Whether a library entry is to be applied is told to startUp before the URL file is loaded.
    workspace.startUp(regex.has_value());
    workspace.loadUrlFile(urls, shard);
    if (regex)
        workspace.applyEntry(workspace.library().entry(*workspace.library().findByDescription(*regex)));
    RunSettings& settings = workspace.settings();
    // These must agree with what the command-line run uses, since its export, report and journal
    // are compared byte for byte with this run's; only the thread count also appears on the
    // command line, as -t 4.
    settings.ThreadCount = 4;
    settings.TimeoutThreads = 10;
    settings.RemoveDuplicated = unique;
    settings.MaxPageBytes = std::uint64_t(128) * 1024 * 1024;
    settings.Retries = 2;
    settings.PerHost = 8;
    QEventLoop loop;
    // The loop runs until the controller signals finished, so the grid is read only after every
    // row is done.
    QObject::connect(&workspace.run(), &RunController::finished, &loop, [&] { loop.quit(); });
    EXPECT_TRUE(workspace.run().ButtonStartClick());
    loop.exec();
    const ResultsModel& grid = workspace.rows();
    Outputs held { exportResults(grid, format), runReportTsv(grid), {} };
    // Built with the same rowLine the journal writes, keyed by row number, so the comparison does
    // not depend on the order rows finished in.
    for (int r = 0; r < grid.rowCount(); ++r)
        held.journal[grid.rowNumber(r)] = timeless(grid.rowNumber(r), grid.cell(r, ColumnUrl), grid.result(r));
    return held;
}

std::map<int, QByteArray> journalRows(const QByteArray& bytes)
{
    std::map<int, QByteArray> rows;
    const QList<QByteArray> lines = bytes.split('\n');
    // Starts at 1 to pass over the journal's first line; lines that do not parse, such as the
    // empty piece after the last LF, are skipped.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (const std::optional<JournalRow> row = RunJournal::parseRowLine(lines[i]))
            rows[row->rowNumber] = timeless(row->rowNumber, row->url, row->result);
    }
    return rows;
}

} // namespace

TEST_F(CliStreamTest, WritesWhatARunHeldInMemoryWrites)
{
    struct Case {
        const char* name;
        ExportFormat format;
        std::optional<RowShard> shard;
        bool unique;
        std::optional<QString> regex;
        bool slowFirst;
        bool toStdout;
    };
    const Case cases[] = {
        { "txt", ExportFormat::Text, std::nullopt, false, std::nullopt, false, false },
        { "csv", ExportFormat::Csv, std::nullopt, false, std::nullopt, false, false },
        { "jsonl", ExportFormat::JsonLines, std::nullopt, false, std::nullopt, false, false },
        { "shard 2/3 csv", ExportFormat::Csv, RowShard(2, 3), false, std::nullopt, false, false },
        { "shard 3/3 jsonl", ExportFormat::JsonLines, RowShard(3, 3), false, std::nullopt, false, false },
        { "-u", ExportFormat::Text, std::nullopt, true, std::nullopt, false, false },
        { "--regex", ExportFormat::JsonLines, std::nullopt, false, QStringLiteral("Canonical URL"), false, false },
        // The slow first row holds the rest back, to standard output as rows come.
        { "slow first row", ExportFormat::Csv, std::nullopt, false, std::nullopt, true, true },
    };
    // Indexed by int(c.format), so the order must follow ExportFormat's enumerators: Text, Csv,
    // JsonLines.
    const char* const formatNames[] = { "txt", "csv", "jsonl" };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rewritten for each case, since slowFirst changes row 0.
        const QString urls = urlFile(300, c.slowFirst);
        const RowShard shard = c.shard.value_or(RowShard());
        const QString output = dir.path(QStringLiteral("out"));
        const QString report = dir.path(QStringLiteral("report.tsv"));
        const QString journal = dir.path(QStringLiteral("journal.jsonl"));
        // A journal left by the previous case would make this run resume from it, as the
        // resumed-run test shows.
        QFile::remove(journal);
        QStringList args { "-q", "-t", "4", "--resources", Resources, "--format",
            QString::fromLatin1(formatNames[int(c.format)]), "--report", report, "--journal", journal };
        if (!c.toStdout)
            args += { "-o", output };
        if (c.shard)
            args += { "--shard", QStringLiteral("%1/%2").arg(shard.index()).arg(shard.count()) };
        if (c.unique)
            args += "-u";
        if (c.regex)
            args += { "-r", *c.regex };
        const CliResult r = runCli(args + QStringList { urls });
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // The held run fetches the same pages again afterwards; the request counter is not checked
        // here.
        const Outputs held = heldRun(urls, shard, c.regex, c.unique, c.format);
        EXPECT_EQ(c.toStdout ? r.out : dir.read(QStringLiteral("out")), held.exported);
        EXPECT_EQ(dir.read(QStringLiteral("report.tsv")), held.report);
        EXPECT_EQ(journalRows(dir.read(QStringLiteral("journal.jsonl"))), held.journal);
        // Guards against both sides being empty and so trivially equal.
        EXPECT_GT(held.exported.size(), 1000);
    }
}

// A resumed run takes the journal's rows in their places: the export is the whole run's.
TEST_F(CliStreamTest, AResumedRunWritesEveryRowInOrder)
{
    const QString urls = urlFile(200, false);
    const QString journal = dir.path(QStringLiteral("journal.jsonl"));
    const QStringList common { "-q", "-t", "3", "--resources", Resources, "--format", "jsonl", "--journal",
        journal };
    const CliResult first = runCli(common + QStringList { "-o", dir.path(QStringLiteral("first.jsonl")), urls });
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    // Every other row of the journal is dropped, as if the run had been killed meanwhile.
    const QList<QByteArray> lines = dir.read(QStringLiteral("journal.jsonl")).split('\n');
    QByteArray kept = lines[0] + '\n';
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (i % 2 && !lines[i].isEmpty())
            kept += lines[i] + '\n';
    dir.write(QStringLiteral("journal.jsonl"), kept);
    // Taken after the first run, so the difference counts only the resumed run's requests.
    const int before = requests.load();
    const CliResult again = runCli(common + QStringList { "-o", dir.path(QStringLiteral("again.jsonl")), urls });
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("again.jsonl")), dir.read(QStringLiteral("first.jsonl")));
    // 200 rows minus the 100 journal lines kept leaves 100 rows fetched again.
    EXPECT_EQ(requests.load() - before, 100);
}

// A row without a pattern refuses the run before any request; an export that cannot be written
// whole leaves the earlier file as it was, and no temporary beside it.
TEST_F(CliStreamTest, RefusalsAndFailuresLeaveTheEarlierFiles)
{
    const QByteArray base = QByteArray::fromStdString(server.baseUrl());
    const QString urls = urlFile(300, false);
    QByteArray gap = dir.read(QStringLiteral("urls.txt"));
    // The 300 pattern rows, then row 301 with a URL only and row 302 with a pattern, so the
    // refusal names row 301.
    gap += base + "/p/1\n" + base + "/p/2||" + Pattern + "\n";
    const QString withGap = dir.write(QStringLiteral("gap.txt"), gap);
    const QString output = dir.write(QStringLiteral("out.txt"), "earlier\n");

    const CliResult refused = runCli({ "-q", "--resources", Resources, "-o", output, withGap });
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains("row 301: You cannot run")) << refused.err.toStdString();
    // Nothing was fetched, so the check of every row's pattern happens before the run starts.
    EXPECT_EQ(requests.load(), 0);

    CliLimits small;
    // Caps how large a file the program may write, below what the 300-row export needs.
    small.fileSize = 4096;
    const CliResult failed = runCli({ "-q", "-t", "4", "--resources", Resources, "-o", output, urls }, small);
    EXPECT_EQ(failed.exitCode, 1) << failed.err.toStdString();
    EXPECT_TRUE(failed.err.contains("Cannot write file \"" + output.toUtf8() + "\"")) << failed.err.toStdString();
    EXPECT_EQ(dir.read(QStringLiteral("out.txt")), "earlier\n");
    const QStringList files = QDir(dir.dir().path()).entryList(QDir::Files);
    // urls.txt, gap.txt and out.txt: no partial or temporary export was left in the folder.
    EXPECT_EQ(files.size(), 3) << files.join(u' ').toStdString();
}
