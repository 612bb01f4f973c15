/*
 * Exercises RunController end to end over a ResultsModel grid. Each test fills rows, picks
 * settings and installs the jobs it wants through the fixture's factory. It then either runs to
 * the end with runToEnd or starts with ButtonStartClick and spins until finished() fires. Jobs
 * report through the RunChannel they are given (rowStarted, then rowFinished), and the tests check
 * the grid cells, the RunSummary and what the RunRecorder saw. Worker creation can be swapped with
 * setWorkerStarter to count or fail threads, and thread-local destructors count which worker
 * threads have really exited.
 */
#include "RunRecorder.h"

#include "engine/MyConsumerItemThreadMod.h"
#include "engine/RunChannel.h"
#include "engine/RunController.h"
#include "engine/RunScope.h"
#include "engine/RunSettings.h"
#include "results/StringGridUtil.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{

// A job's result: one value (or none), and a failed fetch's text (or none).
RowResult finished(int row, int count, const QString& value = {}, const QString& failure = {})
{
    // Row and count are always set. values gets a one-item list only for a non-empty value, and a
    // non-empty failure marks the outcome as an HTTP status with that text. For example
    // finished(4, 1, "hit", "HTTP 500") gives row 4 a count of 1, values {"hit"} and a failed
    // outcome, while finished(4, 0) leaves values and outcome at their defaults.
    RowResult r;
    r.row = row;
    r.count = count;
    if (!value.isEmpty())
        r.values = QStringList { value };
    if (!failure.isEmpty()) {
        r.outcome.kind = OutcomeKind::HttpStatus;
        r.outcome.text = failure;
    }
    return r;
}

// A grid of n rows that all have a pattern.
void fillRows(ResultsModel& grid, int n)
{
    grid.setRowCount(n);
    for (int r = 0; r < n; ++r) {
        grid.setCell(r, ColumnUrl, QStringLiteral("http://127.0.0.1/%1").arg(r));
        grid.setCell(r, ColumnRegexPattern, QStringLiteral("x"));
    }
}

// A fixture with a row store, settings, a controller without the start pause whose jobs are
// whatever the test's factory makes, and a recorder of what the run shows.
class RunControllerTest : public ::testing::Test
{
protected:
    // The controller's factory ignores the RunScope and calls the member factory when a job is
    // made, so a test can assign factory between runs and the next run uses it. grid, settings and
    // factory are declared before controller, and view after it, so each is built before the
    // member that refers to it.
    RunControllerTest() :
        controller(
            grid, settings, [this](int m, RunChannel& run, const RunScope&) { return factory(m, run); }, 0),
        view(controller)
    {
    }

    // Runs after every test: the recorder must not have counted any call made off the UI thread.
    void TearDown() override { EXPECT_EQ(view.offUiThreadCalls, 0); }

    // Counts the workers made, making real ones.
    void countWorkers()
    {
        // Each worker made bumps the atomic counter, then the queue and its lock are handed to
        // TMyConsumerItemMod::Create.
        controller.setWorkerStarter([this](JobQueue& q, std::mutex& l) {
            ++workersMade;
            return TMyConsumerItemMod::Create(q, l);
        });
    }

    ResultsModel grid;
    RunSettings settings;
    // The jobs of the next run; these tests need no run scope.
    std::function<Job(int, RunChannel&)> factory = [](int, RunChannel&) { return Job([] {}); };
    RunController controller;
    RunRecorder view;
    std::atomic<int> workersMade { 0 };
};

} // namespace

