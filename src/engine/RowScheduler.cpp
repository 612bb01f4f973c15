#include "engine/RowScheduler.h"

#include <algorithm>
#include <cstddef>

namespace
{

// Taken rows at the front of an origin's queue are dropped once there are this many and they are
// at least half of it: amortised, a row costs one move.
constexpr size_t FreshCompactAt = 64;

} // namespace

RowScheduler::RowScheduler(int rows, int perHost, std::function<QString(int)> originOf, std::vector<int> only,
    std::function<int()> horizon) :
    m_rows(std::max(rows, 0)),
    m_perHost(std::max(perHost, 0)),
    m_originOf(std::move(originOf)),
    m_only(std::move(only)),
    m_count(m_only.empty() ? m_rows : int(m_only.size())),
    m_horizon(std::move(horizon))
{
}

RowScheduler::Live& RowScheduler::live(int row)
{
    int position = row;
    if (!m_only.empty())
        position = int(std::lower_bound(m_only.begin(), m_only.end(), row) - m_only.begin());
    return m_live.at(size_t(position - m_liveBase));
}

void RowScheduler::markDone(int row)
{
    live(row).done = true;
    while (!m_live.empty() && m_live.front().done) {
        m_live.pop_front();
        ++m_liveBase;
    }
}

int RowScheduler::head(const Origin& o) const
{
    int h = o.freshHead < o.fresh.size() ? o.fresh[o.freshHead] : -1;
    if (!o.due.empty() && (h < 0 || *o.due.begin() < h))
        h = *o.due.begin();
    return h;
}

bool RowScheduler::open(const Origin& o, Clock::time_point now) const
{
    if (m_draining)
        return true;
    return (o.cap == 0 || o.inFlight < o.cap) && now >= o.pausedUntil;
}

void RowScheduler::refresh(int origin, Clock::time_point now)
{
    Origin& o = m_origins[size_t(origin)];
    if (o.headKey >= 0)
        m_heads.erase({ o.headKey, origin });
    o.headKey = -1;
    const int h = head(o);
    if (h >= 0 && open(o, now)) {
        o.headKey = h;
        m_heads.insert({ h, origin });
    }
}

void RowScheduler::classifyNext()
{
    const int row = m_only.empty() ? m_cursor : m_only[size_t(m_cursor)];
    ++m_cursor;
    const QString key = m_originOf ? m_originOf(row) : QString();
    auto it = m_originIds.find(key);
    if (it == m_originIds.end()) {
        it = m_originIds.insert(key, int(m_origins.size()));
        Origin o;
        o.cap = m_perHost;
        m_origins.push_back(std::move(o));
    }
    m_live.push_back({ it.value(), 0, false });
    m_origins[size_t(it.value())].fresh.push_back(row);
    ++m_queued;
    refresh(it.value(), Clock::now());
}

void RowScheduler::makeDue(int row)
{
    const int origin = live(row).origin;
    m_origins[size_t(origin)].due.insert(row);
    ++m_queued;
}

void RowScheduler::release(Clock::time_point now)
{
    while (!m_waiting.empty() && m_waiting.begin()->first <= now) {
        const int row = m_waiting.begin()->second;
        m_waiting.erase(m_waiting.begin());
        makeDue(row);
        refresh(live(row).origin, now);
    }
    while (!m_pauses.empty() && m_pauses.begin()->first <= now) {
        const int origin = m_pauses.begin()->second;
        m_pauses.erase(m_pauses.begin());
        refresh(origin, now);
    }
}

void RowScheduler::applyDrain(std::vector<std::function<void()>>& giveUps)
{
    m_drained = true;
    for (const auto& [due, row] : m_waiting) {
        auto g = m_giveUps.find(row);
        if (g != m_giveUps.end()) {
            giveUps.push_back(std::move(g->second));
            m_giveUps.erase(g);
            markDone(row);
        } else if (!m_closed) {
            // A start deferred by a pause, never begun: it starts now like any other row.
            makeDue(row);
        } else {
            markDone(row);
        }
    }
    m_waiting.clear();
    m_pauses.clear();
    const Clock::time_point now = Clock::now();
    for (int o = 0; o < int(m_origins.size()); ++o)
        refresh(o, now);
}

std::optional<int> RowScheduler::takeLocked(Clock::time_point now)
{
    release(now);
    // Past the horizon no row is looked at: rows of other origins wait for it to move like the rest.
    const int horizon = m_horizon ? std::min(m_count, m_horizon()) : m_count;
    while (m_heads.empty() && m_cursor < horizon)
        classifyNext();
    if (m_heads.empty())
        return std::nullopt;
    const auto [row, origin] = *m_heads.begin();
    Origin& o = m_origins[size_t(origin)];
    if (o.freshHead < o.fresh.size() && o.fresh[o.freshHead] == row) {
        if (++o.freshHead == o.fresh.size()) {
            o.fresh.clear();
            o.freshHead = 0;
        } else if (o.freshHead >= FreshCompactAt && 2 * o.freshHead >= o.fresh.size()) {
            // An origin whose queue never runs dry (one host, rows looked at ahead while its cap is
            // full) would otherwise keep every row it ever had.
            o.fresh.erase(o.fresh.begin(), o.fresh.begin() + std::ptrdiff_t(o.freshHead));
            o.freshHead = 0;
        }
    } else {
        o.due.erase(row);
    }
    --m_queued;
    ++o.inFlight;
    ++m_inFlight;
    ++m_handedOut;
    live(row).epoch = o.epoch;
    refresh(origin, now);
    return row;
}

