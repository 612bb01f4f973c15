// Runs from the main window against a local server: the running state, counts, tooltips, the
// muted failed rows, the summary, Abort, the refusals, and closing during a run.
#include "MainWindowFixture.h"
#include "app/MainWindowRules.h"
#include "engine/RunController.h"
#include "engine/UrlJob.h"
#include "results/StringGridUtil.h"
#include "support/TestHttpServer.h"
#include "ui/FailedRowDelegate.h"
#include "ui/ResultsGrid.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{

// /two.html gives two matches with this pattern, /none.html none.
const char* const Email = "[a-z]+@[a-z]+\\.org";

// Adds a local server with a page whose answer the test can hold back, for runs from the main
// window.
class MainWindowRun : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        server.serve("/two.html", "<p>a@x.org and b@y.org</p>");
        server.serve("/none.html", "<p>nothing here</p>");
        // Holds its answer until the test lets it go (bounded, so a failing test still ends).
        server.get("/slow.html", [this](const httplib::Request&, httplib::Response& res) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!release && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // The held page gives one match once released.
            res.set_content("<p>slow@x.org</p>", "text/html");
        });
        // The fetcher keeps idle connections; a short keep-alive lets stop() end quickly.
        server.server().set_keep_alive_timeout(1);
        server.start();
    }

    void TearDown() override
    {
        // Releases a held /slow.html handler before the windows and the server go.
        release = true;
        MainWindowFixture::TearDown();
        server.stop();
    }

    QString url(const char* path, const char* pattern = Email) const
    {
        // Builds "<base><path>||<pattern>"; the pattern defaults to Email.
        return QString::fromStdString(server.baseUrl()) + QLatin1String(path) + QStringLiteral("||")
            + QLatin1String(pattern);
    }

    bool ended()
    {
        return waitFor([this] { return !ws->run().isRunning(); });
    }
    QString label(const char* name) const { return child<QLabel>(name)->text(); }
    // The status bar's current message, where the run's summary and the stopping text appear.
    QString statusText() const { return form->statusBar()->currentMessage(); }

    TestHttpServer server;
    std::atomic<bool> release { false };
};

