// glimmerpick-cli where results and input go wrong: targets that are not regular files, targets that
// cannot be written, interrupted runs and input that never ends.
#include "CliProcess.h"
#include "support/QtPrinters.h"
#include "support/RequestGate.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace
{

const QString Resources = QStringLiteral(GLIMMERPICK_BIN_DIR "/resources");

using Gate = RequestGate;

mode_t fileType(const QString& path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & S_IFMT;
}

// A copy of a memory device (1,3 is null, 1,7 is full); empty when not allowed (not root).
QString deviceNode(const TempDir& dir, const char* name, unsigned minor)
{
    const QString path = dir.path(QString::fromLatin1(name));
    if (::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, minor)) != 0)
        return QString();
    return path;
}

// Row n's page /p/n holds the address mN@mail.org; a page under /slow/ waits at the gate first.
class CliReliabilityTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.get(R"(/(p|slow)/(\d+))",
            [gate = gate, requests = requests](const httplib::Request& req, httplib::Response& res) {
                ++*requests;
                if (req.matches[1] == "slow")
                    gate->pass();
                res.set_content("<p>m" + std::string(req.matches[2]) + "@mail.org</p>", "text/html");
            });
        server.start();
    }

    void TearDown() override { gate->release(); }

    // Rows 1..fast fetch at once, the rows after them wait at the gate.
    QString urlFile(int rows, int fast)
    {
        QByteArray lines;
        for (int n = 1; n <= rows; ++n)
            lines += QByteArray::fromStdString(server.baseUrl()) + (n <= fast ? "/p/" : "/slow/")
                + QByteArray::number(n) + "||m\\d+@mail\\.org\n";
        return dir.write(QStringLiteral("urls.txt"), lines);
    }

    static QByteArray exportOf(int rows)
    {
        QByteArray out;
        for (int n = 1; n <= rows; ++n)
            out += "m" + QByteArray::number(n) + "@mail.org\r\n";
        return out;
    }

    TempDir dir;
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::shared_ptr<std::atomic<int>> requests = std::make_shared<std::atomic<int>>(0);
    TestHttpServer server;
};

} // namespace

TEST_F(CliReliabilityTest, UnwritableTargetRefusedBeforeTheRun)
{
    const QString urls = urlFile(3, 3);
    QDir().mkpath(dir.path(QStringLiteral("ro")));
    ASSERT_TRUE(QFile::setPermissions(dir.path(QStringLiteral("ro")),
        QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::ExeOther));
    // Root writes into a read-only folder all the same: the check then runs as nobody, who must be
    // able to reach the URL file.
    CliLimits limits;
    if (::geteuid() == 0) {
        if (QProcess::execute(QStringLiteral("setpriv"), { "--version" }) != 0)
            GTEST_SKIP() << "root without setpriv cannot meet a read-only folder";
        limits.asNobody = true;
        QFile::setPermissions(dir.dir().path(), QFile::permissions(dir.dir().path()) | QFile::ExeOther);
    } else if (::access(QFile::encodeName(dir.path(QStringLiteral("ro"))).constData(), W_OK) == 0) {
        GTEST_SKIP() << "this user can write into a read-only folder";
    }
    const QString refused = dir.path(QStringLiteral("ro/out.txt"));
    const QString elsewhere = QStringLiteral("/dev/null");
    for (const QStringList& targets :
        { QStringList { "-o", refused }, QStringList { "-o", elsewhere, "--report", refused } }) {
        SCOPED_TRACE(targets.join(' ').toStdString());
        const CliResult r
            = runCli(QStringList { "-q", "--resources", Resources } + targets + QStringList { urls }, limits);
        EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
        EXPECT_EQ(r.err,
            QStringLiteral("glimmerpick-cli: Cannot write file \"%1\". Permission denied\n")
                .arg(refused)
                .toUtf8());
    }
    EXPECT_EQ(requests->load(), 0) << "the run started";
}

