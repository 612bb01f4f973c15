#include "engine/RowScheduler.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;
using Clock = RowScheduler::Clock;
using Interrupt = RowScheduler::Interrupt;

// A scheduler over rows whose origins are the letters of hosts ("AAB": rows 0 and 1 on A, 2 on B).
struct Fixture {
    explicit Fixture(const QString& hosts, int perHost) :
        origins(hosts), scheduler(int(origins.size()), perHost, [this](int m) { return QString(origins[m]); })
    {
    }

    void answer(int row, bool throttled)
    {
        scheduler.report(row, { true, throttled, std::nullopt });
        EXPECT_FALSE(scheduler.endAttempt(row));
    }

    QString origins;
    RowScheduler scheduler;
};

} // namespace

TEST(RowScheduler, RowsStartInOrderWhereTheCapsAllow)
{
    Fixture f("AAABBAC", 2);
    std::vector<int> started;
    for (int i = 0; i < 5; ++i) {
        const std::optional<int> row = f.scheduler.next();
        ASSERT_TRUE(row);
        started.push_back(*row);
    }
    // A is full after rows 0 and 1: B and C go ahead of A's third row.
    EXPECT_EQ(started, (std::vector<int> { 0, 1, 3, 4, 6 }));
    // A slot of A frees: its next row in order, then the one after.
    f.answer(0, false);
    EXPECT_EQ(f.scheduler.next(), 2);
    f.answer(1, false);
    EXPECT_EQ(f.scheduler.next(), 5);
    for (const int row : { 2, 3, 4, 5, 6 })
        f.answer(row, false);
    EXPECT_EQ(f.scheduler.next(), std::nullopt);
}

TEST(RowScheduler, NoCapAndNoOriginsKeepRowOrder)
{
    Fixture f("ABABAAAAAAAA", 0);
    for (int m = 0; m < 12; ++m)
        EXPECT_EQ(f.scheduler.next(), m);
}

TEST(RowScheduler, ThrottlingHalvesTheCapOnceAndAnswersGiveItBack)
{
    Fixture f(QString(100, u'A'), 8);
    std::vector<int> first;
    for (int i = 0; i < 8; ++i)
        first.push_back(*f.scheduler.next());
    // Eight answers 429 to requests sent under the same cap: it halves once, not eight times.
    for (const int row : first)
        f.answer(row, true);
    EXPECT_EQ(f.scheduler.cap("A"), 4);
    std::vector<int> second;
    for (int i = 0; i < 4; ++i)
        second.push_back(*f.scheduler.next());
    f.answer(second[0], true);
    EXPECT_EQ(f.scheduler.cap("A"), 2);
    for (int i = 1; i < 4; ++i)
        f.answer(second[size_t(i)], false);
    // Down to 1 at the least.
    const int third = *f.scheduler.next();
    f.answer(third, true);
    EXPECT_EQ(f.scheduler.cap("A"), 1);
    const int fourth = *f.scheduler.next();
    f.answer(fourth, true);
    EXPECT_EQ(f.scheduler.cap("A"), 1);
    // Back up one step per AnswersPerStep answers without 429/503, to the configured cap and no further.
    int good = 0;
    while (good < 7 * RowScheduler::AnswersPerStep + 10) {
        const int row = *f.scheduler.next();
        f.answer(row, false);
        ++good;
        if (good == RowScheduler::AnswersPerStep) {
            EXPECT_EQ(f.scheduler.cap("A"), 2);
        }
    }
    EXPECT_EQ(f.scheduler.cap("A"), 8);
}

TEST(RowScheduler, ARetryWaitsWithoutASlotAndAHostPauseHoldsItsRows)
{
    Fixture f("AAB", 1);
    ASSERT_EQ(f.scheduler.next(), 0);
    ASSERT_TRUE(f.scheduler.beginAttempt(0));
    ASSERT_EQ(f.scheduler.next(), 2);
    // Row 0 asks again after 300 ms, and A waits as long (a Retry-After).
    f.scheduler.report(0, { true, true, RowScheduler::Retry { 300ms, 300ms, {} } });
    const Clock::time_point asked = Clock::now();
    EXPECT_TRUE(f.scheduler.endAttempt(0));
    // A's slot is free but A is paused: row 1 does not start before the pause ends, then rows in order.
    EXPECT_EQ(f.scheduler.next(), 0);
    EXPECT_GE(Clock::now() - asked, 300ms);
    EXPECT_EQ(f.scheduler.cap("A"), 1);
    f.answer(0, false);
    EXPECT_EQ(f.scheduler.next(), 1);
    f.answer(1, false);
    f.answer(2, false);
    EXPECT_EQ(f.scheduler.next(), std::nullopt);
}