TEST_F(RunControllerTest, PoolIsTheSmallerOfThreadCountAndRowCount)
{
    struct Case {
        int threads, rows, workers;
    };
    // Each case is { threads, rows, expected workers }: 8 threads and 3 rows give 3 workers, 4 and
    // 100 give 4, and 0 rows give no worker at all.
    for (const Case c : { Case { 8, 3, 3 }, Case { 4, 100, 4 }, Case { 4, 0, 0 }, Case { 1, 5, 1 } }) {
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.rows << " rows");
        // Counter, starter, rows and thread count are reset per case, since the fixture's
        // controller is reused across the four runs.
        workersMade = 0;
        countWorkers();
        fillRows(grid, c.rows);
        settings.ThreadCount = c.threads;
        std::atomic<int> ran { 0 };
        factory = [&](int, RunChannel&) { return Job([&] { ++ran; }); };

        const RunSummary s = runToEnd(controller);
        EXPECT_EQ(s.workers, c.workers);
        EXPECT_EQ(s.workersStarted, c.workers);
        EXPECT_EQ(workersMade, c.workers);
        EXPECT_EQ(ran, c.rows);
        // ThreadsNumber reports the configured count, not the pool: the 8-thread, 3-row case still
        // reports 8.
        EXPECT_EQ(controller.ThreadsNumber(), c.threads);
        EXPECT_EQ(view.messages.last(), "Extraction terminated");
        EXPECT_FALSE(controller.isRunning());
    }
    // Every run switched the window to running and back, in that order.
    EXPECT_EQ(view.runningStates, (std::vector<bool> { true, false, true, false, true, false, true, false }));
}

TEST_F(RunControllerTest, OneWorkerRunsTheRowsInRowOrder)
{
    fillRows(grid, 200);
    settings.ThreadCount = 1;
    // Pushed to only from the single worker thread, and read after runToEnd returns.
    std::vector<int> order;
    factory = [&](int m, RunChannel&) { return Job([&order, m] { order.push_back(m); }); };
    runToEnd(controller);
    ASSERT_EQ(order.size(), 200u);
    for (int m = 0; m < 200; ++m)
        EXPECT_EQ(order[size_t(m)], m);
}

TEST_F(RunControllerTest, MoreRowsThanTheQueueHoldsAllRunOnce)
{
    // 12000 rows, more than the job queue holds at once, run by 4 workers.
    const int rows = 12000;
    fillRows(grid, rows);
    settings.ThreadCount = 4;
    // One atomic counter per row, since four workers increment them at once; a row run twice or
    // never leaves a count other than 1.
    std::vector<std::atomic<int>> runs(rows);
    factory = [&](int m, RunChannel&) { return Job([&runs, m] { ++runs[size_t(m)]; }); };
    const RunSummary s = runToEnd(controller);
    EXPECT_EQ(s.workers, 4);
    int once = 0;
    for (const auto& r : runs)
        once += r == 1;
    EXPECT_EQ(once, rows);
}

TEST_F(RunControllerTest, AJobThatThrowsEndsOnlyItsWorker)
{
    fillRows(grid, 100);
    settings.ThreadCount = 4;
    std::atomic<int> ran { 0 };
    factory = [&](int m, RunChannel&) {
        return Job([&ran, m] {
            // Only row 5 throws: its worker ends, the other three run the remaining 99 rows, and
            // the run still ends normally.
            if (m == 5)
                throw std::runtime_error("row 5 fails");
            ++ran;
        });
    };
    runToEnd(controller);
    EXPECT_EQ(ran, 99);
    EXPECT_EQ(view.messages.last(), "Extraction terminated");
}

TEST_F(RunControllerTest, EveryJobThrowingEndsEachWorkerAfterOneJob)
{
    fillRows(grid, 100);
    settings.ThreadCount = 4;
    std::atomic<int> ran { 0 };
    factory = [&](int, RunChannel&) {
        // Each worker runs exactly one job and dies on its throw. With 4 workers ran is 4 and the
        // other 96 rows never run, yet the run still ends.
        return Job([&ran] {
            ++ran;
            throw std::runtime_error("fails");
        });
    };
    runToEnd(controller);
    EXPECT_EQ(ran, 4);
    EXPECT_EQ(view.messages.last(), "Extraction terminated");
}

