// glimmerpick-cli with a journal: a run killed or stopped part way and resumed by the same command
// gives the export of a run that was never cut, fetching no recorded row twice.
#include "CliProcess.h"
#include "support/QtPrinters.h"
#include "support/RequestGate.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace
{

const QString Resources = QStringLiteral(GLIMMERPICK_BIN_DIR "/resources");
constexpr int Rows = 300;
constexpr int Half = 150;

using Gate = RequestGate;

// Requests per row number, from every host the test serves.
struct RequestLog {
    std::array<std::atomic<int>, Rows + 1> perRow {};

    void reset()
    {
        for (auto& n : perRow)
            n = 0;
    }
    int total() const
    {
        int sum = 0;
        for (const auto& n : perRow)
            sum += n;
        return sum;
    }
};

// Row n's page holds mN@mail.org twice and m0@mail.org once (so -u changes the export); every 50th
// row answers 404. Rows past `gateFrom` wait at the gate.
httplib::Server::Handler rowPage(std::shared_ptr<RequestLog> log, std::shared_ptr<Gate> gate, int gateFrom)
{
    return [log, gate, gateFrom](const httplib::Request& req, httplib::Response& res) {
        const int n = std::stoi(req.matches[1]);
        if (n >= 1 && n <= Rows)
            ++log->perRow[size_t(n)];
        if (n > gateFrom)
            gate->pass();
        if (n % 50 == 0) {
            res.status = 404;
            return;
        }
        const std::string m = "m" + std::to_string(n) + "@mail.org";
        res.set_content("<p>" + m + " " + m + " m0@mail.org</p>", "text/html; charset=utf-8");
    };
}

// The row numbers a journal records, with the kind each ended with (a torn last line left out).
std::map<int, QString> journalRows(const QString& path)
{
    QFile f(path);
    std::map<int, QString> rows;
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read the journal " << path.toStdString();
        return rows;
    }
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (qsizetype i = 1; i + 1 < lines.size(); ++i) {
        const QJsonObject o = QJsonDocument::fromJson(lines[i]).object();
        rows[o.value(QStringLiteral("row")).toInt()] = o.value(QStringLiteral("kind")).toString();
    }
    return rows;
}

// A run in the background, to be cut short.
struct BackgroundRun {
    QProcess process;

    ~BackgroundRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    void signal(int number) const { ::kill(pid_t(process.processId()), number); }
    QByteArray finish()
    {
        if (!process.waitForFinished(60000))
            ADD_FAILURE() << "still running a minute after the signal";
        return process.readAllStandardError();
    }
};

class CliJournalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.get(R"(/p/(\d+))", rowPage(log, gate, Half));
        server.start();
    }
    void TearDown() override { gate->release(); }

    // Rows whose number is in downRows go to 127.0.0.2, the other host.
    QString urlFile(const QString& name, int rows, const std::function<bool(int)>& downRows = {})
    {
        QByteArray lines;
        for (int n = 1; n <= rows; ++n) {
            const QByteArray host = downRows && downRows(n) ? "127.0.0.2" : "127.0.0.1";
            lines += "http://" + host + ":" + QByteArray::number(server.port()) + "/p/" + QByteArray::number(n)
                + "||m\\d+@mail\\.org\n";
        }
        return dir.write(name, lines);
    }

    // An uninterrupted run's export, the gate open; the log starts afresh after it.
    QByteArray reference(const QStringList& args)
    {
        const CliResult r = runCli(QStringList { "-q", "--resources", Resources } + args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        log->reset();
        return r.out;
    }

    // Waits until the journal holds `rows` rows; false after a minute.
    static bool waitForJournal(const QString& path, size_t rows)
    {
        QElapsedTimer bound;
        bound.start();
        while (bound.elapsed() < 60000) {
            if (QFile::exists(path) && journalRows(path).size() >= rows)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    TempDir dir;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>(true);
    std::shared_ptr<RequestLog> log = std::make_shared<RequestLog>();
    TestHttpServer server;
};

} // namespace

TEST_F(CliJournalTest, KilledOrStoppedHalfWayAndResumedGivesTheUncutExport)
{
    const QString urls = urlFile(QStringLiteral("urls.txt"), Rows);
    const struct {
        int signal;
        const char* name;
        QStringList format;
        int exitCode; // of the cut run; -1: killed
    } cases[] = {
        { SIGKILL, "SIGKILL", { "--format", "jsonl" }, -1 },
        { SIGINT, "SIGINT", {}, 130 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray uncut = reference(c.format + QStringList { "-t", "4", urls });
        ASSERT_EQ(uncut.count('\n'), c.format.isEmpty() ? 3 * (Rows - Rows / 50) : Rows);

        const QString journal = dir.path(QStringLiteral("%1.journal").arg(c.name));
        const QString out = dir.path(QStringLiteral("%1.out").arg(c.name));
        const QStringList command
            = QStringList { "--resources", Resources, "-t", "4", "-T", "30", "--journal", journal, "-o", out }
            + c.format + QStringList { urls };
        // Rows 1-150 fetch at once; the first of rows 151-300 wait at the gate when the cut comes (a
        // 30 s limit, so none of them times out first on a slow machine).
        gate->shut();
        BackgroundRun cut;
        cut.process.start(cliProgram(), QStringList { "-q" } + command);
        ASSERT_TRUE(gate->waitUntilHeld(4)) << "the rows past the half never came";
        ASSERT_TRUE(waitForJournal(journal, Half)) << "the journal never held the first half";
        cut.signal(c.signal);
        const QByteArray cutErr = cut.finish();
        if (c.exitCode < 0) {
            EXPECT_EQ(cut.process.exitStatus(), QProcess::CrashExit) << cutErr.toStdString();
        } else {
            EXPECT_EQ(cut.process.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(cut.process.exitCode(), c.exitCode) << cutErr.toStdString();
        }
        const std::map<int, QString> recorded = journalRows(journal);
        int fetchedRecorded = 0;
        for (const auto& [row, kind] : recorded)
            fetchedRecorded += kind != QLatin1String("stopped") ? 1 : 0;
        EXPECT_EQ(fetchedRecorded, Half) << "rows past the half were held until the cut";
        gate->release();

        // The same command again, with its progress.
        const CliResult resumed = runCli(command);
        EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
        EXPECT_EQ(dir.read(QFileInfo(out).fileName()), uncut);
        for (const auto& [row, kind] : recorded) {
            if (kind != QLatin1String("stopped")) {
                EXPECT_EQ(log->perRow[size_t(row)].load(), 1) << "row " << row << " fetched again";
            }
        }
        for (int n = Half + 1; n <= Rows; ++n)
            EXPECT_GE(log->perRow[size_t(n)].load(), 1) << "row " << n << " never fetched";
        EXPECT_TRUE(resumed.err.contains(QStringLiteral(
            "glimmerpick-cli: resuming from journal \"%1\": 150 rows taken from it, 150 left to run\n")
                                             .arg(journal)
                                             .toUtf8()))
            << resumed.err.toStdString();
        // Progress lines (when the clock ticked before the run's end) count the journal's rows.
        for (const QByteArray& line : resumed.err.split('\n')) {
            if (line.contains(" matches, ") && !line.startsWith("glimmerpick-cli:")) {
                EXPECT_TRUE(line.contains("/300 rows (150 from the journal, ")) << line.toStdString();
            }
        }
        EXPECT_TRUE(resumed.err.contains("glimmerpick-cli: 300 rows: 150 from the journal, 150 run; 294 fetched, "
                                         "6 failed, 882 matches, "))
            << resumed.err.toStdString();
        EXPECT_EQ(journalRows(journal).size(), size_t(Rows));

        // Once more: every row comes from the journal, nothing is fetched, the export is the same.
        log->reset();
        const CliResult again = runCli(QStringList { "-q" } + command);
        EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
        EXPECT_EQ(dir.read(QFileInfo(out).fileName()), uncut);
        EXPECT_EQ(log->total(), 0);
    }
}

TEST_F(CliJournalTest, ATornLastLineIsIgnoredAndItsRowFetchedAgain)
{
    const QString urls = urlFile(QStringLiteral("urls.txt"), 10);
    const QByteArray uncut = reference({ "--format", "csv", urls });
    const QString journal = dir.path(QStringLiteral("run.journal"));
    const QStringList command { "-q", "--resources", Resources, "--format", "csv", "--journal", journal, urls };
    ASSERT_EQ(runCli(command).exitCode, 0);
    const QByteArray whole = dir.read(QStringLiteral("run.journal"));
    const qsizetype lastLine = whole.lastIndexOf('\n', whole.size() - 2) + 1;
    const int lastRow = QJsonDocument::fromJson(whole.mid(lastLine)).object().value(QStringLiteral("row")).toInt();
    // The last row's write cut by a kill after its first 20 bytes.
    dir.write(QStringLiteral("run.journal"), whole.left(lastLine + 20));
    log->reset();

    const CliResult resumed = runCli(command);
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err.toStdString();
    EXPECT_EQ(resumed.out, uncut);
    EXPECT_EQ(log->total(), 1);
    EXPECT_EQ(log->perRow[size_t(lastRow)].load(), 1) << "row " << lastRow;
    EXPECT_EQ(resumed.err,
        QStringLiteral(
            "glimmerpick-cli: journal \"%1\": 1 damaged line(s) ignored (a write cut short); their rows "
            "run again\n")
            .arg(journal)
            .toUtf8());
    EXPECT_EQ(journalRows(journal).size(), 10u);
    EXPECT_TRUE(dir.read(QStringLiteral("run.journal")).endsWith("}\n"));
}

TEST_F(CliJournalTest, AJournalOfAnotherRunOrOneThatCannotBeWrittenIsRefusedBeforeTheRun)
{
    const QString urls = urlFile(QStringLiteral("urls.txt"), 5);
    const QString otherUrls = urlFile(QStringLiteral("other.txt"), 6);
    const QString journal = dir.path(QStringLiteral("run.journal"));
    ASSERT_EQ(runCli({ "-q", "--resources", Resources, "--journal", journal, urls }).exitCode, 0);
    const QByteArray before = dir.read(QStringLiteral("run.journal"));
    log->reset();

    const QString named = QStringLiteral("glimmerpick-cli: journal \"%1\" ").arg(journal);
    const QString unwritable = dir.path(QStringLiteral("no/such/folder/run.journal"));
    const struct {
        const char* name;
        QStringList args;
        QString error;
    } cases[] = {
        { "another URL file", { "--journal", journal, otherUrls },
            named + "was made for another run: the URL file's content differs\n" },
        { "another -u", { "-u", "--journal", journal, urls },
            named + "was made for another run: -u/--remove-duplicated (journal: no, now: yes) differs\n" },
        { "another shard", { "--shard", "1/2", "--journal", journal, urls },
            named + "was made for another run: --shard (journal: 1/1, now: 1/2) differs\n" },
        { "cannot be created", { "--journal", unwritable, urls },
            QStringLiteral("glimmerpick-cli: Cannot write file \"%1\". No such file or directory\n")
                .arg(unwritable) },
        { "a URL file that cannot be read again", { "--journal", journal, "/dev/null" },
            QStringLiteral(
                "glimmerpick-cli: --journal needs a URL file that can be read again: \"/dev/null\" is not "
                "a regular file\n") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CliResult r = runCli(QStringList { "-q", "--resources", Resources } + c.args);
        EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
        EXPECT_EQ(QString::fromUtf8(r.err), c.error);
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_EQ(log->total(), 0) << "a refused run fetched";
    EXPECT_EQ(dir.read(QStringLiteral("run.journal")), before);
    const CliResult alone = runCli({ "--retry-failed", urls });
    EXPECT_EQ(alone.exitCode, 2) << alone.err.toStdString();
}

TEST_F(CliJournalTest, RetryFailedFetchesAgainTheRowsOfAHostThatWasDownAndNoOthers)
{
    // Every third row is on 127.0.0.2, where nothing listens in the first run; row 50 answers 404.
    const auto onSecondHost = [](int n) { return n % 3 == 0; };
    const QString urls = urlFile(QStringLiteral("urls.txt"), 50, onSecondHost);
    const QString journal = dir.path(QStringLiteral("run.journal"));
    const QStringList command { "-q", "--resources", Resources, "--format", "jsonl", "--journal", journal, urls };
    const CliResult down = runCli(command);
    ASSERT_EQ(down.exitCode, 0) << down.err.toStdString();
    const QByteArray withHostDown = down.out;

    // The host comes up, on the same port.
    httplib::Server secondHost;
    secondHost.Get(R"(/p/(\d+))", rowPage(log, gate, Rows));
    ASSERT_TRUE(secondHost.bind_to_port("127.0.0.2", server.port())) << "cannot listen on 127.0.0.2";
    std::thread listening([&] { secondHost.listen_after_bind(); });
    struct Stop {
        httplib::Server& server;
        std::thread& thread;
        ~Stop()
        {
            server.stop();
            thread.join();
        }
    } stop { secondHost, listening };
    const QByteArray uncut = reference({ "--format", "jsonl", urls });

    // Without --retry-failed the failures stay as recorded.
    const CliResult kept = runCli(command);
    EXPECT_EQ(kept.exitCode, 0) << kept.err.toStdString();
    EXPECT_EQ(kept.out, withHostDown);
    EXPECT_EQ(log->total(), 0);

    const CliResult retried = runCli(QStringList { "--retry-failed" } + command);
    EXPECT_EQ(retried.exitCode, 0) << retried.err.toStdString();
    EXPECT_EQ(retried.out, uncut);
    for (int n = 1; n <= 50; ++n)
        EXPECT_EQ(log->perRow[size_t(n)].load(), onSecondHost(n) || n == 50 ? 1 : 0) << "row " << n;
    // Row 50 failed again; it alone is fetched again the next time.
    log->reset();
    EXPECT_EQ(runCli(QStringList { "--retry-failed" } + command).out, uncut);
    EXPECT_EQ(log->total(), 1);
    EXPECT_EQ(log->perRow[50].load(), 1);
}
