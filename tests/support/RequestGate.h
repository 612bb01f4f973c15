#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// Holds a test server's requests until released; counts how many are held.
struct RequestGate {
    explicit RequestGate(bool opened = false) : open(opened) { }

    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    int held = 0;

    // On the server's thread: counts itself and waits while the gate is shut.
    void pass()
    {
        std::unique_lock lock(mutex);
        ++held;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    bool waitUntilHeld(int n)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return held >= n; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    // Shut again, counting anew.
    void shut()
    {
        std::lock_guard lock(mutex);
        open = false;
        held = 0;
    }
};
