#include "RunRecorder.h"

#include "engine/RunController.h"
#include "engine/RunScope.h"
#include "engine/RunSettings.h"
#include "engine/UrlJob.h"
#include "fetch/FetchOutcome.h"
#include "fetch/IdentityLists.h"
#include "fetch/TransferLoop.h"
#include "results/ResultsExport.h"
#include "results/StringGridUtil.h"
#include "support/CharsetSamples.h"
#include "support/QtPrinters.h"
#include "support/RawSocketServer.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace
{

const char* const Page = "<p>write to a@x.org or b@y.org</p>";
const char* const EmailPattern = "[a-z]+@[a-z]+\\.org";

// Real jobs over the recorder, against a server on 127.0.0.1, fetching through a transfer loop as a
// run does; no start pause.
class UrlJobTest : public ::testing::Test
{
protected:
    UrlJobTest() :
        controller(
            grid, settings,
            [this](int m, RunChannel& run, const RunScope& scope) {
                return ThreadFunction({ settings, lists, &transfers, scope.stopToken() }, m, run);
            },
            0),
        view(controller)
    {
        setList(IdentityKind::Referers, "https://ref.example/\n");
        setList(IdentityKind::UserAgents, "TestAgent/1.0\n");
        setList(IdentityKind::Proxies, "");
        server.serve("/page", Page);
        server.get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here a@x.org", "text/html");
        });
    }

    void TearDown() override { EXPECT_EQ(view.offUiThreadCalls, 0); }

    void setList(IdentityKind kind, const QByteArray& content)
    {
        lists.reloadList(kind, dir.write(identityFileName(kind), content));
    }

    // Routes first: the server reads them unguarded once it runs.
    void startServer() { server.start(); }

    QString url(const std::string& path) const { return QString::fromStdString(server.baseUrl() + path); }

    void fillRows(int n, const std::string& path, const QString& pattern = QString::fromLatin1(EmailPattern))
    {
        grid.setRowCount(n);
        for (int r = 0; r < n; ++r) {
            grid.setCell(r, ColumnUrl, url(path));
            grid.setCell(r, ColumnRegexPattern, pattern);
        }
    }

    TempDir dir;
    TestHttpServer server;
    IdentityLists lists;
    ResultsModel grid;
    RunSettings settings;
    TransferLoop transfers;
    RunController controller;
    RunRecorder view;
};

} // namespace

TEST_F(UrlJobTest, OneWorkerFillsEveryRowInOrderAndScrollsFromRowTen)
{
    startServer();
    fillRows(30, "/page");
    grid.setCell(7, ColumnUrl, url("/missing"));
    settings.ThreadCount = 1;
    const RunSummary s = runToEnd(controller);

    for (int r = 0; r < 30; ++r) {
        SCOPED_TRACE(r);
        const bool missing = r == 7;
        EXPECT_EQ(view.shown[r], (QStringList { "Fetching page...", missing ? "0" : "2" }));
        EXPECT_EQ(grid.cell(r, ColumnMatches), missing ? "" : "a@x.org||b@y.org||");
        EXPECT_EQ(grid.result(r).outcome.text, missing ? "HTTP 404" : "");
        EXPECT_EQ(grid.result(r).outcome.kind, missing ? OutcomeKind::HttpStatus : OutcomeKind::Fetched);
        EXPECT_EQ(grid.result(r).outcome.httpStatus, missing ? 404 : 200);
    }
    // Rows arrive in batches: the grid scrolls to the last row begun in each, which with one
    // worker only moves forward and ends at row 29 - 10; "Urls processed" likewise ends at 30.
    ASSERT_FALSE(view.scrolls.empty());
    EXPECT_TRUE(std::is_sorted(view.scrolls.begin(), view.scrolls.end()));
    EXPECT_GE(view.scrolls.front(), 0);
    EXPECT_EQ(view.scrolls.back(), 19);
    ASSERT_GE(view.completedTexts.size(), 2);
    EXPECT_EQ(view.completedTexts.front(), "0");
    EXPECT_EQ(view.completedTexts.back(), "30");
    for (qsizetype i = 1; i < view.completedTexts.size(); ++i)
        EXPECT_LT(view.completedTexts[i - 1].toInt(), view.completedTexts[i].toInt());

    EXPECT_EQ(s.rows, 30);
    EXPECT_EQ(s.fetched, 29);
    EXPECT_EQ(s.failed, 1);
    EXPECT_EQ(s.matches, 58);
    EXPECT_EQ(view.messages.last(), "Extraction terminated");
}

