/*
 * Producers wait in push for room and consumers wait in pop for a job, each side waking the other
 * after releasing the mutex. The consumer count lets push give up once the last consumer is gone.
 */
#include "engine/JobQueue.h"

#include <algorithm>

JobQueue::JobQueue(int capacity) : m_capacity(std::max(capacity, 1)) { }

bool JobQueue::push(Job job)
{
    std::unique_lock lock(m_mutex);
    // Since the count starts at zero, a push before any addConsumer returns false at once.
    m_notFull.wait(lock, [this] { return int(m_jobs.size()) < m_capacity || m_consumers == 0; });
    if (m_consumers == 0)
        return false;
    m_jobs.push_back(std::move(job));
    lock.unlock();
    m_notEmpty.notify_one();
    return true;
}

Job JobQueue::pop()
{
    std::unique_lock lock(m_mutex);
    m_notEmpty.wait(lock, [this] { return !m_jobs.empty(); });
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    lock.unlock();
    m_notFull.notify_one();
    return job;
}

void JobQueue::addConsumer()
{
    std::lock_guard lock(m_mutex);
    ++m_consumers;
}

void JobQueue::removeConsumer()
{
    std::unique_lock lock(m_mutex);
    // Only the last consumer to leave wakes the producers. pop ignores the count, so a consumer
    // blocked in pop keeps waiting.
    if (--m_consumers > 0)
        return;
    lock.unlock();
    m_notFull.notify_all();
}

int JobQueue::consumers() const
{
    std::lock_guard lock(m_mutex);
    return m_consumers;
}

int JobQueue::size() const
{
    std::lock_guard lock(m_mutex);
    return int(m_jobs.size());
}
