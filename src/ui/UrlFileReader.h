#pragma once

#include "app/BackgroundTask.h"
#include "app/Workspace.h"

#include <QString>

#include <functional>

class QObject;

// Reads a URL file off the UI thread (Workspace::readUrlRows), so a million-line file does not hold
// the window. The result comes back on the receiver's thread, which adopts it. One read at a time.
// Thread affinity: used from the receiver's thread (the UI thread), which outlives it; destruction
// waits for a read (bounded by the file's size).
class UrlFileReader
{
public:
    struct Result {
        Workspace::UrlRows read;
        // The file's error (naming it) when it could not be read; then read is empty.
        QString error;
    };
    using Done = std::function<void(Result&)>;

    UrlFileReader() = default;
    UrlFileReader(const UrlFileReader&) = delete;
    UrlFileReader& operator=(const UrlFileReader&) = delete;

    // done runs on the receiver's thread, unless the receiver is gone by then.
    void read(const QString& path, QObject* receiver, Done done);
    bool isReading() const { return m_task.isRunning(); }
    // Blocks until the read under way has ended (its result is still delivered).
    void wait() { m_task.wait(); }

private:
    BackgroundTask m_task;
};
