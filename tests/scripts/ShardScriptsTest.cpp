// The launchers of scripts/ as the README runs them: N shards of a list of 400 pages from a local
// server, through GNU parallel and through a real one-node Slurm, merged into the bytes of one
// unsharded run; a task that does not finish is named, and the same command again runs only it.
#include "SlurmCluster.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

namespace
{

constexpr int Pages = 400;

const QString Cli = QStringLiteral(GLIMMERPICK_BIN_DIR "/glimmerpick-cli");
const QString SourceDir = QStringLiteral(GLIMMERPICK_SOURCE_DIR);

// 400 pages whose matches hold commas, quotes, CR LF and "||"; every eleventh is missing (404).
// Counts the requests for each page, and can hold one page's answer until released.
class PageServer
{
public:
    PageServer()
    {
        m_server.get(R"(/p(\d+)\.html)", [this](const httplib::Request& req, httplib::Response& res) {
            const int n = std::stoi(req.matches[1].str());
            {
                std::unique_lock lock(m_mutex);
                ++m_requests[n];
                m_changed.notify_all();
                // Bounded, so a test that never releases still ends.
                m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return n != m_held; });
            }
            if (n % 11 == 0) {
                res.status = 404;
                return;
            }
            std::string body = "<b>page " + std::to_string(n) + ", \"quoted\"</b>";
            if (n % 5 == 0)
                body += "<b>two\r\nlines</b>";
            if (n % 7 == 0)
                body += "<b>a||b</b><b></b>";
            res.set_content(body, "text/html; charset=utf-8");
        });
        m_server.start();
    }

    // The URL file: every page with the pattern that takes the text of each <b>.
    QByteArray urlList() const
    {
        QByteArray list;
        for (int n = 1; n <= Pages; ++n)
            list += QByteArray::fromStdString(m_server.baseUrl()) + "/p" + QByteArray::number(n)
                + ".html||<b>([^<]*)</b>||$1\n";
        return list;
    }

    std::map<int, int> requests() const
    {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

    void hold(int page)
    {
        std::lock_guard lock(m_mutex);
        m_held = page;
    }
    void release()
    {
        std::lock_guard lock(m_mutex);
        m_held = 0;
        m_changed.notify_all();
    }
    // Waits up to the deadline for the page's requests to reach count.
    bool awaitRequests(int page, int count, std::chrono::seconds limit)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, limit, [&] { return m_requests[page] >= count; });
    }

private:
    TestHttpServer m_server;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<int, int> m_requests;
    int m_held = 0;
};

struct Outcome {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a program to its end within limitMs; a program that does not end is killed and reported.
Outcome run(const QString& program, const QStringList& args, const QProcessEnvironment& env, int limitMs = 100000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    Outcome o;
    if (!p.waitForFinished(limitMs)) {
        p.kill();
        p.waitForFinished();
        o.err = p.readAllStandardError() + "\n(killed: it did not end within " + QByteArray::number(limitMs / 1000)
            + " s)";
        return o;
    }
    o.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    o.out = p.readAllStandardOutput();
    o.err = p.readAllStandardError();
    return o;
}

QProcessEnvironment withCli(QProcessEnvironment env)
{
    env.insert("GLIMMERPICK_CLI", Cli);
    return env;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(no file " + path.toUtf8() + ")");
}

// The task logs of a work folder, for failure messages.
std::string taskLogs(const QString& workdir)
{
    std::string text;
    for (const QString& name : QDir(workdir + "/logs").entryList(QDir::Files, QDir::Name))
        text += "--- " + name.toStdString() + " ---\n" + readFile(workdir + "/logs/" + name).toStdString();
    return text;
}

bool cliHasJournal()
{
    return run(Cli, { "--help" }, QProcessEnvironment::systemEnvironment()).out.contains("--journal");
}

// What one run over the whole list writes, in both formats.
struct Reference {
    QByteArray csv;
    QByteArray jsonl;
};

Reference unshardedRun(const TempDir& dir, const QString& urls, const QStringList& options)
{
    Reference r;
    for (const char* format : { "csv", "jsonl" }) {
        const QString out = dir.path(QStringLiteral("whole.%1").arg(format));
        const Outcome o = run(Cli, options + QStringList { "--format", format, "-o", out, urls },
            QProcessEnvironment::systemEnvironment());
        EXPECT_EQ(o.exitCode, 0) << o.err.toStdString();
        (QByteArrayView(format) == "csv" ? r.csv : r.jsonl) = readFile(out);
    }
    return r;
}

} // namespace