TEST_F(CliReliabilityTest, EachResultWrittenOnItsOwnAndAFullDeviceNamed)
{
    const QString urls = urlFile(4, 4);
    // As root a copy of /dev/full, so the real one is never at stake.
    QString full = deviceNode(dir, "full", 7);
    if (full.isEmpty())
        full = QStringLiteral("/dev/full");
    const QString out = dir.path(QStringLiteral("out.txt"));
    const QString report = dir.path(QStringLiteral("report.tsv"));
    const QByteArray fullError
        = QStringLiteral("glimmerpick-cli: Cannot write file \"%1\". No space left on device\n")
              .arg(full)
              .toUtf8();

    const CliResult reportFails = runCli({ "-q", "--resources", Resources, "-o", out, "--report", full, urls });
    EXPECT_EQ(reportFails.exitCode, 1);
    EXPECT_EQ(reportFails.err, fullError);
    EXPECT_EQ(dir.read(QStringLiteral("out.txt")), exportOf(4));

    const CliResult exportFails = runCli({ "-q", "--resources", Resources, "-o", full, "--report", report, urls });
    EXPECT_EQ(exportFails.exitCode, 1);
    EXPECT_EQ(exportFails.err, fullError);
    EXPECT_EQ(dir.read(QStringLiteral("report.tsv")).count('\n'), 5);

    const CliResult bothFail = runCli({ "-q", "--resources", Resources, "-o", full, "--report", full, urls });
    EXPECT_EQ(bothFail.exitCode, 1);
    EXPECT_EQ(bothFail.err, fullError + fullError);
    EXPECT_EQ(fileType(full), S_IFCHR);
}

TEST_F(CliReliabilityTest, DeviceFifoAndStandardOutputWrittenThroughAndKept)
{
    const QString urls = urlFile(3, 3);
    const QString fifo = dir.path(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0) << std::strerror(errno);
    const int reader = ::open(QFile::encodeName(fifo).constData(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0) << std::strerror(errno);

    const CliResult r = runCli({ "-q", "--resources", Resources, "-o", fifo, "--report", "/dev/stdout", urls });
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    QByteArray received(4096, '\0');
    const ssize_t n = ::read(reader, received.data(), size_t(received.size()));
    ::close(reader);
    EXPECT_EQ(received.left(qMax<ssize_t>(n, 0)), exportOf(3));
    EXPECT_EQ(fileType(fifo), S_IFIFO);
    EXPECT_TRUE(r.out.startsWith("row\turl\tresult\toutcome\tattempts\tstatus\tfinal_url\tcharset\n1\t"))
        << r.out.toStdString();

    const QString null = deviceNode(dir, "null", 3);
    if (null.isEmpty())
        GTEST_SKIP() << "mknod needs root; the FIFO and standard output passed";
    const CliResult toNull = runCli({ "-q", "--resources", Resources, "-o", null, "--report", null, urls });
    EXPECT_EQ(toNull.exitCode, 0) << toNull.err.toStdString();
    EXPECT_EQ(fileType(null), S_IFCHR);
}

namespace
{

// A run of `rows` rows on two threads whose first `fast` rows fetch at once; started without -q so
// its progress shows "stopping...".
struct InterruptedRun {
    QProcess process;
    QByteArray err;

    void start(const QStringList& args)
    {
        process.setReadChannel(QProcess::StandardError);
        process.start(cliProgram(), args);
    }
    // Reads standard error until it holds text; false after a minute.
    bool waitForErr(const QByteArray& text)
    {
        QElapsedTimer bound;
        bound.start();
        while (!err.contains(text) && bound.elapsed() < 60000) {
            process.waitForReadyRead(1000);
            err += process.readAllStandardError();
            if (process.state() == QProcess::NotRunning)
                break;
        }
        return err.contains(text);
    }
    bool finish()
    {
        const bool ended = process.waitForFinished(60000);
        err += process.readAllStandardError();
        return ended;
    }
    void signal(int number) { ::kill(pid_t(process.processId()), number); }
    ~InterruptedRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
};

} // namespace

TEST_F(CliReliabilityTest, FirstSignalStopsTheRunAndWritesWhatWasDone)
{
    // Rows 1-5 fetch at once; rows 6 and 7 are under way, held at the gate (which stays shut until
    // the test ends) when the signal comes: the stop ends them at once as "stopped"; rows 8-20
    // never start.
    const QString urls = urlFile(20, 5);
    const struct {
        int signal;
        int exitCode;
        const char* name;
    } cases[] = { { SIGINT, 130, "SIGINT" }, { SIGTERM, 143, "SIGTERM" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gate->shut();
        const QString out = dir.path(QStringLiteral("out-%1.txt").arg(c.name));
        const QString report = dir.path(QStringLiteral("report-%1.tsv").arg(c.name));
        InterruptedRun run;
        // A 30 s limit: only the stop can end the held fetches in time.
        run.start({ "-t", "2", "-T", "30", "--resources", Resources, "-o", out, "--report", report, urls });
        ASSERT_TRUE(gate->waitUntilHeld(2)) << "rows 6 and 7 never came";
        QElapsedTimer sinceSignal;
        sinceSignal.start();
        run.signal(c.signal);
        ASSERT_TRUE(run.finish()) << run.err.toStdString();
        const qint64 ms = sinceSignal.elapsed();
        EXPECT_LT(ms, 2000) << "the stop did not reach the held fetches: " << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("stopping...")) << run.err.toStdString();
        EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.process.exitCode(), c.exitCode) << run.err.toStdString();
        EXPECT_TRUE(run.err.endsWith(QStringLiteral(
            "glimmerpick-cli: interrupted by %1: 7 of 20 rows done (5 fetched, 2 failed, 5 matches)\n")
                                         .arg(c.name)
                                         .toUtf8()))
            << run.err.toStdString();
        EXPECT_EQ(dir.read(QFileInfo(out).fileName()), exportOf(5));
        const QList<QByteArray> lines = dir.read(QFileInfo(report).fileName()).split('\n');
        ASSERT_EQ(lines.size(), 22) << "header, 20 rows and the piece after the last LF";
        EXPECT_TRUE(reportHead(lines[5]).endsWith("\t1\t")) << lines[5].toStdString();
        for (const int held : { 6, 7 }) {
            EXPECT_TRUE(reportHead(lines[size_t(held)]).endsWith("\t0\tstopped"))
                << lines[size_t(held)].toStdString();
        }
        EXPECT_TRUE(lines[8].endsWith("\t\t\t0\t\t\t")) << "row 8 never started: " << lines[8].toStdString();
        gate->release();
    }
}

