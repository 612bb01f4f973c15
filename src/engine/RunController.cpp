#include "engine/RunController.h"

#include "engine/MyConsumerItemThreadMod.h"
#include "engine/RowJobs.h"
#include "engine/RowScheduler.h"
#include "engine/RowSource.h"
#include "engine/RunChannel.h"
#include "engine/RunScope.h"
#include "engine/RunSettings.h"
#include "engine/UpdateGUIThread.h"
#include "fetch/UrlOrigin.h"
#include "results/StringGridUtil.h"

#include <QtDebug>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

RunController::RunController(
    ResultsModel& rows, RunSettings& settings, JobFactory ThreadFunction, int startPauseMs, QObject* parent) :
    QObject(parent),
    m_rows(rows),
    m_settings(settings),
    m_threadFunction(std::move(ThreadFunction)),
    m_startWorker(&TMyConsumerItemMod::Create),
    m_startPauseMs(std::max(startPauseMs, 0))
{
    m_batchTimer.setInterval(BatchIntervalMs);
    connect(&m_batchTimer, &QTimer::timeout, this, &RunController::deliverBatch);
}

RunController::~RunController()
{
    // The controller thread never waits for this thread, so it always comes to its end; what it
    // posts here afterwards dies with this object.
    requestStop();
    if (m_aThreadStart.joinable())
        m_aThreadStart.join();
}

QString RunController::noPatternRefusal()
{
    return QStringLiteral("You cannot run because one or more rows haven't regular expressions\r\n"
                          "Remember that 'Regex Pattern' column is mandatory while 'Regex replacement' "
                          "column is optional");
}

QString RunController::fetchingPageText()
{
    return runningRowText();
}

int RunController::firstRowWithoutPattern() const
{
    for (int r = 0; r < m_rows.rowCount(); ++r)
        if (m_rows.cell(r, ColumnRegexPattern).isEmpty())
            return r;
    return -1;
}

QString RunController::startRefusal() const
{
    if (firstRowWithoutPattern() >= 0)
        return noPatternRefusal();
    return m_startCheck ? m_startCheck() : QString();
}

bool RunController::ButtonStartClick(QString* refusal)
{
    return start(nullptr, refusal);
}

bool RunController::startRows(std::vector<int> rows, QString* refusal)
{
    if (refusal)
        refusal->clear();
    if (rows.empty())
        return false;
    return start(std::make_shared<const std::vector<int>>(std::move(rows)), refusal);
}

bool RunController::startStream(std::shared_ptr<RowSource> source, QString* refusal)
{
    if (refusal)
        refusal->clear();
    if (!source || source->rowCount() == 0)
        return false;
    return start(nullptr, refusal, std::move(source));
}

bool RunController::start(
    std::shared_ptr<const std::vector<int>> rows, QString* refusal, std::shared_ptr<RowSource> source)
{
    if (refusal)
        refusal->clear();
    // Taken here, on this thread, so a second click cannot start a second run.
    if (m_running || m_inEndHandler)
        return false;
    QString text;
    if (rows) {
        for (const int r : *rows)
            if (m_rows.cell(r, ColumnRegexPattern).isEmpty()) {
                text = noPatternRefusal();
                break;
            }
        if (text.isEmpty() && m_startCheck)
            text = m_startCheck();
    } else if (source) {
        text = m_startCheck ? m_startCheck() : QString();
    } else {
        text = startRefusal();
    }
    if (!text.isEmpty()) {
        if (refusal)
            *refusal = std::move(text);
        return false;
    }

    m_streamed = source != nullptr;
    if (m_streamed) {
        m_channel = std::make_shared<RunChannel>(std::move(source));
    } else {
        if (rows) {
            m_rows.clearResults(*rows);
        } else {
            ClearGridColumn(m_rows, ColumnMatchesNumber);
            ClearGridColumn(m_rows, ColumnMatches);
        }
        // Every row's inputs, so a job's row number is its row in the store whichever rows run.
        std::vector<RowInput> inputs;
        inputs.reserve(size_t(m_rows.rowCount()));
        for (int r = 0; r < m_rows.rowCount(); ++r)
            inputs.push_back({ m_rows.cell(r, ColumnUrl), m_rows.cell(r, ColumnRegexPattern),
                m_rows.cell(r, ColumnRegexReplace) });
        m_channel = std::make_shared<RunChannel>(std::move(inputs));
    }
    m_runRows = std::move(rows);
    m_summary = RunSummary();
    m_summary.rows = m_runRows ? int(m_runRows->size()) : m_channel->rowCount();
    m_stopRequested = false;
    m_stopSource = std::stop_source();
    ++m_runId;
    m_running = true;
    // Edits of the inputs reach jobs that have not started yet.
    if (!m_streamed)
        m_editForwarding = connect(&m_rows, &QAbstractItemModel::dataChanged, this, &RunController::forwardEdits);
    // Before the controller thread exists: an Abort pressed now is cleared by it after the pause.
    Q_EMIT runStarted();
    try {
        m_aThreadStart = std::thread(
            [this, stop = m_stopSource.get_token(), runId = m_runId] { controllerThread(stop, runId); });
    } catch (...) {
        // runStarted has gone out: its finished() goes too, with no row run.
        m_summary.notRun = m_summary.rows;
        m_stopRequested = true;
        ExtractionThreadTerminated(m_runId);
        throw;
    }
    m_batchTimer.start();
    return true;
}

