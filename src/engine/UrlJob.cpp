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
        const std::string_view HtmlSource = fetched.page;
        const bool utf8Checked = fetched.utf8Checked;
        RowResult result;
        result.row = m;
        result.outcome = fetched.outcome.text;
        CollectorLimits limits;
        limits.stop = context.stop;
        QString stopOutcome;
        if (utf8Checked)
            ApplyRegexToHtmlUtf8(HtmlSource, row.pattern, row.replacement, result.count, result.matches,
                result.values, settings.RemoveDuplicated, &stopOutcome, limits);
        else
            ApplyRegexToUncheckedUtf8(HtmlSource, row.pattern, row.replacement, result.count, result.matches,
                &result.values, settings.RemoveDuplicated, &stopOutcome, limits);
        // A row whose collecting stopped early (time, cap, memory) says so and counts as failed.
        if (!stopOutcome.isEmpty())
            result.outcome
                = result.outcome.isEmpty() ? stopOutcome : result.outcome + QStringLiteral("; ") + stopOutcome;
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
            fetched.outcome.kind = FetchOutcome::Kind::BadProxy;
            fetched.outcome.text = noProxyOutcome();
            return fetched;
        }
    }
    fetched.page = client.GetPageView(url, Referer, UserAgent, &proxyList, fetched.utf8Checked);
    fetched.outcome = client.outcome();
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

QString noProxyOutcome()
{
    return QStringLiteral("no proxy: \"proxies.txt\" is empty");
}
