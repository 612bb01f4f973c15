/*
 * Tests the retry rules for failed fetches: reading a Retry-After value given either as seconds or
 * as an HTTP date measured from a fixed clock, the doubling backoff with full jitter, and the plan
 * that decides whether to retry, how long to wait and how long to pause the host. It also checks
 * the origin key built from a URL's scheme, host and port. Every random draw comes from a seeded
 * std::mt19937_64, so each run sees the same sequence. The last test checks urlOrigin's own
 * reading against urlOriginByQUrl over a grid of URL pieces.
 */
#include "fetch/RetryPolicy.h"
#include "fetch/UrlOrigin.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <chrono>
#include <optional>

namespace
{

using namespace std::chrono_literals;
using Ms = RetryPolicy::Ms;

// 21 Oct 2015 07:28:00 UTC.
const std::chrono::system_clock::time_point Then { std::chrono::seconds(1445412480) };

// Builds a failed FetchOutcome: a zero status gives kind Other, a failure without an HTTP reply
// such as the reset connection case below. The text reads "HTTP <status>". The default retryAfter
// of -1 is what the cases without a Retry-After header pass.
FetchOutcome failed(int status, bool retryable, int retryAfter = -1)
{
    FetchOutcome f;
    f.kind = status ? FetchOutcome::Kind::HttpStatus : FetchOutcome::Kind::Other;
    f.httpStatus = status;
    f.text = QStringLiteral("HTTP %1").arg(status);
    f.retryable = retryable;
    f.retryAfterSeconds = retryAfter;
    return f;
}

} // namespace