// The threads of this process.
int threadCount()
{
    // Each entry under /proc/self/task is one thread of this process, so this reads only on Linux.
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

TEST_F(MainWindowRun, WholeRunShowsCountsOutcomesAndTheSummary)
{
    // One worker, so the rows start in order and "Urls processed" ends at the last one.
    makeWindow(1);
    // /gone.html has no route and fails with HTTP 404.
    load(urlFile("urls.txt", { url("/two.html"), url("/none.html"), url("/gone.html") }));
    // A stale count, so the test can see that the start clears it.
    ws->rows().setCell(1, ColumnMatchesNumber, "17"); // stale

    // The running state as the run starts.
    std::vector<std::pair<std::string, bool>> atStart;
    // Records the controls' state the moment the run starts. The form is the connection's context.
    QObject::connect(&ws->run(), &RunController::runStarted, form, [&] {
        for (const char* name : { "ButtonStart", "ButtonAbort", "ButtonClear1", "ButtonClear2", "ButtonLoad1",
                 "ComboBoxRegex", "ButtonExport", "TextField1", "ButtonApplyRegex", "ComboTrackBarNumberThreads",
                 "ComboTrackBarTimeoutThreads", "ChkEnableProxies", "ChkRemoveDuplicated", "StringGrid1" })
            atStart.emplace_back(name, child<QWidget>(name)->isEnabled());
        // isVisibleTo(form), because the form itself is never shown.
        atStart.emplace_back("progress", child<QProgressBar>("ProgressBarRun")->isVisibleTo(form));
        atStart.emplace_back("menu", form->findChild<QAction*>("MenuItemExit")->isEnabled());
    });

    prompter.expectMessage("Extraction terminated");
    auto* start = child<QPushButton>("ButtonStart");
    start->click();
    // Disabled inside its own handler: a second start does nothing and asks nothing.
    EXPECT_FALSE(start->isEnabled());
    // A second start while running does nothing. The scripted prompter would fail on any extra
    // question.
    form->ButtonStartClick();
    // At the start nothing has been counted yet, and the stale count is already cleared.
    EXPECT_EQ(label("LabelCompleted"), "0");
    EXPECT_EQ(ws->rows().cell(1, ColumnMatchesNumber), "");
    ASSERT_TRUE(ended()) << prompter.asked.join(" | ").toStdString();

    // The controls that load, clear, choose the pattern or export are disabled; threads, timeout,
    // proxies, de-duplication, Apply and the grid stay enabled.
    const std::vector<std::pair<std::string, bool>> expectedAtStart = { { "ButtonStart", false },
        { "ButtonAbort", true }, { "ButtonClear1", false }, { "ButtonClear2", false }, { "ButtonLoad1", false },
        { "ComboBoxRegex", false }, { "ButtonExport", false }, { "TextField1", false },
        { "ButtonApplyRegex", true }, { "ComboTrackBarNumberThreads", true },
        { "ComboTrackBarTimeoutThreads", true }, { "ChkEnableProxies", true }, { "ChkRemoveDuplicated", true },
        { "StringGrid1", true }, { "progress", true }, { "menu", true } };
    EXPECT_EQ(atStart, expectedAtStart);

    EXPECT_EQ(ws->rows().cell(0, ColumnMatchesNumber), "2");
    // Each match is followed by "||", including the last.
    EXPECT_EQ(ws->rows().cell(0, ColumnMatches), "a@x.org||b@y.org||");
    EXPECT_EQ(ws->rows().cell(1, ColumnMatchesNumber), "0");
    EXPECT_EQ(ws->rows().cell(2, ColumnMatchesNumber), "0");

    // The failed row's outcome is its count's tooltip, and its count is muted.
    auto* grid = child<ResultsGrid>("StringGrid1");
    const QModelIndex failed = grid->model()->index(2, ColumnMatchesNumber);
    const QModelIndex fine = grid->model()->index(1, ColumnMatchesNumber);
    // The tooltip gives the outcome, then the attempts and the status.
    EXPECT_EQ(failed.data(Qt::ToolTipRole).toString(), "HTTP 404\n1 attempt, status 404");
    // A row that did not fail has no tooltip.
    EXPECT_FALSE(fine.data(Qt::ToolTipRole).isValid());
    auto* delegate = qobject_cast<FailedRowDelegate*>(grid->itemDelegateForColumn(ColumnMatchesNumber));
    ASSERT_NE(delegate, nullptr);
    QStyleOptionViewItem muted;
    muted.palette = grid->palette();
    // initStyleOption mutes a failed row: italic, with the palette's disabled text colour.
    delegate->initStyleOption(&muted, failed);
    QStyleOptionViewItem plain;
    plain.palette = grid->palette();
    delegate->initStyleOption(&plain, fine);
    EXPECT_TRUE(muted.font.italic());
    EXPECT_FALSE(plain.font.italic());
    EXPECT_EQ(muted.palette.color(QPalette::Text), grid->palette().color(QPalette::Disabled, QPalette::Text));
    EXPECT_NE(muted.palette.color(QPalette::Text), plain.palette.color(QPalette::Text));

    // Idle again, with the summary in the status bar and the bar gone.
    EXPECT_TRUE(start->isEnabled());
    EXPECT_FALSE(child<QPushButton>("ButtonAbort")->isEnabled());
    EXPECT_TRUE(child<QWidget>("ButtonLoad1")->isEnabled());
    EXPECT_FALSE(child<QProgressBar>("ProgressBarRun")->isVisibleTo(form));
    EXPECT_EQ(label("LabelCompleted"), "3");
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(label("LabelTime")).hasMatch())
        << label("LabelTime").toStdString();
    // Three rows, one of them failed, and two matches in all.
    EXPECT_TRUE(statusText().startsWith("3 pages, 1 failed, 2 matches in 00:00:")) << statusText().toStdString();
}