void RunController::ButtonAbortClick()
{
    m_settings.StopThreadingFlag = true;
}

void RunController::requestStop()
{
    {
        std::lock_guard lock(m_pauseMutex);
        m_stopRequested = true;
    }
    m_settings.StopThreadingFlag = true;
    m_stopSource.request_stop();
    m_pauseWake.notify_all();
}

void RunController::stopAndWait()
{
    if (!m_running)
        return;
    requestStop();
    // Prompt: the rows under way end within moments of the stop.
    if (m_aThreadStart.joinable())
        m_aThreadStart.join();
    ExtractionThreadTerminated(m_runId);
}

void RunController::setStartCheck(std::function<QString()> check)
{
    m_startCheck = std::move(check);
}

void RunController::setWorkerStarter(WorkerStarter starter)
{
    m_startWorker = std::move(starter);
}

void RunController::forwardEdits(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (!m_channel || topLeft.column() > ColumnRegexReplace)
        return;
    const int lastColumn = std::min(bottomRight.column(), int(ColumnRegexReplace));
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r)
        for (int c = topLeft.column(); c <= lastColumn; ++c)
            m_channel->setInput(r, c, m_rows.cell(r, c));
}

void RunController::controllerThread(std::stop_token stop, quint64 runId)
{
    try {
        ParallelPing2(std::move(stop));
    } catch (const std::exception& e) {
        qWarning("run controller: %s", e.what());
    } catch (...) {
        qWarning("run controller: unknown error");
    }
    // Queued: it runs on this object's thread after this thread has ended, or never when the
    // object is gone by then.
    QMetaObject::invokeMethod(
        this, [this, runId] { ExtractionThreadTerminated(runId); }, Qt::QueuedConnection);
}

void RunController::ParallelPing2(std::stop_token stop)
{
    const std::shared_ptr<RunChannel> run = m_channel;
    const std::shared_ptr<const std::vector<int>> only = m_runRows;
    const int rows = only ? int(only->size()) : run->rowCount();
    {
        std::unique_lock lock(m_pauseMutex);
        m_pauseWake.wait_for(
            lock, std::chrono::milliseconds(m_startPauseMs), [this] { return m_stopRequested.load(); });
    }
    // An Abort during the pause is forgotten; a stop request is not.
    m_settings.StopThreadingFlag = m_stopRequested.load();
    m_threadsNumber = std::max(1, m_settings.ThreadCount.load());
    const int W = std::min(rows, m_threadsNumber.load());
    m_summary.workers = W;
    // Rows start in row order as the origins' caps allow, and wait for their retries here.
    RowSource& source = run->source();
    RowScheduler scheduler(
        run->rowCount(), m_settings.PerHost, [run](int m) { return urlOrigin(run->input(m).url); },
        only ? *only : std::vector<int>(), [&source] { return source.horizon(); });
    source.setHorizonMoved([&scheduler] { scheduler.wake(); });
    // Before the scheduler goes: no call may reach it afterwards.
    struct HorizonCalls {
        RowSource& source;
        ~HorizonCalls() { source.setHorizonMoved({}); }
    } const horizonCalls { source };
    // A stop ends every wait at once.
    const std::stop_callback endWaits(stop, [&scheduler] { scheduler.drain(); });
    // Ended below once every worker has been joined.
    auto scope = std::make_unique<RunScope>(W, std::move(stop), &scheduler);

    const auto began = std::chrono::steady_clock::now();
    std::unique_ptr<TUpdateGUIThread> clock;
    try {
        clock = std::make_unique<TUpdateGUIThread>([run](std::chrono::milliseconds t) { run->setElapsed(t); });
    } catch (const std::exception& e) {
        qWarning("run controller: no clock thread: %s", e.what());
    }

    std::mutex takeLock;
    JobQueue queue(JobQueue::DefaultCapacity);
    std::vector<std::thread> workers;
    for (int i = 0; i < W; ++i) {
        try {
            workers.push_back(m_startWorker(queue, takeLock));
        } catch (const std::exception& e) {
            qWarning("run controller: worker %d of %d not started: %s", i + 1, W, e.what());
        } catch (...) {
            qWarning("run controller: worker %d of %d not started", i + 1, W);
        }
    }
    RowJobs jobs(scheduler, [&](int m) { return guardedJob(m, *run, *scope); });
    const auto check = [&] {
        // Nobody is left to run a row; after Abort the waits end and the jobs skip themselves.
        if (queue.consumers() == 0)
            return RowScheduler::Interrupt::Close;
        return m_settings.StopThreadingFlag ? RowScheduler::Interrupt::Drain : RowScheduler::Interrupt::None;
    };
    try {
        // push() lets go once no worker is left (all ended through errors): the rows not queued by
        // then are dropped and keep the empty cells of the run's start.
        while (const std::optional<int> m = scheduler.next(check)) {
            if (!queue.push(jobs.attempt(*m)))
                break;
        }
    } catch (const std::exception& e) {
        // A job that could not be made ends the queuing; the stop signals still end the run.
        qWarning("run controller: queuing ended: %s", e.what());
    } catch (...) {
        qWarning("run controller: queuing ended");
    }
    // Rows left waiting for a retry (the queuing ended early) end with their last attempt's outcome.
    scheduler.next([] { return RowScheduler::Interrupt::Close; });
    for (size_t i = 0; i < workers.size(); ++i)
        if (!queue.push(Job()))
            break;
    for (std::thread& w : workers)
        w.join();
    scope.reset();
    m_summary.workersStarted = int(workers.size());
    clock.reset();
    m_summary.elapsedMs
        = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();

    const RunTally& tally = run->tally();
    const int started = tally.started;
    const int completed = tally.completed;
    m_summary.started = started;
    m_summary.failed = tally.failed + (started - completed);
    m_summary.fetched = completed - tally.failed;
    m_summary.notRun = rows - started;
    m_summary.matches = tally.matches;
    m_summary.retried = tally.retried;
}