TEST_F(RunControllerTest, AllWorkersDeadWhileTheQueueIsFullEndsTheRun)
{
    // Both workers hold their first job until the queue is full and the controller is about to
    // wait for room; then both fail, and nobody is left to make room.
    const int rows = 12000;
    fillRows(grid, rows);
    settings.ThreadCount = 2;
    // Every row is queued at once, as the rows of many hosts would be.
    settings.PerHost = 0;
    std::mutex gateMutex;
    std::condition_variable gateOpened;
    bool gate = false;
    std::atomic<int> ran { 0 };
    factory = [&](int m, RunChannel&) {
        // The factory is asked for a row's job before that job is queued. Rows 0 and 1 are held by
        // the two workers and the next DefaultCapacity rows fill the queue, so the test takes the
        // request for row DefaultCapacity + 2 as the moment the queue is full and opens the gate.
        if (m == JobQueue::DefaultCapacity + 2) {
            // Setting the flag under the mutex keeps a worker that sits between its predicate
            // check and its wait from missing the notify.
            std::lock_guard lock(gateMutex);
            gate = true;
            gateOpened.notify_all();
        }
        return Job([&] {
            ++ran;
            std::unique_lock lock(gateMutex);
            // The predicate covers a notify that came before the wait began, and any spurious
            // wake-up.
            gateOpened.wait(lock, [&] { return gate; });
            // Unlocked before the sleep, so both workers pass the gate and sleep at the same time
            // rather than one after the other.
            lock.unlock();
            // Long enough for the controller to be inside its wait for room.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            throw std::runtime_error("fails");
        });
    };
    runToEnd(controller);
    // Both workers die on their first job, so only two jobs ever ran; the run must still end
    // although the queue stays full.
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(view.messages.last(), "Extraction terminated");
}

TEST_F(RunControllerTest, WorkersThatCannotBeMadeDoNotHoldTheRun)
{
    fillRows(grid, 50);
    settings.ThreadCount = 3;
    std::atomic<int> ran { 0 };
    factory = [&](int, RunChannel&) { return Job([&ran] { ++ran; }); };

    // The second of three fails: the other two do every row.
    int attempt = 0;
    // The second call throws the error a failed thread creation gives, so three workers are
    // planned, two start, and those two share all 50 rows.
    controller.setWorkerStarter([&](JobQueue& q, std::mutex& l) {
        if (++attempt == 2)
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        return TMyConsumerItemMod::Create(q, l);
    });
    RunSummary s = runToEnd(controller);
    EXPECT_EQ(s.workers, 3);
    EXPECT_EQ(s.workersStarted, 2);
    EXPECT_EQ(ran, 50);

    // None can be made: the rows are dropped and the run still ends.
    ran = 0;
    // The explicit std::thread return type is needed because a lambda that only throws would
    // otherwise deduce void.
    controller.setWorkerStarter([](JobQueue&, std::mutex&) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    });
    s = runToEnd(controller);
    EXPECT_EQ(s.workersStarted, 0);
    // With no worker at all, every row is counted as not run and the window still returns to its
    // idle state.
    EXPECT_EQ(s.notRun, 50);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(view.runningStates.back(), false);
}

TEST_F(RunControllerTest, AbortDuringTheStartPauseIsCleared)
{
    fillRows(grid, 20);
    settings.ThreadCount = 2;
    std::atomic<int> ran { 0 };
    factory = [&](int, RunChannel&) {
        return Job([&] {
            // The job counts only when it sees the abort flag clear, so ran reaching 20 shows that
            // the click made as the run became running was undone.
            if (!settings.StopThreadingFlag)
                ++ran;
        });
    };
    // Abort pressed as soon as the window shows the running state, before the pause ends.
    view.onEnableDisable = [&](bool running) {
        // Fires on each state switch the recorder sees; only the switch to running presses Abort.
        if (running)
            controller.ButtonAbortClick();
    };
    const RunSummary s = runToEnd(controller);
    EXPECT_EQ(ran, 20);
    EXPECT_FALSE(s.aborted);
    EXPECT_EQ(view.messages.last(), "Extraction terminated");
}

