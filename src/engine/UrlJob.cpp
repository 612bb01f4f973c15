#include "engine/UrlJob.h"

#include "collector/MatchCollector.h"
#include "engine/RunChannel.h"
#include "engine/RunScope.h"
#include "engine/RunSettings.h"
#include "fetch/HttpUtilC.h"
#include "fetch/IdentityLists.h"

#include <string_view>

Job ThreadFunction(const UrlJobContext& context, int m, RunChannel& run)
{
    return [context, m, &run] {
        const RunSettings& settings = context.settings;

        // The only look at the abort flag: a job past it runs to its end.
        if (settings.StopThreadingFlag)
            return;
        // Read now, not at the run's start: edits made meanwhile count.
        const RowInput row = run.rowStarted(m);

        HttpUtil HttpClient(settings.TimeoutThreads, context.transfers, context.stop);
        // The page stays in HttpClient's buffer; its UTF-8 is checked in the collector's first pass.
        const RowFetch fetched = fetchRowPage(settings, context.lists, row.url, HttpClient);
        CollectorLimits limits;
        limits.stop = context.stop;
        RowResult result = fetched.utf8Checked
            ? collectMatches(fetched.page, row.pattern, row.replacement, settings.RemoveDuplicated, limits)
            : collectMatchesUnchecked(
                fetched.page, row.pattern, row.replacement, settings.RemoveDuplicated, limits);
        result.row = m;
        // A failed fetch gives an empty page, so only a fetched row can have stopped collecting early
        // (time, cap, memory, stop): it takes the collector's kind and text, and counts as failed.
        RowOutcome collected = std::move(result.outcome);
        result.outcome = fetched.outcome;
        if (!result.outcome.failed() && collected.failed()) {
            result.outcome.kind = collected.kind;
            result.outcome.text = std::move(collected.text);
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
    fetched.page = client.GetPageView(url, Referer, UserAgent, &proxyList, fetched.utf8Checked);
    fetched.outcome = rowOutcome(client.outcome());
    return fetched;
}

JobFactory urlJobFactory(const RunSettings& settings, const IdentityLists& lists)
{
    return [&settings, &lists](int m, RunChannel& run, const RunScope& scope) {
        return ThreadFunction({ settings, lists, scope.transfers(), scope.stopToken() }, m, run);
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
