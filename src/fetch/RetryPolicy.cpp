/*
 * Decides whether and when a failed fetch is tried again. plan() starts from the outcome's
 * retryable flag, checks any honoured Retry-After against MaxRetryAfterSeconds, then the retry
 * budget, and then takes backoff() as the wait. parseRetryAfter() turns the header into the
 * seconds plan() reads.
 */
#include "fetch/RetryPolicy.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <cstdint>

namespace RetryPolicy
{

bool retryableStatus(int status)
{
    switch (status) {
    case 408:
    case 425:
    case 429:
    case 500:
    case 502:
    case 503:
    case 504:
        return true;
    default:
        return false;
    }
}

bool throttlingStatus(int status)
{
    return status == 429 || status == 503;
}

std::optional<int> parseRetryAfter(std::string_view value, std::chrono::system_clock::time_point now)
{
    const QString text = QString::fromLatin1(value.data(), qsizetype(value.size())).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    bool isNumber = false;
    const qlonglong seconds = text.toLongLong(&isNumber, 10);
    if (isNumber)
        return seconds < 0 ? std::nullopt : std::optional<int>(int(std::min<qlonglong>(seconds, 1 << 30)));
    // RFC 9110's preferred form, e.g. "Wed, 21 Oct 2015 07:28:00 GMT"; Qt::RFC2822Date reads it too.
    QDateTime when = QDateTime::fromString(text, Qt::RFC2822Date);
    if (!when.isValid())
        when = QLocale::c().toDateTime(text, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!when.isValid())
        return std::nullopt;
    // The fallback parse has no zone, so its clock time is taken as UTC, which is what the literal
    // GMT means.
    when.setTimeZone(QTimeZone::utc());
    const qint64 nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const qint64 leftMs = when.toMSecsSinceEpoch() - nowMs;
    // Rounded up so the wait never falls short: 1500 ms left gives (1500 + 999) / 1000 = 2 s.
    return leftMs <= 0 ? 0 : int(std::min<qint64>((leftMs + 999) / 1000, 1 << 30));
}

Ms backoff(int retry, Ms base, std::mt19937_64& random)
{
    // Doublings are capped at 30 to keep the shift bounded. For example, retry 3 with base 1000 ms
    // gives 4000 ms, a draw from 0 to 4000.
    const int doublings = std::clamp(retry - 1, 0, 30);
    const Ms ceiling
        = std::min(BackoffCap, Ms(std::min<long long>(base.count() << doublings, BackoffCap.count())));
    if (ceiling.count() <= 0)
        return Ms(0);
    return Ms(std::uniform_int_distribution<long long>(0, ceiling.count())(random));
}

Plan plan(const FetchOutcome& outcome, int attemptsMade, int retries, Ms base, std::mt19937_64& random)
{
    Plan p;
    if (outcome.ok() || !outcome.retryable)
        return p;
    const bool honoured = throttlingStatus(outcome.httpStatus) && outcome.retryAfterSeconds >= 0;
    // This check comes before the attempt count, so a Retry-After of 3600 on a 429 fails the row
    // even on its first attempt.
    if (honoured && outcome.retryAfterSeconds > MaxRetryAfterSeconds) {
        p.text
            = QStringLiteral("HTTP %1, retry after %2 s").arg(outcome.httpStatus).arg(outcome.retryAfterSeconds);
        return p;
    }
    // With retries 2, attempt 3 is the last one.
    if (attemptsMade > retries)
        return p;
    p.retry = true;
    p.wait = backoff(attemptsMade, base, random);
    if (honoured) {
        p.hostPause = Ms(std::int64_t(outcome.retryAfterSeconds) * 1000);
        // The backoff may not undercut the server's request: Retry-After 5 means a wait of at
        // least 5000 ms.
        p.wait = std::max(p.wait, p.hostPause);
    }
    return p;
}

} // namespace RetryPolicy