TEST_F(RunControllerTest, AbortFlagDecidesTheEndMessageAndTheNextRunClearsIt)
{
    fillRows(grid, 3);
    // Every job sets the abort flag itself, so the run ends as aborted although nobody pressed
    // Abort.
    factory = [&](int, RunChannel&) { return Job([&] { settings.StopThreadingFlag = true; }); };
    RunSummary s = runToEnd(controller);
    EXPECT_TRUE(s.aborted);
    EXPECT_EQ(view.messages.last(), "Extraction aborted");
    // The flag stays set after the run.
    EXPECT_TRUE(settings.StopThreadingFlag);

    factory = [](int, RunChannel&) { return Job([] {}); };
    // The new run starts with the flag still set; aborted being false and the normal end message
    // show it was cleared at the start.
    s = runToEnd(controller);
    EXPECT_FALSE(s.aborted);
    EXPECT_EQ(view.messages.last(), "Extraction terminated");
}

TEST_F(RunControllerTest, SecondRunClearsResultsAndRestartsTheCounters)
{
    fillRows(grid, 6);
    settings.ThreadCount = 2;
    // The first run fills every row; the second only the even ones, once its clock has shown a time.
    bool second = false;
    int timeUpdatesBefore = 0;
    factory = [&](int m, RunChannel& run) {
        // second and timeUpdatesBefore are captured by reference and read on worker threads, but
        // are written only between runs.
        return Job([this, &second, &timeUpdatesBefore, &run, m] {
            // In the second run row 0 waits up to about 5 s (5000 sleeps of 1 ms) until the
            // recorder has counted a new time update, so the second run's clock has shown a time
            // before the run ends.
            if (second && m == 0)
                for (int i = 0; i < 5000 && view.timeUpdates <= timeUpdatesBefore; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Odd rows report nothing in the second run, so their cells stay as the second start
            // left them.
            if (second && m % 2)
                return;
            run.rowStarted(m);
            run.rowFinished(finished(m, 1, QStringLiteral("hit"), QStringLiteral("HTTP 500")));
        });
    };
    runToEnd(controller);
    second = true;
    timeUpdatesBefore = view.timeUpdates;
    const qsizetype completedBefore = view.completedTexts.size();
    const qsizetype timeBefore = view.timeTexts.size();
    runToEnd(controller);

    for (int r = 0; r < 6; ++r) {
        SCOPED_TRACE(r);
        // Odd rows are empty although the first run filled them, so a start clears earlier results
        // while the pattern column is kept.
        EXPECT_EQ(grid.cell(r, ColumnMatchesNumber), r % 2 ? "" : "1");
        EXPECT_EQ(grid.cell(r, ColumnMatches), r % 2 ? "" : "hit");
        EXPECT_EQ(grid.result(r).outcome.text, r % 2 ? "" : "HTTP 500");
        EXPECT_EQ(grid.cell(r, ColumnRegexPattern), "x");
    }
    ASSERT_GT(view.completedTexts.size(), completedBefore);
    // The first texts after the second start show the counters from zero: completed "0" and time
    // "00:00:00".
    EXPECT_EQ(view.completedTexts[completedBefore], "0");
    ASSERT_GT(view.timeTexts.size(), timeBefore);
    EXPECT_EQ(view.timeTexts[timeBefore], "00:00:00");
}

TEST_F(RunControllerTest, StartIsRefusedWithoutAPatternOrWhileRunning)
{
    fillRows(grid, 3);
    grid.setCell(1, ColumnRegexPattern, QString());
    QString refusal;
    // Row 1's empty pattern refuses the start with this fixed text, before anything switches the
    // window to running.
    EXPECT_FALSE(controller.ButtonStartClick(&refusal));
    EXPECT_EQ(refusal,
        "You cannot run because one or more rows haven't regular expressions\r\n"
        "Remember that 'Regex Pattern' column is mandatory while 'Regex replacement' "
        "column is optional");
    EXPECT_EQ(controller.firstRowWithoutPattern(), 1);
    EXPECT_TRUE(view.runningStates.empty());
    EXPECT_FALSE(controller.isRunning());

    // The extra rule is asked only once every row has a pattern.
    grid.setCell(1, ColumnRegexPattern, QStringLiteral("x"));
    // A non-empty text from the start check refuses the run with that text; it is asked only after
    // the pattern check passes.
    controller.setStartCheck([] { return QStringLiteral("no proxy"); });
    EXPECT_EQ(controller.firstRowWithoutPattern(), -1);
    EXPECT_FALSE(controller.ButtonStartClick(&refusal));
    EXPECT_EQ(refusal, "no proxy");
    EXPECT_TRUE(view.runningStates.empty());

    // A second Start while the first run is going does nothing.
    controller.setStartCheck(nullptr);
    std::mutex holdMutex;
    // Held by the test thread, so each job blocks in its lock_guard and the run keeps going until
    // the unlock below.
    holdMutex.lock();
    factory = [&](int, RunChannel&) { return Job([&] { std::lock_guard lock(holdMutex); }); };
    bool ended = false;
    // Starts true, so only an actual false from the end handler passes the check below.
    bool startedFromEndHandler = true;
    QObject::connect(&controller, &RunController::finished, &controller, [&](const RunSummary&) {
        ended = true;
        // A Start from inside the finished handler must be refused; runningStates holding a single
        // true/false pair confirms that no second run began.
        startedFromEndHandler = controller.ButtonStartClick();
    });
    ASSERT_TRUE(controller.ButtonStartClick());
    // A refusal because a run is going leaves the text empty, unlike the pattern and start-check
    // refusals.
    EXPECT_FALSE(controller.ButtonStartClick(&refusal));
    EXPECT_TRUE(refusal.isEmpty());
    holdMutex.unlock();
    EXPECT_TRUE(spinUntil([&] { return ended; }));
    EXPECT_FALSE(startedFromEndHandler);
    EXPECT_EQ(view.runningStates, (std::vector<bool> { true, false }));
}

namespace
{

// Counts the workers whose thread-local state has been destroyed: a thread that is still running
// (or was detached) has not got there yet.
std::atomic<int> threadsEnded { 0 };
// The destructor of a thread_local runs as its thread exits. used is set only inside a job, so
// threads that never ran one, such as the test's own thread, are not counted.
struct ThreadEndCounter {
    bool used = false;
    ~ThreadEndCounter()
    {
        if (used)
            ++threadsEnded;
    }
};
thread_local ThreadEndCounter threadEnd;

} // namespace

TEST_F(RunControllerTest, StopEndsTheRunWithItsThreadsJoinedAndKeepsWhatWasDone)
{
    fillRows(grid, 1000);
    settings.ThreadCount = 4;
    threadsEnded = 0;
    factory = [&](int m, RunChannel& run) {
        return Job([this, &run, m] {
            // Set before the flag check, so a worker counts even if every job it takes after the
            // stop returns at once.
            threadEnd.used = true;
            // As the real job: the abort flag is looked at once, before the row begins.
            if (settings.StopThreadingFlag)
                return;
            run.rowStarted(m);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            run.rowFinished(finished(m, 1, QStringLiteral("hit")));
        });
    };
    RunSummary s;
    bool ended = false;
    int endedThreadsAtFinish = -1;
    QObject::connect(&controller, &RunController::finished, &controller, [&](const RunSummary& r) {
        s = r;
        ended = true;
        endedThreadsAtFinish = threadsEnded;
    });
    ASSERT_TRUE(controller.ButtonStartClick());
    // Waits until row 20 shows its result, so some rows are done and, at 5 ms per job, most of the
    // 1000 are not when the stop comes.
    ASSERT_TRUE(spinUntil([&] { return grid.cell(20, ColumnMatchesNumber) == "1"; }));
    controller.requestStop();
    EXPECT_TRUE(controller.isStopping());
    ASSERT_TRUE(spinUntil([&] { return ended; }));

    EXPECT_TRUE(s.aborted);
    EXPECT_TRUE(s.stopped);
    EXPECT_EQ(s.message, "Extraction aborted");
    // Read inside the finished handler: all four worker threads must have exited by the time
    // finished() is delivered.
    EXPECT_EQ(endedThreadsAtFinish, 4) << "every worker thread is joined before the end is announced";
    EXPECT_GT(s.notRun, 0);
    // Every row begun was finished and shown; the others stayed empty.
    int done = 0;
    for (int r = 0; r < 1000; ++r) {
        const QString& count = grid.cell(r, ColumnMatchesNumber);
        EXPECT_TRUE(count == "1" || count.isEmpty()) << "row " << r << ": " << count.toStdString();
        done += count == "1";
    }
    // A row shows "1" exactly when it was started, and started plus notRun accounts for all 1000
    // rows.
    EXPECT_EQ(done, s.started);
    EXPECT_EQ(s.started + s.notRun, 1000);
}

TEST_F(RunControllerTest, DestroyingTheControllerMidRunStopsAndJoinsWithoutDeadlock)
{
    fillRows(grid, 5000);
    settings.ThreadCount = 8;
    threadsEnded = 0;
    std::atomic<int> began { 0 };
    auto doomed = std::make_unique<RunController>(
        grid, settings,
        [&](int m, RunChannel& run, const RunScope&) {
            return Job([&run, &began, m] {
                threadEnd.used = true;
                ++began;
                run.rowStarted(m);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                run.rowFinished(finished(m, 0));
            });
        },
        // A long start pause: destroying also ends the pause at once.
        0);
    bool finishedSeen = false;
    QObject::connect(doomed.get(), &RunController::finished, [&] { finishedSeen = true; });
    ASSERT_TRUE(doomed->ButtonStartClick());
    // Sixteen begun rows mean the run is well under way with eight workers before the controller
    // is destroyed.
    ASSERT_TRUE(spinUntil([&] { return began >= 16; }));
    doomed.reset();
    // Right after the destructor returns, all eight worker threads have exited, so destruction
    // stops the run and joins its workers.
    EXPECT_EQ(threadsEnded, 8);
    // Nothing is delivered to a controller that is gone.
    spinUntil([] { return false; }, 100);
    // No finished() reached the lambda in the 100 ms after destruction.
    EXPECT_FALSE(finishedSeen);

    // The same during the start pause.
    auto paused = std::make_unique<RunController>(
        grid, settings, [](int, RunChannel&, const RunScope&) { return Job([] {}); }, 60000);
    // A 60 s start pause: destroying right after the start must not wait that long.
    ASSERT_TRUE(paused->ButtonStartClick());
    paused.reset();
}

TEST_F(RunControllerTest, ResultsArriveInFewBatchesEachRowOnceWithItsOutcome)
{
    const int rows = 20000;
    fillRows(grid, rows);
    settings.ThreadCount = 4;
    factory = [&](int m, RunChannel& run) {
        return Job([&run, m] {
            run.rowStarted(m);
            run.rowFinished(
                finished(m, m % 3, QStringLiteral("v%1").arg(m), m % 7 ? QString() : QStringLiteral("HTTP 404")));
        });
    };
    int changes = 0;
    QObject::connect(
        &grid, &ResultsModel::dataChanged, &controller, [&](const QModelIndex& a, const QModelIndex& b) {
            // Counts only changes whose whole range lies in the result columns, from
            // ColumnMatchesNumber on.
            if (a.column() >= ColumnMatchesNumber && b.column() >= ColumnMatchesNumber)
                ++changes;
        });
    const RunSummary s = runToEnd(controller);

    std::vector<int> seen(rows, 0);
    for (const RunProgress& b : view.batches)
        for (const RowResult& r : b.results)
            ++seen[size_t(r.row)];
    for (int r = 0; r < rows; ++r) {
        ASSERT_EQ(seen[size_t(r)], 1) << "row " << r;
        // Each row's count, value and failure text match what its job sent: count m % 3, value
        // "v<m>", and "HTTP 404" for every seventh row.
        ASSERT_EQ(grid.cell(r, ColumnMatchesNumber), QString::number(r % 3)) << "row " << r;
        ASSERT_EQ(grid.cell(r, ColumnMatches), QStringLiteral("v%1").arg(r)) << "row " << r;
        ASSERT_EQ(grid.result(r).outcome.text, r % 7 ? "" : "HTTP 404") << "row " << r;
    }
    // Results are delivered in batches: fewer than 2000 deliveries for 20000 rows.
    EXPECT_LT(view.batches.size(), size_t(rows / 10)) << "deliveries for " << rows << " rows";
    // The two clears at the start, then one change per batch that carried rows.
    size_t batchesWithRows = 0;
    for (const RunProgress& b : view.batches)
        batchesWithRows += !b.started.empty() || !b.results.empty();
    // Two changes come from the clears at the start; after that, each batch carrying started rows
    // or results gives exactly one change.
    EXPECT_EQ(size_t(changes), 2 + batchesWithRows);
    // Rows 0, 7, 14 and so on fail: for 20000 rows that is (20000 + 6) / 7 = 2858.
    EXPECT_EQ(s.failed, (rows + 6) / 7);
    EXPECT_EQ(view.batches.back().tally.completed, rows);
}

TEST_F(RunControllerTest, AnEditOfARowNotYetBegunReachesItsJob)
{
    fillRows(grid, 5);
    settings.ThreadCount = 1;
    std::mutex gateMutex;
    std::condition_variable gateOpened;
    bool gate = false;
    std::vector<QString> patterns(5);
    factory = [&](int m, RunChannel& run) {
        return Job([&, m] {
            if (m == 0) {
                std::unique_lock lock(gateMutex);
                // Row 0 holds the only worker for up to 20 s until the gate opens, so row 3 has
                // not begun when the grid is edited.
                gateOpened.wait_for(lock, std::chrono::seconds(20), [&] { return gate; });
            }
            // rowStarted hands back the row's data as it is when the row begins, so this reads the
            // pattern in the grid at that moment.
            patterns[size_t(m)] = run.rowStarted(m).pattern;
            run.rowFinished(finished(m, 0));
        });
    };
    bool ended = false;
    QObject::connect(&controller, &RunController::finished, &controller, [&] { ended = true; });
    ASSERT_TRUE(controller.ButtonStartClick());
    // As the user would: an edit in the grid while row 0 is under way.
    grid.setData(grid.index(3, ColumnRegexPattern), QStringLiteral("edited"));
    {
        std::lock_guard lock(gateMutex);
        gate = true;
    }
    gateOpened.notify_all();
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    EXPECT_EQ(patterns[3], "edited");
    // Row 4 was not edited and still carries the fillRows pattern.
    EXPECT_EQ(patterns[4], "x");
}

// stopAndWait ends the run before it returns, finished() once (none later from the controller
// thread), and does nothing without a run; also during a long start pause.
TEST_F(RunControllerTest, StopAndWaitEndsTheRunOnceBeforeItReturns)
{
    fillRows(grid, 3);
    RunController paused(
        grid, settings, [](int, RunChannel&, const RunScope&) { return Job([] {}); }, 60000);
    int finishedCount = 0;
    RunSummary last;
    QObject::connect(&paused, &RunController::finished, [&](const RunSummary& s) {
        ++finishedCount;
        last = s;
    });
    // With no run, stopAndWait neither blocks nor emits finished().
    paused.stopAndWait();
    EXPECT_EQ(finishedCount, 0);

    ASSERT_TRUE(paused.ButtonStartClick());
    // Called during the 60 s start pause, it returns with the run ended, one finished() sent and
    // all three rows counted as not run.
    paused.stopAndWait();
    EXPECT_EQ(finishedCount, 1);
    EXPECT_FALSE(paused.isRunning());
    EXPECT_TRUE(last.stopped);
    EXPECT_EQ(last.notRun, 3);
    // Spins 100 ms so that any late finished() from the controller thread would be delivered
    // before the count is checked.
    spinUntil([] { return false; }, 100);
    EXPECT_EQ(finishedCount, 1) << "a second finished() came";

    // After the end it does nothing again.
    paused.stopAndWait();
    EXPECT_EQ(finishedCount, 1);
}

TEST_F(RunControllerTest, ARunOfSomeRowsRunsOnlyThemAndKeepsTheOthers)
{
    fillRows(grid, 6);
    settings.ThreadCount = 2;
    std::mutex madeMutex;
    std::vector<int> made;
    factory = [&](int m, RunChannel& run) {
        {
            const std::lock_guard lock(madeMutex);
            made.push_back(m);
        }
        return Job([&run, m] {
            run.rowStarted(m);
            run.rowFinished(finished(m, 1, QStringLiteral("first %1").arg(m)));
        });
    };
    runToEnd(controller);
    made.clear();

    // The pattern rule looks at the rows of the run only.
    grid.setCell(2, ColumnRegexPattern, QString());
    QString refusal;
    // An empty row list is refused, with no refusal text.
    EXPECT_FALSE(controller.startRows({}, &refusal));
    EXPECT_TRUE(refusal.isEmpty());
    // Row 2's pattern was cleared, so a run that includes it is refused with the usual text.
    EXPECT_FALSE(controller.startRows({ 2, 3 }, &refusal));
    EXPECT_EQ(refusal, RunController::noPatternRefusal());

    RunSummary summary;
    bool ended = false;
    QObject::connect(&controller, &RunController::finished, &controller, [&](const RunSummary& s) {
        summary = s;
        ended = true;
    });
    factory = [&](int m, RunChannel& run) {
        {
            const std::lock_guard lock(madeMutex);
            made.push_back(m);
        }
        return Job([&run, m] {
            run.rowStarted(m);
            run.rowFinished(finished(m, 2, QStringLiteral("again %1").arg(m)));
        });
    };
    // Rows 1 and 4 have patterns, so the blank pattern of row 2 does not block this run.
    ASSERT_TRUE(controller.startRows({ 1, 4 }, &refusal)) << refusal.toStdString();
    EXPECT_EQ(controller.runRowCount(), 2);
    ASSERT_TRUE(spinUntil([&] { return ended; }));
    // The factory is asked only for the chosen rows, in the order given.
    EXPECT_EQ(made, (std::vector<int> { 1, 4 }));
    for (int r = 0; r < 6; ++r) {
        SCOPED_TRACE(r);
        const bool again = r == 1 || r == 4;
        // The rows outside the run keep the first run's results.
        EXPECT_EQ(grid.cell(r, ColumnMatchesNumber), again ? "2" : "1");
        EXPECT_EQ(grid.cell(r, ColumnMatches), QString::fromLatin1(again ? "again %1" : "first %1").arg(r));
    }
    EXPECT_EQ(summary.rows, 2);
    EXPECT_EQ(summary.started, 2);
    EXPECT_EQ(summary.notRun, 0);
    // matches sums the counts of the rows run: 2 + 2 = 4.
    EXPECT_EQ(summary.matches, 4);
    // Two workers: the smaller of the thread count (2) and the row count (2).
    EXPECT_EQ(summary.workers, 2);
}