TEST_F(CliReliabilityTest, SecondSignalEndsAtOnceWithoutWriting)
{
    const QString urls = urlFile(20, 5);
    const QString out = dir.path(QStringLiteral("out.txt"));
    const QString report = dir.path(QStringLiteral("report.tsv"));
    InterruptedRun run;
    run.start({ "-t", "2", "--resources", Resources, "-o", out, "--report", report, urls });
    ASSERT_TRUE(gate->waitUntilHeld(2)) << "rows 6 and 7 never came";
    run.signal(SIGINT);
    ASSERT_TRUE(run.waitForErr("stopping...")) << run.err.toStdString();
    // The gate stays shut: only an immediate exit ends the process now.
    run.signal(SIGINT);
    ASSERT_TRUE(run.finish()) << "still running after the second signal: " << run.err.toStdString();
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 130) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_FALSE(QFile::exists(report));
}

TEST_F(CliReliabilityTest, InputThatNeverEndsIsRefusedNamingTheFile)
{
    const QString urls = urlFile(2, 2);
    // A resources folder whose referers.txt is given by path.
    const auto resourcesWith = [&](const QString& name, const QString& referers) {
        QDir().mkpath(dir.path(name));
        dir.write(name + "/proxies.txt", "");
        dir.write(name + "/user_agents.txt", "Agent\n");
        QFile::link(referers, dir.path(name + "/referers.txt"));
        return dir.path(name);
    };
    // Sparse: 1.5 GiB under the read cap, more than the child's 1 GiB of address space.
    const QString huge = dir.path(QStringLiteral("huge.txt"));
    {
        QFile f(huge);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(qint64(3) << 29));
    }
    const std::uint64_t GiB = std::uint64_t(1) << 30;
    const struct {
        QStringList args;
        std::uint64_t addressSpace;
        int exitCode;
        QString error;
    } cases[] = {
        { { "--resources", Resources, "/dev/zero" }, 3 * GiB, 2,
            "Cannot read file \"/dev/zero\". The file is larger than 2 GiB" },
        { { "--resources", resourcesWith("zero", "/dev/zero"), urls }, 3 * GiB, 1,
            QStringLiteral("Cannot read file \"%1\". The file is larger than 2 GiB")
                .arg(dir.path("zero/referers.txt")) },
        { { "--resources", Resources, huge }, GiB, 2,
            QStringLiteral("Cannot read file \"%1\". Not enough memory for a file of this size").arg(huge) },
        { { "--resources", resourcesWith("huge", huge), urls }, GiB, 1,
            QStringLiteral("Cannot read file \"%1\". Not enough memory for a file of this size")
                .arg(dir.path("huge/referers.txt")) },
    };
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // The sanitizers reserve their shadow memory up front, so the child cannot start under a limit:
    // the read cap is checked without one, and the cases that need the limit are left out.
    const bool limitsWork = false;
