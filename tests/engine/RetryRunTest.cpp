#include "RunRecorder.h"

#include "engine/RowScheduler.h"
#include "engine/RunController.h"
#include "engine/RunSettings.h"
#include "engine/UrlJob.h"
#include "fetch/IdentityLists.h"
#include "results/StringGridUtil.h"
#include "support/QtPrinters.h"
#include "support/RawSocketServer.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const char* const Page = "<p>a@x.org</p>";

// Counts the requests a server is answering at once, and the most it ever answered at once.
class InFlight
{
public:
    // Returns the count with this request.
    int enter()
    {
        std::lock_guard lock(m_mutex);
        m_most = std::max(m_most, ++m_now);
        return m_now;
    }
    // Enters, then holds the request until `together` are in (or patience runs out), so that a
    // client allowed that many at once shows it however slowly its requests arrive.
    void enterTogether(int together, std::chrono::milliseconds patience)
    {
        std::unique_lock lock(m_mutex);
        m_most = std::max(m_most, ++m_now);
        m_changed.notify_all();
        m_changed.wait_for(lock, patience, [&] { return m_now >= together; });
    }
    void leave()
    {
        std::lock_guard lock(m_mutex);
        --m_now;
    }
    int most() const
    {
        std::lock_guard lock(m_mutex);
        return m_most;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_now = 0;
    int m_most = 0;
};

// Real jobs as the run makes them (the run's scheduler, its retries and per-host caps), with no
// start pause and retry waits shortened to tens of milliseconds.
class RetryRunTest : public ::testing::Test
{
protected:
    RetryRunTest() : controller(grid, settings, urlJobFactory(settings, lists), 0), view(controller)
    {
        lists.reloadList(IdentityKind::Referers, dir.write(identityFileName(IdentityKind::Referers), ""));
        lists.reloadList(IdentityKind::UserAgents, dir.write(identityFileName(IdentityKind::UserAgents), ""));
        lists.reloadList(IdentityKind::Proxies, dir.write(identityFileName(IdentityKind::Proxies), ""));
        settings.RetryBaseMs = 20;
        settings.TimeoutThreads = 5;
    }

    void TearDown() override { EXPECT_EQ(view.offUiThreadCalls, 0); }

    void setRows(const std::vector<std::string>& urls)
    {
        grid.setRowCount(int(urls.size()));
        for (int r = 0; r < int(urls.size()); ++r) {
            grid.setCell(r, ColumnUrl, QString::fromStdString(urls[size_t(r)]));
            grid.setCell(r, ColumnRegexPattern, QStringLiteral("[a-z]+@[a-z]+\\.org"));
        }
    }
    static std::vector<std::string> paths(const std::string& base, int n)
    {
        std::vector<std::string> urls;
        for (int i = 0; i < n; ++i)
            urls.push_back(base + "/p/" + std::to_string(i));
        return urls;
    }
    // A server with threads for more connections at once than any run here opens.
    static void roomy(TestHttpServer& server)
    {
        server.server().new_task_queue = [] { return new httplib::ThreadPool(72); };
    }

    TempDir dir;
    IdentityLists lists;
    ResultsModel grid;
    RunSettings settings;
    RunController controller;
    RunRecorder view;
};

} // namespace

TEST_F(RetryRunTest, A503ToEachUrlsFirstRequestLosesNoRowAndRetriesZeroTriesOnce)
{
    for (const int retries : { 2, 0 }) {
        SCOPED_TRACE(retries);
        TestHttpServer server;
        std::mutex mutex;
        std::map<std::string, int> seen;
        server.get("/p/.*", [&](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            if (seen[req.path]++ == 0)
                res.status = 503;
            res.set_content(Page, "text/html");
        });
        server.start();
        setRows(paths(server.baseUrl(), 20));
        settings.ThreadCount = 4;
        settings.Retries = retries;
        const RunSummary s = runToEnd(controller);
        for (int r = 0; r < 20; ++r) {
            SCOPED_TRACE(r);
            const RowOutcome& o = grid.result(r).outcome;
            EXPECT_EQ(o.attempts, retries ? 2 : 1) << o.text.toStdString();
            EXPECT_EQ(o.httpStatus, retries ? 200 : 503);
            EXPECT_EQ(grid.cell(r, ColumnMatchesNumber), retries ? "1" : "0");
        }
        EXPECT_EQ(s.retried, retries ? 20 : 0);
        EXPECT_EQ(s.failed, retries ? 0 : 20);
        // Under the handlers' lock: also orders their writes before the map goes away.
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen.size(), 20u);
    }
}

