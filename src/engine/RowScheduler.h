#pragma once

#include <QHash>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

// Decides which row of a run starts next, and when. Rows start in row order wherever their
// origin's cap allows (at most that many attempts of one origin in flight); a row that asks for
// another attempt waits for its due time here, holding no worker; an origin that waits out a
// Retry-After starts none of its rows meanwhile; an origin answering 429/503 has its cap halved at
// once and given back one at a time after answers without them (additive increase, multiplicative
// decrease). Thread-safe: the run's controller thread takes rows with next(), workers call
// beginAttempt / report / endAttempt around each attempt.
class RowScheduler
{
public:
    using Clock = std::chrono::steady_clock;
    // One step of the cap back after this many answers without 429/503 (or the cap's own size if larger).
    static constexpr int AnswersPerStep = 8;
    // The longest wait in next() before it asks its check again.
    static constexpr std::chrono::milliseconds PollInterval { 100 };

    // perHost 0: no cap. originOf(m) names row m's origin; asked once per row, in row order, by next().
    // only: the rows to run (ascending, each below rows); empty: every row. horizon: the rows to run
    // at positions (in that order) below horizon() may be looked at now; none: all. State is kept only
    // for the rows from the first one not done to the last one looked at, so a horizon bounds it.
    RowScheduler(int rows, int perHost, std::function<QString(int)> originOf, std::vector<int> only = {},
        std::function<int()> horizon = {});
    RowScheduler(const RowScheduler&) = delete;
    RowScheduler& operator=(const RowScheduler&) = delete;

    struct Retry {
        Clock::duration wait {};
        // The row's origin starts nothing until this has passed (a Retry-After).
        Clock::duration hostPause {};
        // Called instead of the retry when the waits end early (a stop): the row ends with what it has.
        std::function<void()> giveUp;
    };
    struct Report {
        bool answered = false; // an HTTP answer came
        bool throttled = false; // ... and it was a 429 or 503
        std::optional<Retry> retry;
    };

    enum class Interrupt {
        None,
        Drain, // every wait ends: waiting rows give up, caps and pauses no longer hold, retries are refused
        Close // as Drain, and no further row is handed out (nobody is left to run it)
    };

    // The next row to start; nothing once no row is left to hand out. Waits meanwhile for a slot, a
    // due time or a pause's end; check is asked before each look and at least every PollInterval.
    // Runs the give-ups of a drain on the calling thread.
    std::optional<int> next(const std::function<Interrupt()>& check = {});
    // As Interrupt::Drain, from any thread (a stop request); next() acts on it at once.
    void drain();
    // The horizon has moved: next() looks again at once.
    void wake();

    // A worker starting row's attempt: false when its origin waits out a Retry-After now; the row
    // then goes back to wait for the pause's end, unstarted.
    bool beginAttempt(int row);
    // What the attempt under way of row learned; at most once per attempt, before endAttempt.
    void report(int row, Report report);
    // The attempt has ended. True when the row will be handed out again (its report asked for a
    // retry, which is taken); false when the row is done. With following, also hands the caller
    // the row that may start now, if any (as next() would, without waiting): a worker goes on with
    // it at once instead of waiting for the controller's next hand-out.
    bool endAttempt(int row, std::optional<int>* following = nullptr);

    // The cap of an origin now (0: none); the configured one for an origin not met yet.
    int cap(const QString& origin) const;

private:
    struct Origin {
        int inFlight = 0;
        int cap = 0;
        int goodAnswers = 0;
        int epoch = 0; // counts halvings: an answer to an attempt started before one does not halve again
        Clock::time_point pausedUntil {};
        // Rows not tried yet, in order, from freshHead on; a vector, as a list of many hosts makes
        // many origins and an empty vector costs no allocation (a deque's does).
        std::vector<int> fresh;
        size_t freshHead = 0;
        std::set<int> due; // retries (and deferred starts) whose wait has passed
        int headKey = -1; // its entry in m_heads
    };

    // What is kept of a row from the moment it is looked at until it is done.
    struct Live {
        int origin = -1;
        int epoch = 0;
        bool done = false;
    };

    Live& live(int row);
    void markDone(int row);
    int head(const Origin& o) const;
    std::optional<int> takeLocked(Clock::time_point now);
    bool open(const Origin& o, Clock::time_point now) const;
    void refresh(int origin, Clock::time_point now);
    void classifyNext();
    void release(Clock::time_point now);
    void applyDrain(std::vector<std::function<void()>>& giveUps);
    void makeDue(int row);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    const int m_rows;
    const int m_perHost;
    std::function<QString(int)> m_originOf;

    const std::vector<int> m_only;
    const int m_count; // rows to run
    int m_cursor = 0; // rows to run below it are classified
    std::function<int()> m_horizon;
    // The rows at positions m_liveBase, m_liveBase + 1, ... up to m_cursor.
    std::deque<Live> m_live;
    int m_liveBase = 0;
    std::vector<Origin> m_origins;
    QHash<QString, int> m_originIds;
    std::set<std::pair<int, int>> m_heads; // (first row, origin) of the origins that may start one now
    std::multimap<Clock::time_point, int> m_waiting; // row by due time
    std::set<std::pair<Clock::time_point, int>> m_pauses; // origin by pause end
    std::unordered_map<int, Report> m_reports;
    std::unordered_map<int, std::function<void()>> m_giveUps;
    int m_queued = 0; // rows in the origins' queues
    int m_inFlight = 0;
    int m_handedOut = 0; // handed out, their attempt not begun yet
    bool m_draining = false;
    bool m_drained = false;
    bool m_closed = false;
};