#else
    const bool limitsWork = true;
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        if (!limitsWork && c.addressSpace < 3 * GiB)
            continue;
        const CliResult r = runCli(c.args, { false, limitsWork ? c.addressSpace : 0 });
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
        EXPECT_EQ(r.err, "glimmerpick-cli: " + c.error.toUtf8() + "\n");
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_EQ(requests->load(), 0);
}

TEST(CliProxyLines, BlankOnlyProxiesAreRefusedAndHostlessLinesAmongRealOnesAreNamed)
{
    TempDir dir;
    TestHttpServer server;
    server.serve("/p", "<p>a@x.org</p>");
    server.start();
    const QString urls = dir.write(
        QStringLiteral("urls.txt"), QByteArray::fromStdString(server.baseUrl()) + "/p||[a-z]+@[a-z]+\\.org\n");
    const auto resourcesWith = [&](const QString& name, const QByteArray& proxies) {
        QDir().mkpath(dir.path(name));
        dir.write(name + QStringLiteral("/proxies.txt"), proxies);
        dir.write(name + QStringLiteral("/referers.txt"), "");
        dir.write(name + QStringLiteral("/user_agents.txt"), "Agent\n");
        return dir.path(name);
    };

    // Only blank, whitespace and host-less lines: every request would go around the proxy.
    const CliResult blank = runCli({ "-q", "-p", "--resources", resourcesWith("blank", "\n   \n:8080\n"), urls });
    EXPECT_EQ(blank.exitCode, 2) << blank.err.toStdString();
    EXPECT_TRUE(blank.err.contains("holds no proxy")) << blank.err.toStdString();
    EXPECT_EQ(blank.err.count('\n'), 1) << blank.err.toStdString();

    // A real proxy among them: the run goes, after one warning naming the lines.
    TestHttpServer proxy;
    proxy.get(".*",
        [](const httplib::Request&, httplib::Response& res) { res.set_content("<p>a@x.org</p>", "text/html"); });
    proxy.start();
    const QByteArray mixed = "\n127.0.0.1:" + QByteArray::number(proxy.port()) + "\n  \n";
    const CliResult run = runCli({ "-q", "-p", "--resources", resourcesWith("mixed", mixed), urls });
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err,
        "glimmerpick-cli: warning: \"proxies.txt\" has 2 lines without a proxy host (lines 1, 3): a request that "
        "draws one goes out without a proxy\n");

    // Enabled proxies on real lines only: no warning.
    const CliResult clean = runCli({ "-q", "-p", "--resources",
        resourcesWith("clean", "127.0.0.1:" + QByteArray::number(proxy.port()) + "\n"), urls });
    EXPECT_EQ(clean.exitCode, 0) << clean.err.toStdString();
    EXPECT_TRUE(clean.err.isEmpty()) << clean.err.toStdString();
}

TEST(CliPageCap, MaxPageMbSetsTheCapAndTheRowSaysSo)
{
    TempDir dir;
    TestHttpServer server;
    server.serve("/big", std::string(2 * 1024 * 1024, 'a') + " a@x.org");
    server.serve("/small", "<p>a@x.org</p>");
    server.start();
    const QByteArray base = QByteArray::fromStdString(server.baseUrl());
    const QString urls
        = dir.write(QStringLiteral("urls.txt"), base + "/big||[a-z]@x\\.org\n" + base + "/small||[a-z]@x\\.org\n");
    const QString report = dir.path(QStringLiteral("report.tsv"));
    const CliResult r = runCli({ "-q", "--max-page-mb", "1", "--resources", Resources, "--report", report, urls });
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "a@x.org\r\n");
    const QList<QByteArray> lines = dir.read(QStringLiteral("report.tsv")).split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(reportHead(lines[1]).endsWith("\t0\tpage larger than 1 MiB")) << lines[1].toStdString();

    for (const char* bad : { "0", "4097", "1.5", "x" }) {
        const CliResult refused = runCli({ "--max-page-mb", bad, urls });
        EXPECT_EQ(refused.exitCode, 2) << bad << ": " << refused.err.toStdString();
    }
}
