/*
 * Records a RunController's three signals into the recorder's public fields and supplies helpers
 * that spin the test's thread's event loop. runToEnd and spinUntil each run a local QEventLoop
 * whose timer calls serveCrossThreadCall, the only place where a call handed over by runOnThreadOf
 * is made. runOnThreadOf blocks its own thread until then, so the test's thread must be inside one
 * of those loops meanwhile. All of them share the one static CrossThreadCall.
 */
#include "RunRecorder.h"

#include "engine/UpdateGUIThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace
{

// A call another thread asks the test's thread to make. It is handed over under a standard mutex,
// which ThreadSanitizer follows; a functor queued through Qt's event loop is not, as Qt is not built
// with it, and it then reports the functor's memory as raced between the two threads.
struct CrossThreadCall {
    std::mutex callers; // one call at a time
    std::mutex mutex;
    std::condition_variable answered;
    // Points at the asking thread's fn, which lives only while runOnThreadOf waits; it is cleared
    // both when the call is answered and on timeout.
    const std::function<void()>* pending = nullptr;
    bool done = false;
};

CrossThreadCall& crossThreadCall()
{
    // A function-local static is built once, on first use, and its construction is thread-safe in
    // C++11 and later.
    static CrossThreadCall call;
    return call;
}

// Made by the test's thread's loops (runToEnd, spinUntil) between their events.
void serveCrossThreadCall()
{
    CrossThreadCall& c = crossThreadCall();
    const std::lock_guard lock(c.mutex);
    if (!c.pending)
        return;
    (*c.pending)(); // the asking thread waits anyway
    // Cleared before the notify, so a later serve on the next tick makes no second call.
    c.pending = nullptr;
    c.done = true;
    c.answered.notify_all();
}

} // namespace

RunRecorder::RunRecorder(RunController& controller)
{
    m_connections.push_back(QObject::connect(&controller, &RunController::runStarted, [this] {
        checkThread();
        runningStates.push_back(true);
        completedTexts.append(QStringLiteral("0"));
        if (onEnableDisable)
            onEnableDisable(true);
    }));
    m_connections.push_back(QObject::connect(&controller, &RunController::progress, [this](const RunProgress& b) {
        checkThread();
        batches.push_back(b);
        for (const int row : b.started)
            shown[row].append(RunController::fetchingPageText());
        for (const RowResult& r : b.results)
            shown[r.row].append(QString::number(r.count));
        if (!b.started.empty()) {
            // Worked example: if the last row begun is 25, the grid scrolls to 15 and "Urls
            // processed" reads 26. Rows below 10 add no scroll.
            const int m = b.started.back();
            if (m >= 10)
                scrolls.push_back(m - 10);
            completedTexts.append(QString::number(m + 1));
        }
        if (b.elapsed) {
            timeTexts.append(formatElapsedTime(*b.elapsed));
            ++timeUpdates;
        }
    }));
    m_connections.push_back(QObject::connect(&controller, &RunController::finished, [this](const RunSummary& s) {
        checkThread();
        runningStates.push_back(false);
        if (onEnableDisable)
            onEnableDisable(false);
        messages.append(s.message);
    }));
}

RunRecorder::~RunRecorder()
{
    for (const auto& c : m_connections)
        QObject::disconnect(c);
}

void RunRecorder::checkThread()
{
    // This counts rather than failing at once, so a fixture can check the total when the test
    // ends.
    if (QThread::currentThread() != QCoreApplication::instance()->thread())
        ++offUiThreadCalls;
}

RunSummary runToEnd(RunController& controller)
{
    RunSummary summary;
    bool ended = false;
    QEventLoop loop;
    const auto c = QObject::connect(&controller, &RunController::finished, &loop, [&](const RunSummary& s) {
        summary = s;
        ended = true;
        loop.quit();
    });
    QString refusal;
    if (!controller.ButtonStartClick(&refusal)) {
        QObject::disconnect(c);
        ADD_FAILURE() << "the run did not start: " << refusal.toStdString();
        return summary;
    }
    // The quit timer is tied to the loop; if it fires first, ended stays false and the expectation
    // below fails.
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    QTimer serve;
    QObject::connect(&serve, &QTimer::timeout, &loop, serveCrossThreadCall);
    // This ticks every millisecond so calls from server handlers are made while the run is still
    // going.
    serve.start(1);
    loop.exec();
    QObject::disconnect(c);
    EXPECT_TRUE(ended) << "the run did not end within a minute";
    return summary;
}

void runOnThreadOf(QObject* context, const std::function<void()>& fn)
{
    if (context->thread() != QCoreApplication::instance()->thread())
        ADD_FAILURE() << "runOnThreadOf serves only the test's thread";
    CrossThreadCall& c = crossThreadCall();
    const std::lock_guard serial(c.callers);
    std::unique_lock lock(c.mutex);
    c.pending = &fn;
    c.done = false;
    // The predicate absorbs spurious wakeups. On timeout, pending is cleared under the lock so the
    // test's thread cannot later call fn after it has gone.
    if (!c.answered.wait_for(lock, std::chrono::minutes(1), [&] { return c.done; })) {
        c.pending = nullptr;
        ADD_FAILURE() << "the test's thread ran no event loop of runToEnd or spinUntil for a minute";
    }
}

void runOffUiThread(const std::function<void()>& fn)
{
    std::atomic<bool> done { false };
    std::thread t([&] {
        fn();
        done = true;
    });
    // This spins rather than joining at once, so fn may itself use runOnThreadOf.
    spinUntil([&] { return done.load(); }, 60000);
    t.join();
}

bool spinUntil(const std::function<bool()>& condition, int timeoutMs)
{
    // If the condition already holds, it returns without running a loop.
    if (condition())
        return true;
    QEventLoop loop;
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        serveCrossThreadCall();
        // The timeout is only checked on each 2 ms tick, so a return can come slightly late; the
        // final call to condition() decides the result.
        if (condition() || elapsed.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start(2);
    loop.exec();
    return condition();
}