TEST_F(MainWindowRun, AbortLeavesTheRowsNotStartedEmpty)
{
    makeWindow(1);
    // The slow first row holds the other three back with one worker.
    load(urlFile("urls.txt", { url("/slow.html"), url("/two.html"), url("/two.html"), url("/two.html") }));
    prompter.expectMessage("Extraction aborted");
    child<QPushButton>("ButtonStart")->click();
    ASSERT_TRUE(waitFor([&] { return label("LabelCompleted") == "1"; })) << label("LabelCompleted").toStdString();
    // Abort while rows 1 to 3 have not started.
    child<QPushButton>("ButtonAbort")->click();
    // Release the held page so its fetch can finish and the run can end.
    release = true;
    ASSERT_TRUE(ended());
    EXPECT_EQ(ws->rows().cell(0, ColumnMatchesNumber), "1");
    for (int r = 1; r < 4; ++r)
        EXPECT_EQ(ws->rows().cell(r, ColumnMatchesNumber), "") << r;
    EXPECT_EQ(label("LabelCompleted"), "1");
    // The three unstarted rows are named in the summary.
    EXPECT_TRUE(statusText().endsWith("(aborted, 3 not run)")) << statusText().toStdString();
    EXPECT_FALSE(child<QPushButton>("ButtonAbort")->isEnabled());

    // The next run clears the flag and runs every row.
    prompter.expectMessage("Extraction terminated");
    child<QPushButton>("ButtonStart")->click();
    ASSERT_TRUE(ended());
    // Row 3 ran this time and found two matches.
    EXPECT_EQ(ws->rows().cell(3, ColumnMatchesNumber), "2");
}

TEST_F(MainWindowRun, StartedRowTenRowsDownScrollsToTheTop)
{
    makeWindow(1);
    // Shown, because scrolling and rowAt need real geometry.
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    QStringList lines;
    // Row 15 is held, which keeps it as the row last started.
    for (int r = 0; r < 40; ++r)
        lines.append(url(r == 15 ? "/slow.html" : "/none.html"));
    load(urlFile("urls.txt", lines));
    auto* grid = child<ResultsGrid>("StringGrid1");
    // Scrolled fully right, to check that the run's scrolling keeps the horizontal position.
    grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    const int horizontal = grid->horizontalScrollBar()->value();

    prompter.expectMessage("Extraction terminated");
    child<QPushButton>("ButtonStart")->click();
    // 16 rows started, rows 0 to 15.
    ASSERT_TRUE(waitFor([&] { return label("LabelCompleted") == "16"; })) << label("LabelCompleted").toStdString();
    // Row 15 started, so the view scrolled to put row 5, ten rows above it, at the top.
    EXPECT_EQ(grid->rowAt(0), 5);
    EXPECT_EQ(grid->horizontalScrollBar()->value(), horizontal);
    release = true;
    ASSERT_TRUE(ended());
}

TEST_F(MainWindowRun, StartRefusesRowsWithoutAPatternAndProxiesWithoutAList)
{
    makeWindow();
    load(urlFile("urls.txt", { url("/two.html"), "http://b.example/", url("/none.html") }));
    prompter.expectMessage(RunController::noPatternRefusal());
    child<QPushButton>("ButtonStart")->click();
    EXPECT_FALSE(ws->run().isRunning());
    EXPECT_TRUE(child<QPushButton>("ButtonStart")->isEnabled());
    EXPECT_FALSE(child<QPushButton>("ButtonAbort")->isEnabled());

    load(urlFile("urls2.txt", { url("/two.html") }));
    child<QCheckBox>("ChkEnableProxies")->setChecked(true);
    // The expected refusal is computed from the same settings and lists the form uses; non-empty
    // means no usable proxy list.
    const QString refusal = proxyRefusal(ws->settings(), ws->lists());
    ASSERT_FALSE(refusal.isEmpty());
    prompter.expectMessage(refusal);
    child<QPushButton>("ButtonStart")->click();
    EXPECT_FALSE(ws->run().isRunning());
    EXPECT_TRUE(child<QPushButton>("ButtonStart")->isEnabled());
}

