#pragma once

#include "engine/RunEvents.h"
#include "engine/RunTally.h"

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class RowSource;

// The meeting point of one run's jobs and its front end. The jobs read their rows' inputs here and
// leave their steps and results; the front end's thread forwards edits of the inputs and takes what
// has gathered, in batches. Every member is thread-safe.
class RunChannel
{
public:
    // The inputs of every row, taken from the row store when the run starts.
    explicit RunChannel(std::vector<RowInput> inputs);
    // Rows read from a source as the run goes.
    explicit RunChannel(std::shared_ptr<RowSource> source);
    ~RunChannel();

    RunChannel(const RunChannel&) = delete;
    RunChannel& operator=(const RunChannel&) = delete;

    int rowCount() const { return m_rows; }
    RowSource& source() const { return *m_source; }

    // An edit of column 0, 1 or 2 made during the run: a job that has not started yet reads it.
    void setInput(int row, int column, const QString& text);
    RowInput input(int row) const;

    // A job's first step: records that row m began and returns its inputs as they are now.
    RowInput rowStarted(int row);
    // A job's last step: result.row names the row, which is done then.
    void rowFinished(RowResult result);
    // A job that failed on its way: the row still ends, with a count of 0 and the kind JobFailed.
    void rowFailed(int row, const QString& outcome);
    // The clock's reading.
    void setElapsed(std::chrono::milliseconds elapsed);

    // Takes everything gathered since the previous call.
    RunProgress take();

    RunTally& tally() { return m_tally; }
    const RunTally& tally() const { return m_tally; }

private:
    unsigned char state(int row) const;
    void setState(int row, unsigned char state);

    mutable std::mutex m_mutex;
    const std::shared_ptr<RowSource> m_source;
    const int m_rows;
    // Per row from m_stateBase on: 0 not begun, 1 begun, 2 finished; every row below it has
    // finished and every row past the end has not begun, so a run that goes through its rows in
    // order keeps only those under way.
    std::deque<unsigned char> m_state;
    int m_stateBase = 0;
    RunProgress m_pending;
    RunTally m_tally;
};
