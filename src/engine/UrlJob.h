#pragma once

#include "engine/JobQueue.h"
#include "engine/RunController.h"
#include "text/RowResult.h"

#include <QString>

#include <span>
#include <stop_token>

class HttpUtil;
class IdentityLists;
class RowScheduler;
class RunChannel;
class TransferLoop;
struct RunSettings;

// What the jobs of a run read besides their row: the run settings and the identity lists, which
// both outlive every run, and the run's own transfer loop and stop token (its RunScope).
struct UrlJobContext {
    const RunSettings& settings;
    const IdentityLists& lists;
    // Null: each job's fetch runs on its own worker.
    TransferLoop* transfers = nullptr;
    std::stop_token stop;
    // Null: every row is tried once.
    RowScheduler* scheduler = nullptr;
};

// A row's page as a job fetches it.
struct RowFetch {
    // In the client's buffer, which the job may rewrite: valid until its next fetch or its end. With
    // utf8Checked false the bytes are the page in UTF-8 as received, invalid sequences and all.
    std::span<char> page;
    bool utf8Checked = true;
    // Only where the client was told it may drop them (HttpUtil::setDropLineFeeds).
    bool lineFeedsRemoved = false;
    // The fetch's outcome as the row's (kind NoProxy when nothing was requested for want of a proxy).
    RowOutcome outcome;
};

// Fetches url as a job of a run does: a referer, a user agent and (with "Enable proxies") a proxy
// drawn from the lists, the run's timeout and page cap. With "Enable proxies" and no proxy to draw
// nothing is requested (the outcome is noProxyOutcome()). The client brings the transfer loop and
// the stop token; its timeout and page cap are set here.
RowFetch fetchRowPage(
    const RunSettings& settings, const IdentityLists& lists, const QString& url, HttpUtil& client);

// Makes the job of row m. When run (on a worker) it tests the abort flag, reads the row's inputs
// as they are now (the row begins: "Fetching page..."), fetches the page (fetchRowPage), collects
// the matches and leaves the row's result (count, values and outcome: the fetch's, or the
// collector's when a fetched page's collecting stopped early) with the run. A stop requested on
// context.stop ends its fetch and its matching within moments. With a scheduler, an attempt that
// failed in a way worth retrying (RetryPolicy) asks it for another and leaves nothing with the run
// yet; the job then runs again for the next attempt, and the row ends with its last attempt's
// outcome, its attempts counted.
Job ThreadFunction(const UrlJobContext& context, int m, RunChannel& run);

// The run controller's job factory over ThreadFunction, with each run's scope in the context.
JobFactory urlJobFactory(const RunSettings& settings, const IdentityLists& lists);

// The refusal for "Enable proxies" when no line of "proxies.txt" has a proxy host, or an empty text.
QString proxyRefusal(const RunSettings& settings, const IdentityLists& lists);
// With "Enable proxies": when some lines of "proxies.txt" have no host (they mean a direct
// connection) among lines that have one, a warning naming how many and which; else an empty text.
QString proxyWarning(const RunSettings& settings, const IdentityLists& lists);

struct FetchOutcome;
// The row's outcome for a fetch: its kind, HTTP status and text (FetchOutcome::text).
RowOutcome rowOutcome(const FetchOutcome& fetch);

// The outcome text of a row that needed a proxy when "proxies.txt" had none (a reload during the run).
QString noProxyOutcome();
