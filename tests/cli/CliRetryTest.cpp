/*
 * Runs the built command-line program against a local server whose pages each turn away their
 * first request with 503, to see that the retry and per-host options reach the run and show in the
 * report's attempts and status columns. Each case clears the server's per-path tally under the
 * mutex before running, so every case meets fresh first requests. A last loop checks that
 * out-of-range and non-numeric values are refused with exit status 2 and a message naming the
 * option.
 */
#include "CliProcess.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>

namespace
{

const QString Resources = QStringLiteral(GLIMMERPICK_BIN_DIR "/resources");

// The attempts and status columns of a report line (its fifth and sixth).
QByteArray attemptsAndStatus(const QByteArray& line)
{
    const QList<QByteArray> fields = line.split('\t');
    // A line with fewer than six fields, such as the empty piece after the last LF, comes back
    // whole, so the expectation fails showing that line instead of indexing past the end.
    return fields.size() > 5 ? fields[4] + ' ' + fields[5] : line;
}

} // namespace

TEST(CliRetries, RetriesAndPerHostReachTheRun)
{
    TempDir dir;
    TestHttpServer server;
    std::mutex mutex;
    std::map<std::string, int> seen;
    // Each URL's first request is turned away.
    server.get("/p/.*", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mutex);
        // The post-increment reads the tally before raising it, so only a path's first request
        // gets 503 and later ones get 200; the body is set either way.
        if (seen[req.path]++ == 0)
            res.status = 503;
        res.set_content("<p>a@x.org</p>", "text/html");
    });
    server.start();
    const QByteArray base = QByteArray::fromStdString(server.baseUrl());
    QByteArray list;
    for (int i = 0; i < 3; ++i)
        list += base + "/p/" + QByteArray::number(i) + "||[a-z]@x\\.org\n";
    const QString urls = dir.write(QStringLiteral("urls.txt"), list);
    const QString report = dir.path(QStringLiteral("report.tsv"));

    struct Case {
        QStringList options;
        const char* facts; // of every row
        QByteArray out;
    };
    // With the default retries every row takes two attempts and ends on 200; with --retries 0 the
    // single 503 is final and no address reaches the export, even though that answer carried one.
    const Case cases[] = {
        { {}, "2 200", "a@x.org\r\na@x.org\r\na@x.org\r\n" },
        { { "--retries", "0" }, "1 503", "" },
        { { "--per-host", "1", "--http1.1" }, "2 200", "a@x.org\r\na@x.org\r\na@x.org\r\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        {
            std::lock_guard lock(mutex);
            // The server's handler threads write this map, so it is cleared under the same lock.
            seen.clear();
        }
        const CliResult r = runCli(
            QStringList { "-q", "--resources", Resources, "--report", report } + c.options + QStringList { urls });
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, c.out);
        const QList<QByteArray> lines = dir.read(QStringLiteral("report.tsv")).split('\n');
        // The header plus the three rows; fewer would make the row loop below read past the end.
        ASSERT_GE(lines.size(), 4) << r.err.toStdString();
        for (int row = 1; row <= 3; ++row)
            EXPECT_EQ(attemptsAndStatus(lines[row]), c.facts) << lines[row].toStdString();
    }

    for (const QStringList& bad : { QStringList { "--retries", "11" }, QStringList { "--retries", "-1" },
             QStringList { "--per-host", "61" }, QStringList { "--per-host", "eight" } }) {
        const CliResult refused = runCli(bad + QStringList { urls });
        EXPECT_EQ(refused.exitCode, 2) << bad.join(' ').toStdString() << ": " << refused.err.toStdString();
        EXPECT_TRUE(refused.err.contains(bad.first().toUtf8() + " takes a whole number from 0 to"))
            << refused.err.toStdString();
    }
}