std::optional<int> RowScheduler::next(const std::function<Interrupt()>& check)
{
    for (;;) {
        const Interrupt interrupt = check ? check() : Interrupt::None;
        std::vector<std::function<void()>> giveUps;
        {
            std::unique_lock lock(m_mutex);
            if (interrupt != Interrupt::None)
                m_draining = true;
            if (interrupt == Interrupt::Close)
                m_closed = true;
            if (m_draining && !m_drained)
                applyDrain(giveUps);
            if (giveUps.empty()) {
                if (m_closed)
                    return std::nullopt;
                const Clock::time_point now = Clock::now();
                if (const std::optional<int> row = takeLocked(now))
                    return row;
                // Rows in flight may still ask for a retry; once drained they cannot.
                if (m_cursor == m_count && m_queued == 0 && m_waiting.empty() && (m_inFlight == 0 || m_draining))
                    return std::nullopt;
                Clock::time_point wake = now + PollInterval;
                if (!m_waiting.empty())
                    wake = std::min(wake, m_waiting.begin()->first);
                if (!m_pauses.empty())
                    wake = std::min(wake, m_pauses.begin()->first);
                m_wake.wait_until(lock, wake);
                continue;
            }
        }
        for (const auto& giveUp : giveUps)
            if (giveUp)
                giveUp();
    }
}

void RowScheduler::wake()
{
    // Taken and let go, so a next() between its look and its wait cannot miss the call.
    {
        std::lock_guard lock(m_mutex);
    }
    m_wake.notify_all();
}

void RowScheduler::drain()
{
    {
        std::lock_guard lock(m_mutex);
        m_draining = true;
    }
    m_wake.notify_all();
}

bool RowScheduler::beginAttempt(int row)
{
    std::unique_lock lock(m_mutex);
    --m_handedOut;
    const int origin = live(row).origin;
    Origin& o = m_origins[size_t(origin)];
    const Clock::time_point now = Clock::now();
    if (m_draining || now >= o.pausedUntil)
        return true;
    // Taken before the pause began: it waits too, and gives its slot back meanwhile.
    --o.inFlight;
    --m_inFlight;
    m_waiting.insert({ o.pausedUntil, row });
    refresh(origin, now);
    lock.unlock();
    m_wake.notify_all();
    return false;
}

void RowScheduler::report(int row, Report r)
{
    std::lock_guard lock(m_mutex);
    m_reports[row] = std::move(r);
}

bool RowScheduler::endAttempt(int row, std::optional<int>* following)
{
    std::function<void()> giveUp;
    bool again = false;
    bool wake = true;
    {
        std::lock_guard lock(m_mutex);
        Live& state = live(row);
        const int origin = state.origin;
        Origin& o = m_origins[size_t(origin)];
        --o.inFlight;
        --m_inFlight;
        Report r;
        if (auto it = m_reports.find(row); it != m_reports.end()) {
            r = std::move(it->second);
            m_reports.erase(it);
        }
        if (r.answered && m_perHost > 0) {
            if (r.throttled) {
                o.goodAnswers = 0;
                if (state.epoch == o.epoch) {
                    o.cap = std::max(1, o.cap / 2);
                    ++o.epoch;
                }
            } else if (++o.goodAnswers >= std::max(AnswersPerStep, o.cap) && o.cap < m_perHost) {
                ++o.cap;
                o.goodAnswers = 0;
            }
        }
        const Clock::time_point now = Clock::now();
        // The give-up of an earlier wait is spent.
        m_giveUps.erase(row);
        if (r.retry && m_draining) {
            giveUp = std::move(r.retry->giveUp);
        } else if (r.retry) {
            again = true;
            m_giveUps[row] = std::move(r.retry->giveUp);
            m_waiting.insert({ now + r.retry->wait, row });
            if (r.retry->hostPause.count() > 0) {
                o.pausedUntil = std::max(o.pausedUntil, now + r.retry->hostPause);
                m_pauses.insert({ o.pausedUntil, origin });
            }
        }
        if (!again)
            markDone(row);
        refresh(origin, now);
        // Not past a row handed out earlier and not begun yet: rows start in the order handed out.
        if (following && !m_closed && m_handedOut == 0) {
            *following = takeLocked(now);
            // The caller runs the row its slot freed: nobody waiting in next() has anything new to
            // do unless more rows can start or a retry's wait changes when it must look again.
            wake = !*following || !m_heads.empty() || again;
        }
    }
    if (wake)
        m_wake.notify_all();
    if (giveUp)
        giveUp();
    return again;
}

int RowScheduler::cap(const QString& origin) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_originIds.find(origin);
    return it == m_originIds.end() ? m_perHost : m_origins[size_t(it.value())].cap;
}