TEST(ParallelShards, LocalShardsMergeIntoTheUnshardedRunAndRerunOnlyWhatIsMissing)
{
    if (QStandardPaths::findExecutable("parallel").isEmpty())
        GTEST_SKIP() << "GNU parallel is not installed; scripts/install-deps.sh --test installs it (parallel)";
    PageServer server;
    TempDir dir;
    const QString urls = dir.write("urls.txt", server.urlList());
    const Reference whole = unshardedRun(dir, urls, { "-q", "-t", "2" });
    ASSERT_TRUE(whole.csv.contains("\"two\rlines\"") && whole.csv.contains(",a||b\r\n"))
        << whole.csv.toStdString();

    const QString script = SourceDir + "/scripts/parallel-shards.sh";
    const bool journal = cliHasJournal();
    const QProcessEnvironment env = withCli(QProcessEnvironment::systemEnvironment());
    for (const char* format : { "csv", "jsonl" }) {
        SCOPED_TRACE(format);
        const QString out = dir.path(QStringLiteral("merged.%1").arg(format));
        const QString work = dir.path(QStringLiteral("work-%1").arg(format));
        const QStringList args
            = { "--tasks", "4", "--format", format, "--out", out, "--workdir", work, urls, "--", "-q", "-t", "2" };
        const Outcome o = run(script, args, env);
        ASSERT_EQ(o.exitCode, 0) << o.err.toStdString() << taskLogs(work);
        EXPECT_EQ(readFile(out), QByteArrayView(format) == "csv" ? whole.csv : whole.jsonl);

        // A lost part: the same command runs that shard alone again (from its journal, when there
        // is one, so without a request).
        ASSERT_TRUE(QFile::remove(QStringLiteral("%1/part-3.%2").arg(work, format)));
        QFile::remove(out);
        const std::map<int, int> before = server.requests();
        const Outcome again = run(script, args, env);
        ASSERT_EQ(again.exitCode, 0) << again.err.toStdString() << taskLogs(work);
        EXPECT_EQ(readFile(out), QByteArrayView(format) == "csv" ? whole.csv : whole.jsonl);
        EXPECT_TRUE(QFile::exists(QStringLiteral("%1/part-3.%2").arg(work, format)));
        const std::map<int, int> after = server.requests();
        const int again3 = journal ? 0 : 1;
        for (int n = 1; n <= Pages; ++n)
            EXPECT_EQ(after.at(n) - before.at(n), (n - 1) % 4 == 2 ? again3 : 0) << "page " << n;

        // Other options over the same work folder would mix parts of two runs.
        const Outcome other = run(script, QStringList(args) << "-u", env);
        EXPECT_EQ(other.exitCode, 2);
        EXPECT_TRUE(other.err.contains("holds the parts of another command")) << other.err.toStdString();
        // A report per task would be one file written by every task.
        const Outcome report = run(script, QStringList(args) << "--report" << dir.path("r.tsv"), env);
        EXPECT_EQ(report.exitCode, 2);
        EXPECT_TRUE(report.err.contains("--report cannot be passed after --")) << report.err.toStdString();
    }
}

class SlurmArray : public testing::Test
{
protected:
    void SetUp() override
    {
        const QString reason = SlurmCluster::unavailableReason();
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        m_cluster = std::make_unique<SlurmCluster>();
        QString error;
        ASSERT_TRUE(m_cluster->start(error)) << error.toStdString();
    }
    void TearDown() override
    {
        if (m_cluster)
            m_cluster->stop();
    }

    // The cluster's, with the built glimmerpick-cli and sbatch options passed through.
    QProcessEnvironment arrayEnvironment() const
    {
        QProcessEnvironment env = withCli(m_cluster->environment());
        env.insert("GLIMMERPICK_SBATCH_ARGS", "--cpus-per-task=1 --time=10");
        return env;
    }
    Outcome runArray(const QStringList& args) const
    {
        return run(SourceDir + "/scripts/slurm/run-array.sh", args, arrayEnvironment());
    }
    std::string diagnosis(const Outcome& o, const QString& workdir) const
    {
        return "stdout: " + o.out.toStdString() + "\nstderr: " + o.err.toStdString() + "\n" + taskLogs(workdir)
            + m_cluster->logs().toStdString();
    }

    TempDir m_dir;
    std::unique_ptr<SlurmCluster> m_cluster;
};

