#pragma once

#include "engine/JobQueue.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

class RowScheduler;

// The jobs of a run's rows under way, kept between attempts: a row that asks for a retry runs its
// own job (and the state it keeps) again. Used by the run's controller thread and its workers.
class RowJobs
{
public:
    // make(m) makes row m's job for its first attempt; it may be called on any worker's thread.
    // The scheduler and make must outlive every job handed out.
    RowJobs(RowScheduler& scheduler, std::function<Job(int)> make);

    // What a worker runs for row m's next attempt: the row's job between the scheduler's
    // beginAttempt and endAttempt; then, in the same turn, each row the scheduler lets start as
    // that one ends (no hand-off through the controller's queue while a host's cap is full).
    Job attempt(int m);

private:
    std::shared_ptr<Job> jobFor(int m);
    void forget(int m);

    RowScheduler& m_scheduler;
    const std::function<Job(int)> m_make;
    std::mutex m_mutex;
    std::unordered_map<int, std::shared_ptr<Job>> m_jobs;
};
