/*
 * Keeps one shared job per row across its attempts, so a row that retries runs the same job
 * object, with its state, again. attempt() builds a closure that brackets each run with the
 * scheduler's beginAttempt and endAttempt, then goes straight on with any row endAttempt hands
 * back. Jobs are cached under m_mutex and dropped once the row is done or its job throws.
 */
#include "engine/RowJobs.h"

#include "engine/RowScheduler.h"

RowJobs::RowJobs(RowScheduler& scheduler, std::function<Job(int)> make) :
    m_scheduler(scheduler), m_make(std::move(make))
{
}

std::shared_ptr<Job> RowJobs::jobFor(int m)
{
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_jobs.find(m); it != m_jobs.end())
            return it->second;
    }
    // m_make runs without the lock, so making one row's job does not hold up other rows' lookups.
    auto job = std::make_shared<Job>(m_make(m));
    std::lock_guard lock(m_mutex);
    m_jobs[m] = job;
    return job;
}

Job RowJobs::attempt(int m)
{
    // Made here, on the caller's thread (the controller's), as the rows it hands out always were.
    std::shared_ptr<Job> first = jobFor(m);
    return [this, m, first = std::move(first)] {
        std::optional<int> row = m;
        std::shared_ptr<Job> job = first;
        while (row) {
            const int r = *row;
            // Cleared so the loop ends unless endAttempt hands back a following row.
            row.reset();
            if (!m_scheduler.beginAttempt(r))
                return;
            try {
                if (!job)
                    job = jobFor(r);
                (*job)();
            } catch (...) {
                m_scheduler.endAttempt(r);
                forget(r);
                throw;
            }
            job.reset();
            // False means the row is done, so its cached job is let go; true keeps it for the
            // retry.
            if (!m_scheduler.endAttempt(r, &row))
                forget(r);
        }
    };
}

void RowJobs::forget(int m)
{
    std::lock_guard lock(m_mutex);
    m_jobs.erase(m);
}