TEST_F(SlurmArray, FourTasksMergeIntoTheUnshardedRun)
{
    PageServer server;
    const QString urls = m_dir.write("urls.txt", server.urlList());
    const Reference whole = unshardedRun(m_dir, urls, { "-q", "-t", "2" });
    for (const char* format : { "csv", "jsonl" }) {
        SCOPED_TRACE(format);
        const QString out = m_dir.path(QStringLiteral("merged.%1").arg(format));
        const QString work = m_dir.path(QStringLiteral("work-%1").arg(format));
        const Outcome o = runArray({ "--tasks", "4", "--max-running", "4", "--format", format, "--out", out,
            "--workdir", work, urls, "--", "-q", "-t", "2" });
        ASSERT_EQ(o.exitCode, 0) << diagnosis(o, work);
        EXPECT_EQ(readFile(out), QByteArrayView(format) == "csv" ? whole.csv : whole.jsonl) << diagnosis(o, work);
        for (int k = 1; k <= 4; ++k)
            EXPECT_TRUE(QFile::exists(QStringLiteral("%1/logs/task-%2.log").arg(work).arg(k)))
                << "task " << k << " left no Slurm log";
    }
}

TEST_F(SlurmArray, ACancelledTaskIsNamedAndTheSameCommandRunsOnlyIt)
{
    PageServer server;
    const QString urls = m_dir.write("urls.txt", server.urlList());
    // One worker per task: task 2 takes its pages 2, 6, 10, ... in order, so the pages before the held
    // one are done when it is cancelled.
    const QStringList options = { "-q", "-t", "1", "-T", "30" };
    const Reference whole = unshardedRun(m_dir, urls, options);
    const std::map<int, int> beforeArray = server.requests();
    constexpr int Held = 2 + 4 * 40;
    server.hold(Held);

    const QString out = m_dir.path("merged.csv");
    const QString work = m_dir.path("work");
    const QStringList args
        = QStringList { "--tasks", "4", "--format", "csv", "--out", out, "--workdir", work, urls, "--" } + options;
    QProcess first;
    first.setProcessEnvironment(arrayEnvironment());
    first.start(SourceDir + "/scripts/slurm/run-array.sh", args);
    const bool reached = server.awaitRequests(Held, beforeArray.at(Held) + 1, std::chrono::seconds(60));
    const QByteArray arrayJob
        = m_cluster->client("squeue", { "-h", "-r", "-o", "%F" }).split('\n').value(0).trimmed();
    if (reached && !arrayJob.isEmpty())
        m_cluster->client("scancel", { QString::fromLatin1(arrayJob) + "_2" });
    const bool ended = first.waitForFinished(60000);
    server.release();
    if (!ended) {
        first.kill();
        first.waitForFinished();
    }
    const Outcome cancelled { first.exitCode(), first.readAllStandardOutput(), first.readAllStandardError() };
    ASSERT_TRUE(reached) << "task 2 never asked for page " << Held << "\n" << diagnosis(cancelled, work);
    ASSERT_FALSE(arrayJob.isEmpty()) << "squeue showed no array job\n" << diagnosis(cancelled, work);
    ASSERT_TRUE(ended) << diagnosis(cancelled, work);
    EXPECT_EQ(cancelled.exitCode, 1) << diagnosis(cancelled, work);
    EXPECT_TRUE(cancelled.err.contains("1 of 4 tasks failed or did not finish: 2 ")) << diagnosis(cancelled, work);
    EXPECT_FALSE(QFile::exists(out));

    const std::map<int, int> afterCancel = server.requests();
    const Outcome again = runArray(args);
    ASSERT_EQ(again.exitCode, 0) << diagnosis(again, work);
    EXPECT_EQ(readFile(out), whole.csv) << diagnosis(again, work);

    // Finished tasks keep their parts: none of their pages is asked for again.
    const std::map<int, int> afterRerun = server.requests();
    for (int n = 1; n <= Pages; ++n)
        if ((n - 1) % 4 != 1) {
            EXPECT_EQ(afterCancel.at(n) - beforeArray.at(n), 1) << "page " << n;
            EXPECT_EQ(afterRerun.at(n), afterCancel.at(n)) << "page " << n;
        }
    if (!cliHasJournal())
        GTEST_SKIP() << "glimmerpick-cli has no --journal yet: that task 2 resumed without asking again for the "
                        "pages it had done was not checked";
    // Task 2 resumes from its journal: the pages it had done before the held one are not asked again.
    for (int n = 2; n < Held; n += 4)
        EXPECT_EQ(afterRerun.at(n), afterCancel.at(n)) << "page " << n << " was fetched again\n"
                                                       << diagnosis(again, work);
}