TEST_F(MainWindowRun, ClosingDuringARunStopsItWaitsAndClosesWithoutAMessage)
{
    // close() returns false while a run is stopping; Exit takes the menu path.
    const std::pair<const char*, std::function<void(TTFormMain&)>> ways[] = {
        { "close", [](TTFormMain& w) { EXPECT_FALSE(w.close()); } },
        { "File > Exit", [](TTFormMain& w) { w.findChild<QAction*>("MenuItemExit")->trigger(); } },
    };
    for (const auto& [how, trigger] : ways) {
        SCOPED_TRACE(how);
        // Each pass starts with the page held again, and with the previous window destroyed before
        // a new one is made.
        release = false;
        desktop.reset();
        makeWindow(1);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        load(urlFile("urls.txt", { url("/slow.html"), url("/two.html"), url("/two.html") }));
        child<QPushButton>("ButtonStart")->click();
        ASSERT_TRUE(waitFor([&] { return label("LabelCompleted") == "1"; }));

        // The window closes only once the run has ended.
        bool visibleAtEnd = false;
        // Records whether the window was still visible when the run finished.
        const auto c = QObject::connect(
            &ws->run(), &RunController::finished, form, [&] { visibleAtEnd = form->isVisible(); });
        QElapsedTimer sinceClose;
        sinceClose.start();
        trigger(*form);
        // Still open, the event loop running, the run stopping.
        EXPECT_TRUE(form->isVisible());
        // Right after the trigger the run is stopping and the status bar says so.
        EXPECT_TRUE(ws->run().isStopping());
        EXPECT_EQ(statusText(), MainWindowRules::stoppingText());

        // The held page is never released: the stop ends its fetch.
        ASSERT_TRUE(waitFor([&] { return !form->isVisible(); }, 10000));
        // Well under the handler's 20-second hold, so the stop cut the held fetch short.
        EXPECT_LT(sinceClose.elapsed(), 2000) << "the stop did not reach the held fetch";
        // Disconnected before visibleAtEnd, a local of this pass, goes out of scope.
        QObject::disconnect(c);
        EXPECT_TRUE(visibleAtEnd);
        EXPECT_FALSE(ws->run().isRunning());
        // The stopped row has no matches and the outcome kind Stopped.
        EXPECT_EQ(ws->rows().cell(0, ColumnMatchesNumber), "0");
        EXPECT_EQ(ws->rows().result(0).outcome.kind, OutcomeKind::Stopped);
        EXPECT_EQ(ws->rows().result(0).outcome.text, "stopped");
        // Row 1 never started.
        EXPECT_EQ(ws->rows().cell(1, ColumnMatchesNumber), "");
        release = true;
        // No end message was asked for (the scripted prompter fails on any).
        EXPECT_TRUE(prompter.asked.filter("Extraction").isEmpty()) << prompter.asked.join(" | ").toStdString();
    }
}

TEST_F(MainWindowRun, DestroyingTheWindowDuringARunWaitsForIt)
{
    makeWindow(1);
    load(urlFile("urls.txt", { url("/slow.html"), url("/two.html") }));
    // Counted after the load and before the run starts its threads.
    const int threadsBefore = threadCount();
    child<QPushButton>("ButtonStart")->click();
    ASSERT_TRUE(waitFor([&] { return label("LabelCompleted") == "1"; }));
    // The page stays held: the stop has to reach its fetch.
    QElapsedTimer sinceClose;
    sinceClose.start();
    // Destroys the window mid-run; the reset returns only after the run has ended.
    desktop.reset();
    EXPECT_LT(sinceClose.elapsed(), 2000) << "the stop did not reach the held fetch";
    EXPECT_FALSE(ws->run().isRunning());
    EXPECT_EQ(ws->rows().result(0).outcome.kind, OutcomeKind::Stopped);
    EXPECT_EQ(ws->rows().result(0).outcome.text, "stopped");
    // Every thread the run started has ended.
    EXPECT_EQ(threadCount(), threadsBefore) << "a thread of the run is left";
}
