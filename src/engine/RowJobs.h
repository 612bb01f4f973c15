#pragma once

#include "engine/JobQueue.h"

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

class RowScheduler;

// The jobs of a run's rows under way, kept between attempts: a row that asks for a retry runs its
// own job (and the state it keeps) again. Used by the run's controller thread and its workers.
class RowJobs
{
public:
    // What a worker runs for row m's next attempt: the row's job (made by make for its first one)
    // between the scheduler's beginAttempt and endAttempt. Both must outlive the returned job's run.
    Job attempt(int m, RowScheduler& scheduler, const std::function<Job()>& make);

private:
    void forget(int m);

    std::mutex m_mutex;
    std::unordered_map<int, std::shared_ptr<Job>> m_jobs;
};
