/*
 * Gathers one run's row starts, results and tally under one mutex for the front end to take in
 * batches. Row inputs come from a RowSource: either HeldRows, a locked copy of the store's inputs
 * that takes edits, or a source passed in. A per-row state of 0, 1 or 2 is kept only from the
 * first unfinished row on. This lets rowFailed skip rows that already finished and count rows that
 * never reported a start.
 */
#include "engine/RunChannel.h"

#include "engine/RowSource.h"
#include "results/StringGridUtil.h"

#include <stdexcept>

namespace
{

// The row store's inputs, copied at Start, with the edits made during the run.
class HeldRows : public RowSource
{
public:
    explicit HeldRows(std::vector<RowInput> inputs) : m_inputs(std::move(inputs)) { }

    int rowCount() const override { return int(m_inputs.size()); }

    // Returns a copy under the lock, so a concurrent setInput never hands a half-written row to a
    // job.
    RowInput input(int m) override
    {
        std::lock_guard lock(m_mutex);
        return m_inputs.at(size_t(m));
    }

    void setInput(int m, int column, const QString& text) override
    {
        std::lock_guard lock(m_mutex);
        // Edits to rows outside the copy, or to other columns (default below), change nothing.
        if (m < 0 || m >= rowCount())
            return;
        RowInput& in = m_inputs[size_t(m)];
        switch (column) {
        case ColumnUrl:
            in.url = text;
            break;
        case ColumnRegexPattern:
            in.pattern = text;
            break;
        case ColumnRegexReplace:
            in.replacement = text;
            break;
        default:
            break;
        }
    }

private:
    std::mutex m_mutex;
    std::vector<RowInput> m_inputs;
};

} // namespace

RunChannel::RunChannel(std::vector<RowInput> inputs) :
    RunChannel(std::make_shared<HeldRows>(std::move(inputs))) { }

RunChannel::RunChannel(std::shared_ptr<RowSource> source) :
    m_source(std::move(source)), m_rows(m_source->rowCount())
{
}

RunChannel::~RunChannel() = default;

unsigned char RunChannel::state(int row) const
{
    if (row < 0 || row >= m_rows)
        throw std::out_of_range("run channel: no such row");
    // Every row below the base has finished. For example, with base 5 and deque {1, 0}, row 4
    // gives 2, row 6 gives 0 and row 7 gives 0.
    if (row < m_stateBase)
        return 2;
    const size_t at = size_t(row - m_stateBase);
    return at < m_state.size() ? m_state[at] : 0;
}

void RunChannel::setState(int row, unsigned char state)
{
    const size_t at = size_t(row - m_stateBase);
    if (at >= m_state.size())
        m_state.resize(at + 1, 0);
    m_state[at] = state;
    // Finished rows at the front are dropped and the base moves up. For example, when rows 5 and 6
    // both reach 2, the base becomes 7, so memory tracks only the rows under way.
    while (!m_state.empty() && m_state.front() == 2) {
        m_state.pop_front();
        ++m_stateBase;
    }
}

void RunChannel::setInput(int row, int column, const QString& text)
{
    m_source->setInput(row, column, text);
}

RowInput RunChannel::input(int row) const
{
    return m_source->input(row);
}

RowInput RunChannel::rowStarted(int row)
{
    {
        std::lock_guard lock(m_mutex);
        // A row already at 2 is never moved back to 1.
        if (state(row) == 0)
            setState(row, 1);
        m_pending.started.push_back(row);
        ++m_tally.started;
    }
    // Outside the lock: a source read as the run goes may read its file here.
    return m_source->input(row);
}

void RunChannel::rowFinished(RowResult result)
{
    std::lock_guard lock(m_mutex);
    setState(result.row, 2);
    result.phase = RowPhase::Done;
    m_tally.matches += result.count;
    if (result.failed())
        ++m_tally.failed;
    if (result.outcome.attempts > 1)
        ++m_tally.retried;
    ++m_tally.completed;
    m_pending.results.push_back(std::move(result));
}

void RunChannel::rowFailed(int row, const QString& outcome)
{
    std::lock_guard lock(m_mutex);
    const unsigned char was = state(row);
    // A row that has already finished is not failed again. This covers a job that throws after
    // rowFinished, since guardedJob calls rowFailed on any escaping error.
    if (was == 2)
        return;
    // A job that failed before its first step still counts as begun, so the tally adds up.
    if (was == 0)
        ++m_tally.started;
    setState(row, 2);
    ++m_tally.failed;
    ++m_tally.completed;
    RowResult result;
    result.row = row;
    result.phase = RowPhase::Done;
    result.outcome.kind = OutcomeKind::JobFailed;
    result.outcome.text = outcome;
    m_pending.results.push_back(std::move(result));
}

void RunChannel::setElapsed(std::chrono::milliseconds elapsed)
{
    std::lock_guard lock(m_mutex);
    m_pending.elapsed = elapsed;
}

RunProgress RunChannel::take()
{
    RunProgress out;
    std::lock_guard lock(m_mutex);
    // Leaves m_pending empty for the next batch. The tally is a snapshot of the counters at this
    // moment, not a difference since the last take.
    std::swap(out, m_pending);
    out.tally
        = { m_tally.started.load(), m_tally.completed.load(), m_tally.failed.load(), m_tally.matches.load() };
    return out;
}