TEST_F(UrlJobTest, TheRowIsReadWhenItsJobStarts)
{
    // While row 0 is fetched, row 2 gets a pattern that matches.
    server.get("/edit", [this](const httplib::Request&, httplib::Response& res) {
        // An edit on the UI thread, as the user would make it in the grid.
        runOnThreadOf(
            &grid, [this] { grid.setData(grid.index(2, ColumnRegexPattern), QString::fromLatin1(EmailPattern)); });
        res.set_content(Page, "text/html");
    });
    startServer();
    fillRows(3, "/page", QStringLiteral("nothing-matches-this"));
    grid.setCell(0, ColumnUrl, url("/edit"));
    settings.ThreadCount = 1;
    runToEnd(controller);
    EXPECT_EQ(grid.cell(1, ColumnMatchesNumber), "0");
    EXPECT_EQ(grid.cell(2, ColumnMatchesNumber), "2");
}

TEST_F(UrlJobTest, MatchValuesReachTheRowStoreExactly)
{
    // Row 0's values hold the separator, so its text alone would read as three values; row 1's do not.
    server.serve("/bars", "<i>a||b</i><i>c</i>");
    server.serve("/plain", "<i>a</i><i>b</i>");
    startServer();
    fillRows(2, "/bars", QStringLiteral("<i>(.*?)</i>"));
    grid.setCell(1, ColumnUrl, url("/plain"));
    grid.setCell(0, ColumnRegexReplace, QStringLiteral("$1"));
    grid.setCell(1, ColumnRegexReplace, QStringLiteral("$1"));
    runToEnd(controller);
    EXPECT_EQ(grid.cell(0, ColumnMatches), "a||b||c||");
    EXPECT_EQ(grid.result(0).values, (QStringList { "a||b", "c" }));
    EXPECT_EQ(grid.result(1).values, (QStringList { "a", "b" }));
    // The next run starts from empty match lists.
    grid.setCell(0, ColumnUrl, url("/missing"));
    runToEnd(controller);
    EXPECT_EQ(grid.result(0).values, QStringList());
}

TEST_F(UrlJobTest, DrawnIdentitiesAreSentAndEmptyListsSendNoHeader)
{
    // Read under the lock as well: the response reaches the run through a socket, which
    // ThreadSanitizer does not follow.
    std::mutex seenMutex;
    std::vector<std::string> referers, agents;
    const auto seen = [&] {
        std::lock_guard lock(seenMutex);
        return std::pair(referers, agents);
    };
    server.get("/who", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(seenMutex);
        referers.push_back(req.has_header("Referer") ? req.get_header_value("Referer") : "(none)");
        agents.push_back(req.has_header("User-Agent") ? req.get_header_value("User-Agent") : "(none)");
        res.set_content(Page, "text/html");
    });
    startServer();
    fillRows(4, "/who");
    settings.ThreadCount = 2;
    runToEnd(controller);
    EXPECT_EQ(seen().first, (std::vector<std::string>(4, "https://ref.example/")));
    EXPECT_EQ(seen().second, (std::vector<std::string>(4, "TestAgent/1.0")));

    // Empty lists: no header, and every row still completes with one worker.
    setList(IdentityKind::Referers, "");
    setList(IdentityKind::UserAgents, "");
    {
        std::lock_guard lock(seenMutex);
        referers.clear();
        agents.clear();
    }
    settings.ThreadCount = 1;
    const RunSummary s = runToEnd(controller);
    EXPECT_EQ(s.fetched, 4);
    EXPECT_EQ(seen().first, (std::vector<std::string>(4, "(none)")));
    EXPECT_EQ(seen().second, (std::vector<std::string>(4, "(none)")));
}

TEST_F(UrlJobTest, ProxiesEnabledWithAnEmptyListAreRefusedAndNeverBypassed)
{
    std::atomic<int> requests { 0 };
    server.get("/counted", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content(Page, "text/html");
    });
    startServer();
    controller.setStartCheck([this] { return proxyRefusal(settings, lists); });
    fillRows(5, "/page");
    settings.EnableProxies = true;
    QString refusal;
    EXPECT_FALSE(controller.ButtonStartClick(&refusal));
    EXPECT_EQ(refusal,
        "You cannot run with \"Enable proxies\" checked because \"proxies.txt\" holds no proxy\r\n"
        "Add proxies to \"proxies.txt\" or uncheck \"Enable proxies\"");
    EXPECT_TRUE(view.runningStates.empty());

    // Unchecked, an empty list is never drawn from.
    settings.EnableProxies = false;
    EXPECT_EQ(runToEnd(controller).fetched, 5);

    // Found empty only at draw time (as after a reload during the run): each row fails with the
    // outcome, no request goes out directly, and the workers live on.
    fillRows(5, "/counted");
    controller.setStartCheck(nullptr);
    settings.EnableProxies = true;
    settings.ThreadCount = 1;
    const RunSummary s = runToEnd(controller);
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(s.failed, 5);
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(grid.cell(r, ColumnMatchesNumber), "0");
        EXPECT_EQ(grid.result(r).outcome.text, noProxyOutcome());
        EXPECT_EQ(grid.result(r).outcome.kind, OutcomeKind::NoProxy);
    }
}

