#include "app/BackgroundTask.h"

#include <QObject>
#include <QtDebug>

#include <exception>

BackgroundTask::~BackgroundTask()
{
    stopAndJoin();
}

void BackgroundTask::requestStop()
{
    m_thread.request_stop();
}

void BackgroundTask::wait()
{
    if (m_thread.joinable())
        m_thread.join();
}

void BackgroundTask::stopAndJoin()
{
    if (m_live)
        *m_live = false;
    m_running = false;
    m_thread.request_stop();
    wait();
}

void BackgroundTask::startErased(QObject* owner, Erased work)
{
    stopAndJoin();
    auto live = std::make_shared<bool>(true);
    m_thread = std::jthread([this, live, owner, work = std::move(work)](std::stop_token stop) mutable {
        std::function<void()> deliver;
        try {
            deliver = work(std::move(stop));
        } catch (const std::exception& e) {
            qWarning("background task: %s", e.what());
        } catch (...) {
            qWarning("background task: unknown error");
        }
        // Queued to the owner, which outlives this thread (the task is its member and joins first):
        // Qt drops it with the owner, the flag when this task has ended or started anew. Only the
        // owner's thread reads the flag and this object.
        QMetaObject::invokeMethod(
            owner,
            [this, live, deliver = std::move(deliver)] {
                if (!*live)
                    return;
                wait(); // the thread's last step was this hand-over
                m_running = false;
                if (deliver)
                    deliver();
            },
            Qt::QueuedConnection);
    });
    m_live = std::move(live);
    m_running = true;
}