// Surrounding spaces are accepted and zero is a valid wait. A negative number, a word or an empty
// value gives nullopt. A date is measured from Then: a date 30 s after it gives 30, and a date
// before it gives 0.
TEST(RetryPolicy, RetryAfterInSecondsOrAsADate)
{
    struct Case {
        const char* value;
        std::optional<int> seconds;
    };
    const Case cases[] = {
        { "1", 1 },
        { " 120 ", 120 },
        { "0", 0 },
        { "-3", std::nullopt },
        { "soon", std::nullopt },
        { "", std::nullopt },
        { "Wed, 21 Oct 2015 07:28:30 GMT", 30 },
        // A date already past waits nothing.
        { "Wed, 21 Oct 2015 07:27:00 GMT", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // parseRetryAfter takes the current time as an argument, so the date cases do not depend
        // on the wall clock.
        EXPECT_EQ(RetryPolicy::parseRetryAfter(c.value, Then), c.seconds);
    }
}

TEST(RetryPolicy, BackoffDoublesFromItsBaseWithFullJitterUpToThirtySeconds)
{
    std::mt19937_64 random(7);
    for (int retry = 1; retry <= 8; ++retry) {
        SCOPED_TRACE(retry);
        // The ceiling for retry n is base << (n - 1), or BackoffCap if that is smaller: retry 1
        // gives 1000 ms and retry 3 gives 4000 ms.
        const Ms ceiling = std::min(Ms(1000LL << (retry - 1)), RetryPolicy::BackoffCap);
        // low starts at the ceiling and high at zero, so the first draw replaces both.
        Ms low = ceiling;
        Ms high { 0 };
        // The 400 draws per retry let the smallest fall under a tenth of the ceiling and the
        // largest rise over nine tenths. With the fixed seed the result is the same on every run.
        for (int i = 0; i < 400; ++i) {
            const Ms wait = RetryPolicy::backoff(retry, Ms(1000), random);
            low = std::min(low, wait);
            high = std::max(high, wait);
        }
        EXPECT_GE(low.count(), 0);
        EXPECT_LE(high, ceiling);
        // Full jitter: the draws spread over the whole range.
        EXPECT_LT(low, ceiling / 10);
        EXPECT_GT(high, ceiling * 9 / 10);
    }
    // A zero base gives a zero wait at any retry number.
    EXPECT_EQ(RetryPolicy::backoff(3, Ms(0), random), Ms(0));
}

// A retry is planned only while attemptsMade <= retries and the outcome is retryable. Retry-After
// is honoured only for 429 and 503: the wait is at least that long and hostPause equals it. A 3600
// s Retry-After gives up and names the wait in its text, even when no retries are left. A status-0
// failure at attempt 2 of 2 still retries.
TEST(RetryPolicy, PlanFollowsTheOutcomeTheAttemptsAndRetryAfter)
{
    struct Case {
        const char* what;
        FetchOutcome outcome;
        int attemptsMade;
        int retries;
        bool retry;
        Ms minWait;
        Ms hostPause;
        const char* text;
    };
    const Case cases[] = {
        { "503, first attempt", failed(503, true), 1, 2, true, 0ms, 0ms, "" },
        { "503, retries used up", failed(503, true), 3, 2, false, 0ms, 0ms, "" },
        { "--retries 0", failed(503, true), 1, 0, false, 0ms, 0ms, "" },
        { "404", failed(404, false), 1, 2, false, 0ms, 0ms, "" },
        { "429 with Retry-After 5", failed(429, true, 5), 1, 2, true, 5000ms, 5000ms, "" },
        { "503 with Retry-After 120", failed(503, true, 120), 1, 2, true, 120000ms, 120000ms, "" },
        // Only 429 and 503 are asked to wait.
        { "502 with Retry-After 5", failed(502, true, 5), 1, 2, true, 0ms, 0ms, "" },
        { "429 with Retry-After 3600", failed(429, true, 3600), 1, 2, false, 0ms, 0ms,
            "HTTP 429, retry after 3600 s" },
        { "429 with Retry-After 3600, no retries", failed(429, true, 3600), 1, 0, false, 0ms, 0ms,
            "HTTP 429, retry after 3600 s" },
        { "a reset connection", failed(0, true), 2, 2, true, 0ms, 0ms, "" },
    };
    std::mt19937_64 random(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RetryPolicy::Plan p = RetryPolicy::plan(c.outcome, c.attemptsMade, c.retries, Ms(1000), random);
        EXPECT_EQ(p.retry, c.retry);
        EXPECT_GE(p.wait, c.minWait);
        // The upper bound is the larger of the Retry-After wait and the backoff ceiling for this
        // attempt. For 429 with Retry-After 5 at attempt 1 it is max(5000, 1000) = 5000 ms, so
        // together with the lower bound the wait is exactly 5000 ms.
        EXPECT_LE(p.wait, std::max(c.minWait, Ms(1000LL << (c.attemptsMade - 1))));
        EXPECT_EQ(p.hostPause, c.hostPause);
        // The text stays empty except where the plan gives up because of a long Retry-After.
        EXPECT_EQ(p.text, QString::fromLatin1(c.text));
    }
}

// The scheme and host are lowercased and the default port is filled in (80 for http, 443 for
// https). The path, query and user info are dropped. A string without a scheme gives "?" followed
// by the whole input.
TEST(RetryPolicy, OriginIsSchemeHostAndPort)
{
    struct Case {
        const char* url;
        const char* origin;
    };
    const Case cases[] = {
        { "http://Example.ORG/a?b", "http://example.org:80" },
        { "http://example.org:80/other", "http://example.org:80" },
        { "https://example.org/", "https://example.org:443" },
        { "http://example.org:8080/", "http://example.org:8080" },
        { "http://127.0.0.2:5000/x", "http://127.0.0.2:5000" },
        { "http://user:pw@example.org/", "http://example.org:80" },
        { "no scheme at all", "?no scheme at all" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(urlOrigin(QString::fromLatin1(c.url)), QString::fromLatin1(c.origin));
    }
}

// Plain URLs are read without QUrl: every URL made of these parts, plain or not, gives what QUrl's
// reading gives.
TEST(RetryPolicy, OriginAsQUrlReadsIt)
{
    // The grid holds 6 schemes × 14 hosts × 8 ports × 11 rests = 7392 URLs. Among them are
    // uppercase, IDN and non-ASCII hosts, bracketed IPv6, out-of-range or malformed ports, and
    // paths with spaces, bad percent escapes and backslashes.
    const QString schemes[] = { "http://", "HTTPS://", "Http:/", "ftp://", "", " http://" };
    const QString hosts[] = { "example.org", "Ex-Ample.ORG.", "a..b", "-a.com", "a-.com", "xn--bcher-kva.ch",
        "b\u00fccher.ch", "127.0.0.1", "[::1]", "user@host", "h_o", "ex ample", "", QString(64, u'a') + ".com" };
    const QString ports[] = { "", ":80", ":080", ":", ":65535", ":65536", ":123456", ":8a" };
    const QString rests[]
        = { "", "/", "/a b", "?q=1&r=%20", "#f", "/%zz", "/a[b]", "\\x", "/\u00e9", "/a@b", " " };
    int withHost = 0;
    for (const QString& scheme : schemes) {
        for (const QString& host : hosts) {
            for (const QString& port : ports) {
                for (const QString& rest : rests) {
                    const QString url = scheme + host + port + rest;
                    // ASSERT_EQ stops at the first URL on which the two readings differ, and
                    // prints that URL.
                    ASSERT_EQ(urlOrigin(url), urlOriginByQUrl(url)) << url.toStdString();
                    // Counts the URLs that get a real origin rather than the "?" fallback.
                    withHost += !urlOrigin(url).startsWith(u'?');
                }
            }
        }
    }
    // This makes sure the equality above covers many URLs that have a host, not only rejected ones
    // that both readers turn into the "?" form.
    EXPECT_GT(withHost, 100);
}