TEST_F(UrlJobTest, TheDrawnProxyCarriesTheRequest)
{
    // A second server plays the proxy: it gets the request line with the whole URL.
    TestHttpServer proxy;
    std::atomic<int> proxied { 0 };
    proxy.get(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++proxied;
        res.set_content(Page, "text/html");
    });
    proxy.start();
    setList(IdentityKind::Proxies, QByteArray("127.0.0.1:") + QByteArray::number(proxy.port()) + "\n");
    grid.setRowCount(2);
    for (int r = 0; r < 2; ++r) {
        grid.setCell(r, ColumnUrl, QStringLiteral("http://through-the-proxy.invalid/p"));
        grid.setCell(r, ColumnRegexPattern, QString::fromLatin1(EmailPattern));
    }
    settings.EnableProxies = true;
    const RunSummary s = runToEnd(controller);
    EXPECT_EQ(proxied, 2);
    EXPECT_EQ(s.fetched, 2);
    EXPECT_EQ(grid.cell(1, ColumnMatchesNumber), "2");
}

TEST_F(UrlJobTest, AbortLetsStartedRowsFinishAndSkipsTheRest)
{
    // Five workers hold rows 0 to 4 at the server until Abort has been pressed.
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    bool release = false;
    server.get("/held", [&](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(m);
        ++arrived;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return release; });
        res.set_content(Page, "text/html");
    });
    startServer();
    fillRows(20, "/held");
    settings.ThreadCount = 5;
    bool ended = false;
    RunSummary s;
    QObject::connect(&controller, &RunController::finished, &controller, [&](const RunSummary& r) {
        s = r;
        ended = true;
    });
    ASSERT_TRUE(controller.ButtonStartClick());
    ASSERT_TRUE(spinUntil([&] {
        std::lock_guard lock(m);
        return arrived == 5;
    }));
    controller.ButtonAbortClick();
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(spinUntil([&] { return ended; }));

    for (int r = 0; r < 20; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(grid.cell(r, ColumnMatchesNumber), r < 5 ? "2" : "");
        EXPECT_EQ(grid.cell(r, ColumnMatches), r < 5 ? "a@x.org||b@y.org||" : "");
    }
    {
        // Also orders every handler's last look at these locals before the test's frame goes away.
        std::lock_guard lock(m);
        EXPECT_EQ(arrived, 5);
    }
    // Only the five started rows were counted; their first steps may reach the UI in any order.
    for (const QString& c : view.completedTexts)
        EXPECT_TRUE(c.toInt() >= 0 && c.toInt() <= 5) << c.toStdString();
    EXPECT_EQ(s.started, 5);
    EXPECT_TRUE(s.aborted);
    EXPECT_EQ(s.notRun, 15);
    EXPECT_EQ(view.messages.last(), "Extraction aborted");
}