TEST_F(RetryRunTest, EachRowIsTriedAsItsOutcomeAllows)
{
    std::atomic<int> connections { 0 };
    // The first connection is reset in the middle of the page; the next ones get it whole.
    RawSocketServer resets([&](RawSocketServer::Connection& c) {
        c.readHead();
        if (connections++ == 0) {
            c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<p>a@x");
            const linger reset { 1, 0 };
            setsockopt(c.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            return;
        }
        c.send("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 14\r\n\r\n" + std::string(Page));
    });
    TestHttpServer server;
    server.serve("/missing", "not here", 404);
    server.serve("/busy", "later", 429, "text/html", { { "Retry-After", "3600" } });
    server.serve("/broken", "oops", 500);
    server.start();
    const std::string refusing = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
    setRows({ resets.baseUrl() + "/", server.baseUrl() + "/missing", server.baseUrl() + "/busy",
        server.baseUrl() + "/broken", refusing, "no-scheme.example/" });
    settings.ThreadCount = 3;
    const RunSummary s = runToEnd(controller);

    struct Expected {
        int attempts;
        const char* text;
    };
    const Expected expected[] = {
        { 2, "" },
        { 1, "HTTP 404" },
        // Not waited for: the row fails at once, saying why.
        { 1, "HTTP 429, retry after 3600 s" },
        { 3, "HTTP 500" },
        { 3, "connection refused" },
        { 0, "URL without a scheme" },
    };
    for (int r = 0; r < 6; ++r) {
        SCOPED_TRACE(grid.cell(r, ColumnUrl).toStdString());
        EXPECT_EQ(grid.result(r).outcome.attempts, expected[r].attempts);
        EXPECT_EQ(grid.result(r).outcome.text, QString::fromLatin1(expected[r].text));
    }
    EXPECT_EQ(grid.cell(0, ColumnMatchesNumber), "1");
    EXPECT_EQ(s.retried, 3);
}

TEST_F(RetryRunTest, AHostAdmittingTwoAtATimeGetsEveryRowWithFew429s)
{
    TestHttpServer server;
    roomy(server);
    InFlight load;
    std::atomic<int> throttled { 0 };
    server.get("/p/.*", [&](const httplib::Request&, httplib::Response& res) {
        if (load.enter() > 2) {
            ++throttled;
            res.status = 429;
            res.set_header("Retry-After", "1");
            res.set_content("slow down", "text/plain");
        } else {
            std::this_thread::sleep_for(30ms);
            res.set_content(Page, "text/html");
        }
        load.leave();
    });
    server.start();
    const int rows = 40;
    setRows(paths(server.baseUrl(), rows));
    settings.ThreadCount = 32;
    // The Retry-After waits are real: a second each.
    settings.RetryBaseMs = 1000;
    const RunSummary s = runToEnd(controller);
    EXPECT_EQ(s.fetched, rows) << throttled << " answers 429";
    EXPECT_LE(throttled, rows / 2);
    std::printf("%d answers 429 for %d rows\n", throttled.load(), rows);
    for (int r = 0; r < rows; ++r)
        EXPECT_EQ(grid.cell(r, ColumnMatchesNumber), "1")
            << "row " << r << ": " << grid.result(r).outcome.text.toStdString();
}

TEST_F(RetryRunTest, AStopOrAbortDuringARetryWaitEndsTheRunAtOnce)
{
    TestHttpServer server;
    std::atomic<int> requests { 0 };
    server.get("/p/.*", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.status = 503;
        res.set_header("Retry-After", "100");
        res.set_content("busy", "text/plain");
    });
    server.start();
    // One worker: row 0's answer comes before any other row starts.
    settings.ThreadCount = 1;
    RunSummary s;
    bool ended = false;
    QObject::connect(&controller, &RunController::finished, &controller, [&](const RunSummary& r) {
        s = r;
        ended = true;
    });
    for (const bool abort : { false, true }) {
        SCOPED_TRACE(abort ? "Abort" : "stop");
        requests = 0;
        ended = false;
        setRows(paths(server.baseUrl(), 4));
        ASSERT_TRUE(controller.ButtonStartClick());
        // Row 0's answer pauses the host for 100 s: row 1 waits as well.
        ASSERT_TRUE(spinUntil([&] { return grid.result(0).phase == RowPhase::Running && requests >= 1; }));
        spinUntil([] { return false; }, 200);
        const Clock::time_point stopped = Clock::now();
        if (abort)
            controller.ButtonAbortClick();
        else
            controller.requestStop();
        ASSERT_TRUE(spinUntil([&] { return ended; }, 20000));
        EXPECT_LT(Clock::now() - stopped, 5s) << "the 100 s wait held the run";
        EXPECT_EQ(requests, 1);
        // The row ends with its last attempt's outcome; the rows not begun stay empty.
        EXPECT_EQ(grid.result(0).outcome.text, "HTTP 503");
        EXPECT_EQ(grid.result(0).outcome.attempts, 1);
        EXPECT_EQ(s.notRun, 3);
        EXPECT_EQ(s.stopped, !abort);
        EXPECT_TRUE(s.aborted);
    }
}

TEST_F(RetryRunTest, AtMostTheCapOfFetchesToOneOriginAtOnce)
{
    struct Case {
        int perHost;
        int hosts;
        int expected; // the most in flight at one host
    };
    for (const Case c : { Case { RunSettings::DefaultPerHost, 1, 8 }, Case { 2, 1, 2 }, Case { 4, 2, 4 } }) {
        SCOPED_TRACE(testing::Message() << "--per-host " << c.perHost << ", " << c.hosts << " hosts");
        std::vector<std::unique_ptr<TestHttpServer>> servers;
        std::vector<std::unique_ptr<InFlight>> loads;
        std::vector<std::string> urls;
        for (int h = 0; h < c.hosts; ++h) {
            servers.push_back(std::make_unique<TestHttpServer>());
            loads.push_back(std::make_unique<InFlight>());
            roomy(*servers.back());
            servers.back()->get(
                "/p/.*", [&c, load = loads.back().get()](const httplib::Request&, httplib::Response& res) {
                    // Held until the cap is reached: one more (a cap not kept) is then seen at once.
                    load->enterTogether(c.expected, 300ms);
                    res.set_content(Page, "text/html");
                    load->leave();
                });
            servers.back()->start();
        }
        // The hosts' rows interleaved.
        for (int i = 0; i < 120; ++i)
            urls.push_back(servers[size_t(i % c.hosts)]->baseUrl() + "/p/" + std::to_string(i));
        setRows(urls);
        settings.ThreadCount = 32;
        settings.PerHost = c.perHost;
        const RunSummary s = runToEnd(controller);
        EXPECT_EQ(s.fetched, 120);
        for (int h = 0; h < c.hosts; ++h) {
            SCOPED_TRACE(h);
            EXPECT_EQ(loads[size_t(h)]->most(), c.expected);
        }
    }
}
