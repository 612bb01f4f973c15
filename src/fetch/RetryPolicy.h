#pragma once

#include "fetch/FetchOutcome.h"

#include <QString>

#include <chrono>
#include <optional>
#include <random>
#include <string_view>

// When a failed fetch is worth another attempt, and how long to wait before it. The fetcher marks
// each outcome retryable or not (FetchOutcome::retryable); this decides the wait from that, the
// server's Retry-After and the attempts made so far.
namespace RetryPolicy
{
using Ms = std::chrono::milliseconds;

constexpr int DefaultRetries = 2;
constexpr int MaxRetries = 10;
constexpr Ms DefaultBackoffBase { 1000 };
constexpr Ms BackoffCap { 30000 };
// A longer Retry-After fails the row at once: waiting it out would hold the run for hours.
constexpr int MaxRetryAfterSeconds = 120;

// The statuses that say "try again later": 408, 425, 429, 500, 502, 503, 504.
bool retryableStatus(int status);
// 429 and 503: the server asks for fewer requests; only these honour Retry-After.
bool throttlingStatus(int status);

// A Retry-After value: whole seconds or an HTTP date (a date past counts as 0). Nothing when it is
// neither.
std::optional<int> parseRetryAfter(std::string_view value, std::chrono::system_clock::time_point now);

// The full-jitter backoff before retry number `retry` (1 for the first): uniform between 0 and
// base x 2^(retry-1), at most BackoffCap.
Ms backoff(int retry, Ms base, std::mt19937_64& random);

struct Plan {
    bool retry = false;
    Ms wait { 0 };
    // The origin waits this long before any of its rows starts (a Retry-After being waited out).
    Ms hostPause { 0 };
    // Replaces the outcome's text when set ("HTTP 429, retry after 3600 s").
    QString text;
};

// What to do after a failed attempt, given the attempts made so far (at least 1) and the retries allowed.
Plan plan(const FetchOutcome& outcome, int attemptsMade, int retries, Ms base, std::mt19937_64& random);
} // namespace RetryPolicy
