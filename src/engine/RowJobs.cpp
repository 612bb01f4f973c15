#include "engine/RowJobs.h"

#include "engine/RowScheduler.h"

Job RowJobs::attempt(int m, RowScheduler& scheduler, const std::function<Job()>& make)
{
    std::shared_ptr<Job> job;
    {
        std::lock_guard lock(m_mutex);
        if (const auto it = m_jobs.find(m); it != m_jobs.end())
            job = it->second;
    }
    if (!job) {
        job = std::make_shared<Job>(make());
        std::lock_guard lock(m_mutex);
        m_jobs[m] = job;
    }
    return [this, &scheduler, job, m] {
        if (!scheduler.beginAttempt(m))
            return;
        try {
            (*job)();
        } catch (...) {
            scheduler.endAttempt(m);
            forget(m);
            throw;
        }
        if (!scheduler.endAttempt(m))
            forget(m);
    };
}

void RowJobs::forget(int m)
{
    std::lock_guard lock(m_mutex);
    m_jobs.erase(m);
}