TEST(RowScheduler, ARowTakenBeforeAPauseWaitsItOut)
{
    Fixture f("AAA", 3);
    ASSERT_EQ(f.scheduler.next(), 0);
    ASSERT_EQ(f.scheduler.next(), 1);
    ASSERT_TRUE(f.scheduler.beginAttempt(0));
    f.scheduler.report(0, { true, true, RowScheduler::Retry { 200ms, 200ms, {} } });
    EXPECT_TRUE(f.scheduler.endAttempt(0));
    // Row 1 was handed out before the 429 came: it does not start during the pause.
    EXPECT_FALSE(f.scheduler.beginAttempt(1));
    const Clock::time_point paused = Clock::now();
    std::vector<int> order;
    for (int i = 0; i < 3; ++i) {
        const std::optional<int> row = f.scheduler.next();
        ASSERT_TRUE(row);
        EXPECT_TRUE(f.scheduler.beginAttempt(*row));
        order.push_back(*row);
        // The 429 left A a cap of 1.
        f.answer(*row, false);
    }
    EXPECT_GE(Clock::now() - paused, 150ms);
    EXPECT_EQ(order, (std::vector<int> { 0, 1, 2 }));
}

TEST(RowScheduler, ADrainEndsEveryWaitAtOnceAndGivesTheRowsUp)
{
    Fixture f("AAAB", 8);
    std::vector<int> given;
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(f.scheduler.next(), i);
    for (const int row : { 0, 1 }) {
        f.scheduler.report(
            row, { true, true, RowScheduler::Retry { 60s, 60s, [&given, row] { given.push_back(row); } } });
        EXPECT_TRUE(f.scheduler.endAttempt(row));
    }
    ASSERT_EQ(f.scheduler.next(), 3);
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        f.scheduler.drain();
    });
    // Row 2 waits behind A's pause until the drain; then it starts (its job decides what to do)
    // and the waiting rows end with what they had.
    const Clock::time_point waiting = Clock::now();
    EXPECT_EQ(f.scheduler.next(), 2);
    stopper.join();
    EXPECT_LT(Clock::now() - waiting, 10s);
    EXPECT_EQ(given, (std::vector<int> { 0, 1 }));
    // A retry asked after the drain is given up at once.
    bool late = false;
    f.scheduler.report(3, { true, false, RowScheduler::Retry { 60s, 0s, [&late] { late = true; } } });
    EXPECT_FALSE(f.scheduler.endAttempt(3));
    EXPECT_TRUE(late);
    EXPECT_EQ(f.scheduler.next(), std::nullopt);
}

TEST(RowScheduler, CloseHandsOutNothingMore)
{
    Fixture f("AAAA", 1);
    ASSERT_EQ(f.scheduler.next(), 0);
    // Row 0's worker is gone: nobody ends its attempt, and the next row would wait for ever.
    EXPECT_EQ(f.scheduler.next([] { return Interrupt::Close; }), std::nullopt);
}

// No row past the horizon is looked at, even one of another origin that could start; once the
// horizon moves the next look reaches it. Rows done are forgotten, so a window bounds the state.
TEST(RowScheduler, NoRowIsLookedAtPastTheHorizon)
{
    const QString origins = QStringLiteral("AAAB");
    int horizon = 2;
    std::vector<int> asked;
    RowScheduler s(
        4, 1,
        [&](int m) {
            asked.push_back(m);
            return QString(origins[m]);
        },
        {}, [&] { return horizon; });
    EXPECT_EQ(s.next(), 0);
    ASSERT_TRUE(s.beginAttempt(0));
    int looks = 0;
    // Row 1 waits for A's cap and row 3 lies past the horizon: nothing to hand out.
    EXPECT_EQ(s.next([&] { return ++looks < 2 ? Interrupt::None : Interrupt::Close; }), std::nullopt);
    EXPECT_EQ(asked, (std::vector<int> { 0, 1 }));

    RowScheduler t(
        4, 1,
        [&](int m) {
            asked.push_back(m);
            return QString(origins[m]);
        },
        {}, [&] { return horizon; });
    asked.clear();
    EXPECT_EQ(t.next(), 0);
    ASSERT_TRUE(t.beginAttempt(0));
    std::optional<int> following;
    EXPECT_FALSE(t.endAttempt(0, &following));
    EXPECT_EQ(following, 1);
    ASSERT_TRUE(t.beginAttempt(1));
    horizon = 4;
    t.wake();
    EXPECT_EQ(t.next(), 3);
    EXPECT_EQ(asked, (std::vector<int> { 0, 1, 2, 3 }));
    ASSERT_TRUE(t.beginAttempt(3));
    EXPECT_FALSE(t.endAttempt(3));
    EXPECT_FALSE(t.endAttempt(1, &following));
    EXPECT_EQ(following, 2);
}

// One origin whose queue never runs dry (its cap full, rows looked at up to the horizon): rows
// still start in order, through the dropping of the taken ones from its queue.
TEST(RowScheduler, ALongRunOnOneOriginKeepsItsOrder)
{
    int done = 0;
    RowScheduler s(
        5000, 2, [](int) { return QStringLiteral("A"); }, {}, [&] { return done + 300; });
    std::vector<int> started;
    std::vector<int> inFlight;
    while (started.size() < 5000) {
        const std::optional<int> row = s.next();
        ASSERT_TRUE(row);
        ASSERT_TRUE(s.beginAttempt(*row));
        started.push_back(*row);
        inFlight.push_back(*row);
        if (inFlight.size() == 2) {
            EXPECT_FALSE(s.endAttempt(inFlight.front()));
            inFlight.erase(inFlight.begin());
            ++done;
        }
    }
    EXPECT_FALSE(s.endAttempt(inFlight.front()));
    EXPECT_EQ(s.next(), std::nullopt);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(started[size_t(i)], i);
}
