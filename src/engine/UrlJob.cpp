#include "engine/UrlJob.h"

#include "collector/MatchCollector.h"
#include "engine/RowScheduler.h"
#include "engine/RunChannel.h"
#include "engine/RunScope.h"
#include "engine/RunSettings.h"
#include "fetch/HttpUtilC.h"
#include "fetch/IdentityLists.h"
#include "fetch/RetryPolicy.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <random>

namespace
{

// What a row's job keeps between its attempts.
struct RowAttempts {
    bool begun = false;
    int attempts = 0;
    RowInput row;
    // The latest attempt's result, while a retry waits: what the row ends with if none comes.
    RowResult last;
};

// The retry to ask for after a failed attempt, if any; its text may sharpen the outcome's.
std::optional<RowScheduler::Retry> planRetry(
    const RunSettings& settings, const FetchOutcome& fetch, int attempts, RowOutcome& outcome)
{
    thread_local std::mt19937_64 random { std::random_device {}() };
    const RetryPolicy::Plan plan = RetryPolicy::plan(
        fetch, attempts, settings.Retries, RetryPolicy::Ms(std::max(0, settings.RetryBaseMs.load())), random);
    if (!plan.text.isEmpty())
        outcome.text = plan.text;
    if (!plan.retry)
        return std::nullopt;
    return RowScheduler::Retry { plan.wait, plan.hostPause, {} };
}

} // namespace

Job ThreadFunction(const UrlJobContext& context, int m, RunChannel& run)
{
    return [context, m, &run, state = std::make_shared<RowAttempts>()] {
        const RunSettings& settings = context.settings;

        if (!state->begun) {
            // The only look at the abort flag for a row not begun: a job past it runs to its end.
            if (settings.StopThreadingFlag)
                return;
            // Read now, not at the run's start: edits made meanwhile count.
            state->row = run.rowStarted(m);
            state->begun = true;
        } else if (settings.StopThreadingFlag || context.stop.stop_requested()) {
            // A retry after Abort or a stop: the row ends with its last attempt's outcome.
            run.rowFinished(std::move(state->last));
            return;
        }
        const RowInput& row = state->row;

        HttpUtil HttpClient(settings.TimeoutThreads, context.transfers, context.stop);
        HttpClient.setForceHttp11(settings.ForceHttp11);
        // The page is made ready for matching (UTF-8 checked, line feeds out) in one pass: as it leaves
        // libcurl's buffer where its header says UTF-8, else in the collector's first pass over the
        // client's buffer; it is matched there. Each attempt draws its own referer, user agent and proxy.
        HttpClient.setDropLineFeeds(true);
        const RowFetch fetched = fetchRowPage(settings, context.lists, row.url, HttpClient);
        CollectorLimits limits;
        limits.stop = context.stop;
        RowResult result = collectMatchesInPlace({ fetched.page, fetched.utf8Checked, fetched.lineFeedsRemoved },
            row.pattern, row.replacement, settings.RemoveDuplicated, limits);
        result.row = m;
        // A failed fetch gives an empty page, so only a fetched row can have stopped collecting early
        // (time, cap, memory, stop): it takes the collector's kind and text, and counts as failed.
        RowOutcome collected = std::move(result.outcome);
        result.outcome = fetched.outcome;
        if (!result.outcome.failed() && collected.failed()) {
            result.outcome.kind = collected.kind;
            result.outcome.text = std::move(collected.text);
        }
        state->attempts += fetched.outcome.attempts;
        result.outcome.attempts = state->attempts;

        if (RowScheduler* scheduler = context.scheduler) {
            const FetchOutcome& fetch = HttpClient.outcome();
            RowScheduler::Report report;
            report.answered = fetch.httpStatus > 0;
            report.throttled = RetryPolicy::throttlingStatus(fetch.httpStatus);
            if (fetched.outcome.kind != OutcomeKind::NoProxy && !fetch.ok())
                report.retry = planRetry(settings, fetch, state->attempts, result.outcome);
            if (report.retry) {
                state->last = std::move(result);
                report.retry->giveUp = [state, &run] { run.rowFinished(std::move(state->last)); };
                scheduler->report(m, std::move(report));
                return;
            }
            scheduler->report(m, std::move(report));
        }
        run.rowFinished(std::move(result));
    };
}

