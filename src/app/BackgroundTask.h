#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>

class QObject;

// One piece of work at a time on a thread of its own, its result handed to a callback on the owner's
// thread (queued to the owner object; dropped when the owner or this task is gone by then). The
// work gets a stop token, requested when the task is destroyed or started again; destruction then
// joins the thread, which is prompt because the work honours the token.
// Thread affinity: created, started and destroyed on the owner's thread; the owner outlives it
// (make it a member of the owner).
class BackgroundTask
{
public:
    BackgroundTask() = default;
    ~BackgroundTask();
    BackgroundTask(const BackgroundTask&) = delete;
    BackgroundTask& operator=(const BackgroundTask&) = delete;

    // work(std::stop_token) runs on the task's thread and must not throw; done(result) runs later on
    // owner's thread. A task still under way is stopped and joined first. Throws std::system_error
    // when no thread can be made (nothing runs then).
    template <typename Work, typename Done> void start(QObject* owner, Work work, Done done)
    {
        startErased(owner, [work = std::move(work), done = std::move(done)](std::stop_token stop) mutable {
            using Result = std::invoke_result_t<Work&, std::stop_token>;
            auto result = std::make_shared<Result>(work(std::move(stop)));
            return std::function<void()>([done = std::move(done), result] { done(*result); });
        });
    }

    // Between start and the delivery of its result (or the task's stop).
    bool isRunning() const { return m_running; }
    // Asks the work under way to stop; its result is still delivered.
    void requestStop();
    // Blocks until the work under way has ended; its result is still delivered.
    void wait();

private:
    using Erased = std::function<std::function<void()>(std::stop_token)>;
    void startErased(QObject* owner, Erased work);
    void stopAndJoin();

    // The delivery of a run checks its own flag: one set false here drops it.
    std::shared_ptr<bool> m_live;
    bool m_running = false;
    std::jthread m_thread;
};