// The owner's stop reaches the rows under way: their fetches end at once as "stopped", the rows done
// keep their results and the run ends well before the server lets go of its pages (30 s). Both
// ways of stopping: a request answered by finished(), and stopAndWait.
TEST_F(UrlJobTest, AStopEndsTheRowsUnderWayAndKeepsTheRowsDone)
{
    RawSocketServer holding([](RawSocketServer::Connection& c) {
        c.readHead();
        c.pause(30000);
    });
    startServer();
    settings.ThreadCount = 4;
    for (const bool andWait : { false, true }) {
        SCOPED_TRACE(andWait ? "stopAndWait" : "requestStop");
        const int heldBefore = holding.connections();
        // Rows 0 and 1 come at once, rows 2 to 5 are held, rows 6 and 7 wait for a worker.
        fillRows(8, "/page");
        for (int r = 2; r < 8; ++r)
            grid.setCell(r, ColumnUrl, QString::fromStdString(holding.baseUrl() + "/held"));
        bool ended = false;
        RunSummary s;
        const auto c
            = QObject::connect(&controller, &RunController::finished, &controller, [&](const RunSummary& r) {
                  s = r;
                  ended = true;
              });
        ASSERT_TRUE(controller.ButtonStartClick());
        ASSERT_TRUE(spinUntil([&] {
            return holding.connections() - heldBefore == 4 && grid.cell(1, ColumnMatchesNumber) == "2";
        })) << "held "
            << holding.connections() - heldBefore;
        const auto start = std::chrono::steady_clock::now();
        if (andWait) {
            controller.stopAndWait();
            EXPECT_TRUE(ended) << "finished() did not come before stopAndWait returned";
            EXPECT_FALSE(controller.isRunning());
        } else {
            controller.requestStop();
            EXPECT_TRUE(spinUntil([&] { return ended; }, 10000));
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        QObject::disconnect(c);
        EXPECT_LT(seconds, 2.0) << "the stop did not reach the fetches under way";

        for (int r = 0; r < 2; ++r) {
            EXPECT_EQ(grid.cell(r, ColumnMatchesNumber), "2") << r;
            EXPECT_EQ(grid.cell(r, ColumnMatches), "a@x.org||b@y.org||") << r;
            EXPECT_FALSE(grid.result(r).failed()) << r;
        }
        for (int r = 2; r < 6; ++r) {
            EXPECT_EQ(grid.cell(r, ColumnMatchesNumber), "0") << r;
            EXPECT_EQ(grid.result(r).outcome.kind, OutcomeKind::Stopped) << r;
            EXPECT_EQ(grid.result(r).outcome.text, "stopped") << r;
        }
        for (int r = 6; r < 8; ++r)
            EXPECT_EQ(grid.cell(r, ColumnMatchesNumber), "") << r;
        EXPECT_TRUE(s.stopped);
        EXPECT_EQ(s.started, 6);
        EXPECT_EQ(s.notRun, 2);
        EXPECT_EQ(s.fetched, 2);
        // A late end from the controller thread changes nothing.
        spinUntil([] { return false; }, 100);
        EXPECT_FALSE(controller.isRunning());
    }
    holding.stop();
}

// Each way a fetch can fail is a kind of its own in the row; the text and the status stay the fetch's.
TEST(UrlJobOutcome, EachFetchKindIsARowKind)
{
    using Kind = FetchOutcome::Kind;
    const struct {
        Kind fetch;
        OutcomeKind row;
    } cases[] = {
        { Kind::Ok, OutcomeKind::Fetched },
        { Kind::HttpStatus, OutcomeKind::HttpStatus },
        { Kind::Timeout, OutcomeKind::Timeout },
        { Kind::Dns, OutcomeKind::NameLookup },
        { Kind::Refused, OutcomeKind::Refused },
        { Kind::Tls, OutcomeKind::Tls },
        { Kind::ProxyAuth, OutcomeKind::Proxy },
        { Kind::TooManyRedirects, OutcomeKind::TooManyRedirects },
        { Kind::BadProxy, OutcomeKind::Proxy },
        { Kind::UnsupportedScheme, OutcomeKind::Scheme },
        { Kind::Other, OutcomeKind::FetchFailed },
        { Kind::TooLarge, OutcomeKind::TooLarge },
        { Kind::Stopped, OutcomeKind::Stopped },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.fetch));
        FetchOutcome fetch;
        fetch.kind = c.fetch;
        fetch.httpStatus = c.fetch == Kind::Ok ? 200 : 503;
        fetch.text = c.fetch == Kind::Ok ? QString() : QStringLiteral("text %1").arg(int(c.fetch));
        const RowOutcome row = rowOutcome(fetch);
        EXPECT_EQ(row.kind, c.row);
        EXPECT_EQ(row.failed(), !fetch.ok());
        EXPECT_EQ(row.httpStatus, fetch.httpStatus);
        EXPECT_EQ(row.text, fetch.text);
    }
}