RowFetch fetchRowPage(
    const RunSettings& settings, const IdentityLists& lists, const QString& url, HttpUtil& client)
{
    client.TimeoutInSec = settings.TimeoutThreads;
    client.setMaxPageBytes(settings.MaxPageBytes);
    // An empty list gives an empty value, which sends no such header.
    const QString Referer = drawEntry(lists.ListReferers()).value_or(QString());
    const QString UserAgent = drawEntry(lists.ListUserAgents()).value_or(QString());
    QStringList proxyList;
    RowFetch fetched;
    if (settings.EnableProxies) {
        if (const std::optional<QString> proxy = drawEntry(lists.ListProxies())) {
            proxyList = buildProxyList(*proxy);
        } else {
            // Never a request without the proxy the user asked for.
            fetched.outcome.kind = OutcomeKind::NoProxy;
            fetched.outcome.text = noProxyOutcome();
            return fetched;
        }
    }
    const WritablePage page = client.GetPageBytes(url, Referer, UserAgent, &proxyList);
    fetched.page = page.bytes;
    fetched.utf8Checked = page.utf8Checked;
    fetched.lineFeedsRemoved = page.lineFeedsRemoved;
    fetched.outcome = rowOutcome(client.outcome());
    return fetched;
}

JobFactory urlJobFactory(const RunSettings& settings, const IdentityLists& lists)
{
    return [&settings, &lists](int m, RunChannel& run, const RunScope& scope) {
        return ThreadFunction(
            { settings, lists, scope.transfers(), scope.stopToken(), scope.scheduler() }, m, run);
    };
}

QString proxyRefusal(const RunSettings& settings, const IdentityLists& lists)
{
    const IdentityList proxies = lists.ListProxies();
    // Blank or host-less lines alone would send every request around the proxy.
    if (!settings.EnableProxies || (proxies && surveyProxyLines(*proxies).withHost > 0))
        return QString();
    return QStringLiteral(
        "You cannot run with \"Enable proxies\" checked because \"proxies.txt\" holds no proxy\r\n"
        "Add proxies to \"proxies.txt\" or uncheck \"Enable proxies\"");
}

QString proxyWarning(const RunSettings& settings, const IdentityLists& lists)
{
    const IdentityList proxies = lists.ListProxies();
    if (!settings.EnableProxies || !proxies)
        return QString();
    const ProxyLineSurvey survey = surveyProxyLines(*proxies);
    if (survey.withHost == 0 || survey.hostlessLines.isEmpty())
        return QString();
    QStringList numbers;
    for (const qsizetype n : survey.hostlessLines)
        numbers.append(QString::number(n));
    const qsizetype count = survey.hostlessLines.size();
    return QStringLiteral(
        "\"proxies.txt\" has %1 line%2 without a proxy host (line%2 %3): a request that draws %4 "
        "goes out without a proxy")
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"))
        .arg(numbers.join(QStringLiteral(", ")))
        .arg(count == 1 ? QStringLiteral("it") : QStringLiteral("one"));
}

RowOutcome rowOutcome(const FetchOutcome& fetch)
{
    RowOutcome out;
    out.httpStatus = fetch.httpStatus;
    out.text = fetch.text;
    out.attempts = fetch.attempts;
    out.finalUrl = fetch.finalUrl;
    out.charset = fetch.charset;
    out.charsetSource = fetch.charsetSource;
    out.bytes = fetch.bytes;
    out.elapsedMs = fetch.elapsedMs;
    switch (fetch.kind) {
    case FetchOutcome::Kind::Ok:
        out.kind = OutcomeKind::Fetched;
        break;
    case FetchOutcome::Kind::HttpStatus:
        out.kind = OutcomeKind::HttpStatus;
        break;
    case FetchOutcome::Kind::Timeout:
        out.kind = OutcomeKind::Timeout;
        break;
    case FetchOutcome::Kind::Dns:
        out.kind = OutcomeKind::NameLookup;
        break;
    case FetchOutcome::Kind::Refused:
        out.kind = OutcomeKind::Refused;
        break;
    case FetchOutcome::Kind::Tls:
        out.kind = OutcomeKind::Tls;
        break;
    case FetchOutcome::Kind::ProxyAuth:
    case FetchOutcome::Kind::BadProxy:
        out.kind = OutcomeKind::Proxy;
        break;
    case FetchOutcome::Kind::TooManyRedirects:
        out.kind = OutcomeKind::TooManyRedirects;
        break;
    case FetchOutcome::Kind::UnsupportedScheme:
        out.kind = OutcomeKind::Scheme;
        break;
    case FetchOutcome::Kind::Other:
        out.kind = OutcomeKind::FetchFailed;
        break;
    case FetchOutcome::Kind::TooLarge:
        out.kind = OutcomeKind::TooLarge;
        break;
    case FetchOutcome::Kind::Stopped:
        out.kind = OutcomeKind::Stopped;
        break;
    }
    return out;
}

QString noProxyOutcome()
{
    return QStringLiteral("no proxy: \"proxies.txt\" is empty");
}
