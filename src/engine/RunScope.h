#pragma once

#include <memory>
#include <stop_token>

class RowScheduler;
class TransferLoop;

// What one run owns besides its threads: its stop token and, with enough threads, the transfer loop
// its fetches share. The run controller makes it after the start pause, with the thread count it
// sizes the pool with, and ends it after the workers have been joined. Read by the jobs from any
// thread; nothing in it changes after construction.
class RunScope
{
public:
    // Runs with at least this many threads carry their fetches on one transfer loop: with a thread
    // or two the hand-off to the loop costs more than it saves.
    static constexpr int TransferLoopMinThreads = 4;

    RunScope(int threads, std::stop_token stop, RowScheduler* scheduler = nullptr);
    ~RunScope();
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

    int threads() const { return m_threads; }
    // Requested when the owner stops the run (closing, a signal); not by Abort.
    const std::stop_token& stopToken() const { return m_stop; }
    // Null: each job fetches on its own worker.
    TransferLoop* transfers() const { return m_transfers.get(); }
    // Where a job reports what its attempt learned and asks for another; null: every row runs once.
    RowScheduler* scheduler() const { return m_scheduler; }

private:
    int m_threads;
    std::stop_token m_stop;
    std::unique_ptr<TransferLoop> m_transfers;
    RowScheduler* m_scheduler;
};
