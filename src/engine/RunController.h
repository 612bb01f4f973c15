#pragma once

#include "engine/JobQueue.h"
#include "engine/RunEvents.h"
#include "engine/RunSummary.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

class ResultsModel;
class RowSource;
class RunChannel;
class RunScope;
struct RunSettings;

// Makes the job of row m (0-based); called on the controller thread, once per row, in the order the
// rows start. A job asked for a retry (through the scope's scheduler) runs again later, the same
// object. The scope (the run's stop token, transfer loop and scheduler) outlives every job of the run.
using JobFactory = std::function<Job(int m, RunChannel& run, const RunScope& scope)>;
// Creates and starts one worker of a run on its queue and take lock; throws when it cannot.
using WorkerStarter = std::function<std::thread(JobQueue&, std::mutex&)>;

// Runs one extraction at a time over the rows of the row store, or of a RowSource read as the run goes
// (startStream). Start takes a view of the rows' inputs and returns at once; a controller thread sizes the pool,
// queues the rows' jobs as the run's RowScheduler lets them start (per-origin caps, retry waits) and joins the
// workers. What the jobs do comes back to this object's thread in batches (at most every BatchInterval), is
// written into the row store with one change notification per batch and is announced by progress(); the end comes
// as finished(). The engine never waits for this thread. Thread affinity: created, used and destroyed on one
// thread with an event loop (the UI thread). Destroying it during a run stops the run and joins every thread of
// it. Each run has a stop source: requestStop (the owner's stop) requests it, and the fetches and the matching of
// the rows under way end within moments; Abort does not.
class RunController : public QObject
{
    Q_OBJECT
public:
    static constexpr int StartPauseMs = 2000;
    static constexpr int BatchIntervalMs = 50;

    RunController(ResultsModel& rows, RunSettings& settings, JobFactory ThreadFunction,
        int startPauseMs = StartPauseMs, QObject* parent = nullptr);
    ~RunController() override;

    // The refusal text of the first check that fails, or an empty text when a run may start:
    // a row without a pattern first, then the extra check (setStartCheck).
    QString startRefusal() const;
    // The row that refuses a start for want of a pattern (the first such row), or -1.
    int firstRowWithoutPattern() const;
    // Start: true once the run has started (runStarted() has then been emitted). False with the
    // refusal text in *refusal when a check fails, and false with an empty text while a run is under
    // way or its finished() handler runs.
    bool ButtonStartClick(QString* refusal = nullptr);
    // A run of these rows only (ascending, each once), as Start runs them all: the other rows keep
    // their results. The pattern rule looks at these rows alone. False as for Start, and with an
    // empty refusal when there is no row to run.
    bool startRows(std::vector<int> rows, QString* refusal = nullptr);
    // A run over rows read from source as it goes instead of the row store's, which it leaves as
    // it is: the results come only through progress(). The caller has checked the rows' patterns;
    // the extra check still applies. False as for Start.
    bool startStream(std::shared_ptr<RowSource> source, QString* refusal = nullptr);
    // The number of rows the run under way (or the latest) takes.
    int runRowCount() const { return m_summary.rows; }
    // Abort: raises the abort flag and nothing else; jobs test it when they start.
    void ButtonAbortClick();
    // Abort on behalf of the owner (closing, a signal): the start pause ends at once, the run's stop
    // token is requested (rows under way end as "stopped") and the summary is marked stopped, so no
    // end message is due.
    void requestStop();
    // requestStop, then joins the run's threads, delivers the last batch and emits finished()
    // before it returns. Nothing when no run is under way.
    void stopAndWait();
    bool isRunning() const { return m_running; }
    bool isStopping() const { return m_stopRequested; }

    // A second refusal rule, asked after the pattern rule (for "Enable proxies" with no proxy).
    void setStartCheck(std::function<QString()> check);
    // Replaces how workers are made (tests make it fail).
    void setWorkerStarter(WorkerStarter starter);

    // The thread count the latest run took.
    int ThreadsNumber() const { return m_threadsNumber.load(); }
    // The channel of the run under way, or of the latest one; null before the first.
    RunChannel* channel() const { return m_channel.get(); }

    static QString noPatternRefusal();
    static QString fetchingPageText();

Q_SIGNALS:
    // The run has begun: columns 3 and 4 are empty, the window goes to its running state.
    void runStarted();
    // A batch has been written into the row store.
    void progress(const RunProgress& batch);
    // The run has ended and every thread of it has been joined.
    void finished(const RunSummary& summary);

private:
    // rows: null for every row. source: set for a run that does not read the row store.
    bool start(std::shared_ptr<const std::vector<int>> rows, QString* refusal,
        std::shared_ptr<RowSource> source = nullptr);
    void controllerThread(std::stop_token stop, quint64 runId);
    void ParallelPing2(std::stop_token stop);
    // This object's thread.
    void deliverBatch();
    // The end of run runId; a late call for a run already ended is ignored.
    void ExtractionThreadTerminated(quint64 runId);
    void forwardEdits(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    // Row m's job from the factory, logging an error that escapes it and ending its row.
    Job guardedJob(int m, RunChannel& run, const RunScope& scope);

    ResultsModel& m_rows;
    RunSettings& m_settings;
    JobFactory m_threadFunction;
    WorkerStarter m_startWorker;
    std::function<QString()> m_startCheck;
    const int m_startPauseMs;

    bool m_running = false;
    bool m_inEndHandler = false;
    std::atomic<bool> m_stopRequested { false };
    // The run under way's; a fresh one per run.
    std::stop_source m_stopSource;
    quint64 m_runId = 0;
    std::mutex m_pauseMutex;
    std::condition_variable m_pauseWake;
    std::atomic<int> m_threadsNumber { 0 };
    std::shared_ptr<RunChannel> m_channel;
    // The rows of the run under way when it takes only some; null when it takes all.
    std::shared_ptr<const std::vector<int>> m_runRows;
    // The run under way reads a source of its own and writes nothing into the row store.
    bool m_streamed = false;
    QTimer m_batchTimer;
    QMetaObject::Connection m_editForwarding;
    // Written by the controller thread before it ends, read here after it has been joined.
    RunSummary m_summary;
    // aThreadStart: the controller thread of the run under way.
    std::thread m_aThreadStart;
};