// What a fetch ended with reaches the row store, the tally and the exports as its kind, never as a
// text to be read back.
TEST_F(UrlJobTest, EachRowsOutcomeReachesTheStoreAndTheExports)
{
    server.serve("/large", std::string(4000, 'x'));
    server.redirect("/to-page", "/page");
    startServer();
    fillRows(5, "/to-page");
    grid.setCell(1, ColumnUrl, url("/missing"));
    grid.setCell(2, ColumnUrl, url("/large"));
    grid.setCell(3, ColumnUrl, QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()));
    grid.setCell(4, ColumnUrl, QStringLiteral("gopher://127.0.0.1/"));
    settings.MaxPageBytes = 1000;
    const RunSummary s = runToEnd(controller);
    const QString refusing = grid.cell(3, ColumnUrl);
    const struct {
        OutcomeKind kind;
        int count;
        int attempts;
        int status;
        QString finalUrl; // where the redirect led
        QString charset;
        QString tooltip;
    } expected[] = { { OutcomeKind::Fetched, 2, 1, 200, url("/page"), "utf-8", "" },
        { OutcomeKind::HttpStatus, 0, 1, 404, url("/missing"), "", "HTTP 404\n1 attempt, status 404" },
        { OutcomeKind::TooLarge, 0, 1, 200, url("/large"), "",
            "page larger than 1000 bytes\n1 attempt, status 200" },
        { OutcomeKind::Refused, 0, 1, 0, refusing, "", "connection refused\n1 attempt, no status" },
        { OutcomeKind::Scheme, 0, 0, 0, "", "", "unsupported scheme \"gopher\"\nno request made, no status" } };
    const QList<QByteArray> lines = exportJsonLines(grid).split('\n');
    ASSERT_EQ(lines.size(), 6) << exportJsonLines(grid).toStdString();
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(r);
        const RowResult& result = grid.result(r);
        EXPECT_EQ(result.phase, RowPhase::Done);
        EXPECT_EQ(result.row, r);
        EXPECT_EQ(result.outcome.kind, expected[r].kind) << result.outcome.text.toStdString();
        EXPECT_EQ(result.count, expected[r].count);
        EXPECT_EQ(result.outcome.text.isEmpty(), r == 0) << result.outcome.text.toStdString();
        EXPECT_EQ(grid.data(grid.index(r, ColumnMatchesNumber), Qt::ToolTipRole).toString(), expected[r].tooltip);
        EXPECT_EQ(grid.data(grid.index(r, ColumnMatchesNumber), ResultsModel::FailedRole).toBool(), r != 0);
        const QJsonObject json = QJsonDocument::fromJson(lines[r]).object();
        EXPECT_EQ(json.value("outcome").toString(), result.outcome.text);
        EXPECT_EQ(json.value("count").toInt(), expected[r].count);
        EXPECT_EQ(result.outcome.attempts, expected[r].attempts);
        EXPECT_EQ(json.value("attempts").toInt(-1), expected[r].attempts);
        EXPECT_EQ(json.value("status").toInt(0), expected[r].status);
        EXPECT_EQ(json.value("status").isNull(), expected[r].status == 0);
        EXPECT_EQ(json.value("final_url").toString(), expected[r].finalUrl);
        EXPECT_EQ(json.value("charset").toString(), expected[r].charset);
    }
    EXPECT_EQ(grid.result(1).outcome.httpStatus, 404);
    EXPECT_EQ(s.fetched, 1);
    EXPECT_EQ(s.failed, 4);
    EXPECT_EQ(exportCsv(grid),
        QStringLiteral("row,url,match\r\n1,%1,a@x.org\r\n1,%1,b@y.org\r\n").arg(url("/to-page")).toUtf8());
}

// Pages that declare no charset (served compressed, as the test server does for a client that offers
// it) give the matches of a word in their own script.
TEST_F(UrlJobTest, UndeclaredPagesGiveTheMatchesOfAWordInTheirScript)
{
    const std::vector<ScriptSample>& pages = undeclaredScriptSamples();
    const int n = int(pages.size());
    for (int i = 0; i < n; ++i) {
        server.serve("/undeclared/" + std::to_string(i),
            "<html><body><p>" + encodedIn(pages[i].charset, pages[i].text) + "</p></body></html>", 200,
            "text/html");
    }
    startServer();
    grid.setRowCount(n);
    for (int i = 0; i < n; ++i) {
        grid.setCell(i, ColumnUrl, url("/undeclared/" + std::to_string(i)));
        grid.setCell(i, ColumnRegexPattern, QString::fromUtf8(pages[i].word));
    }
    runToEnd(controller);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(pages[i].charset);
        const RowOutcome& outcome = grid.result(i).outcome;
        EXPECT_EQ(grid.result(i).values, QStringList { QString::fromUtf8(pages[i].word) })
            << outcome.text.toStdString();
        EXPECT_EQ(outcome.charsetSource.toStdString(), pages[i].utf8 ? "utf-8" : "detected")
            << outcome.charset.toStdString();
    }
}