Job RunController::guardedJob(int m, RunChannel& run, const RunScope& scope)
{
    // An error escaping the job still ends its worker, but is logged and leaves the row with a
    // count and the reason.
    return [job = m_threadFunction(m, run, scope), &run, m] {
        try {
            job();
        } catch (const std::exception& e) {
            qWarning("row %d: job failed: %s", m + 1, e.what());
            run.rowFailed(m, QStringLiteral("job failed: %1").arg(QString::fromUtf8(e.what())));
            throw;
        } catch (...) {
            qWarning("row %d: job failed", m + 1);
            run.rowFailed(m, QStringLiteral("job failed"));
            throw;
        }
    };
}

void RunController::deliverBatch()
{
    if (!m_channel)
        return;
    const RunProgress batch = m_channel->take();
    if (batch.isEmpty())
        return;
    if (m_streamed) {
        Q_EMIT progress(batch);
        return;
    }
    int first = m_rows.rowCount();
    int last = -1;
    const auto touch = [&](int row) {
        first = std::min(first, row);
        last = std::max(last, row);
    };
    for (const int row : batch.started) {
        if (row < m_rows.rowCount()) {
            m_rows.setRunningQuietly(row);
            touch(row);
        }
    }
    for (const RowResult& r : batch.results) {
        if (r.row < m_rows.rowCount()) {
            m_rows.setResultQuietly(r.row, r);
            touch(r.row);
        }
    }
    if (last >= 0)
        m_rows.notifyCellsChanged(first, last, ColumnMatchesNumber, ColumnMatches);
    Q_EMIT progress(batch);
}

void RunController::ExtractionThreadTerminated(quint64 runId)
{
    // stopAndWait has ended this run already; the controller thread's own call comes after it.
    if (!m_running || runId != m_runId)
        return;
    if (m_aThreadStart.joinable())
        m_aThreadStart.join();
    m_batchTimer.stop();
    disconnect(m_editForwarding);
    deliverBatch();
    m_running = false;
    m_summary.aborted = m_settings.StopThreadingFlag;
    m_summary.stopped = m_stopRequested;
    m_summary.message
        = m_summary.aborted ? QStringLiteral("Extraction aborted") : QStringLiteral("Extraction terminated");
    const RunSummary summary = m_summary;
    m_inEndHandler = true;
    // Runs from the event loop: nothing may escape into it.
    try {
        Q_EMIT finished(summary);
    } catch (const std::exception& e) {
        qWarning("end of run: %s", e.what());
    } catch (...) {
        qWarning("end of run: unknown error");
    }
    m_inEndHandler = false;
}
