/*
 * Tests BackgroundTask, which runs work on another thread with a stop token and hands its result
 * to a handler on the owner's thread. spin pumps the Qt event loop until a condition holds, which
 * is what lets a delivered result reach the test. untilStopped is long work that returns as soon
 * as its stop is requested. The tests check which thread runs each callback, that a restart or
 * destruction stops the running work and drops its result, and that destruction returns quickly
 * when the work honours the stop.
 */
#include "app/BackgroundTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace
{

// Processes events in slices of up to 10 ms until done() is true or ms have passed.
bool spin(const std::function<bool()>& done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asks done() once more, so a condition met on the last pass still counts and a timeout gives
    // false.
    return done();
}

// Work that runs until its stop is requested (at most 30 s) and says whether it was stopped.
bool untilStopped(std::stop_token stop)
{
    // 30000 passes of 1 ms each cap the wait at about 30 s.
    for (int i = 0; i < 30000 && !stop.stop_requested(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return stop.stop_requested();
}

} // namespace

TEST(BackgroundTask, TheResultComesOnTheOwnersThread)
{
    QObject owner;
    BackgroundTask task;
    std::atomic<QThread*> workThread { nullptr };
    QThread* doneThread = nullptr;
    int got = 0;
    task.start(
        &owner,
        [&](std::stop_token) {
            workThread = QThread::currentThread();
            return 42;
        },
        [&](int& result) {
            doneThread = QThread::currentThread();
            got = result;
        });
    // Still running right after start, because no event has been processed yet.
    EXPECT_TRUE(task.isRunning());
    ASSERT_TRUE(spin([&] { return got != 0; }));
    EXPECT_EQ(got, 42);
    EXPECT_FALSE(task.isRunning());
    EXPECT_EQ(doneThread, QThread::currentThread());
    EXPECT_NE(workThread, QThread::currentThread());
}

// Destroying the task, or starting it anew, stops the work under way at once and drops its result.
TEST(BackgroundTask, EndingOrRestartingStopsTheWorkAndDropsItsResult)
{
    QObject owner;
    int delivered = 0;
    {
        BackgroundTask task;
        task.start(&owner, untilStopped, [&](bool&) { ++delivered; });
        // Restarting stops the first untilStopped run, which would have reported true and added 1.
        task.start(
            &owner, [](std::stop_token) { return true; }, [&](bool& stopped) { delivered += stopped ? 10 : 0; });
        ASSERT_TRUE(spin([&] { return delivered != 0; }));
        // 10 comes from the second run alone; a result from the first run would have made it 11.
        EXPECT_EQ(delivered, 10) << "the first run's result came";
        task.start(&owner, untilStopped, [&](bool&) { ++delivered; });
    } // joins
    // The condition is never met, so this pumps events for the full 100 ms, long enough for a late
    // result to arrive.
    spin([] { return false; }, 100);
    EXPECT_EQ(delivered, 10);
}

TEST(BackgroundTask, DestructionIsPromptWhenTheWorkHonoursTheStop)
{
    QObject owner;
    QElapsedTimer t;
    {
        BackgroundTask task;
        task.start(&owner, untilStopped, [](bool&) {});
        // The pause lets the work begin before the task is destroyed.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        t.start();
    }
    // 2000 ms is far below untilStopped's 30 s cap, so a pass here means the stop reached the
    // work.
    EXPECT_LT(t.elapsed(), 2000) << "the stop did not reach the work";
}
