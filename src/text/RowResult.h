#pragma once

#include "text/MatchValues.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

// What a row of the grid ended with, as one value: the collector fills the matches, the job the
// fetch, the run channel carries it and the row store keeps it. Every text a person sees of a
// row (its count, its match list, its tooltip, the report's words) is derived from it; code
// decides by its fields, never by reading a text back.

enum class RowPhase { NotRun, Running, Done };

enum class OutcomeKind {
    Fetched, // a page came and its matches were collected in full
    HttpStatus, // the server answered with an error status
    Timeout,
    TooLarge, // past the page size cap
    Refused,
    NameLookup,
    Tls,
    Proxy, // a bad proxy, or its authentication
    TooManyRedirects,
    Scheme, // a scheme that is not fetched
    FetchFailed, // any other fetch failure
    NoProxy, // "Enable proxies" with no proxy left to draw
    Stopped, // the run was stopped while the row was under way
    MatchingStopped, // the matching time bound
    MatchesCapped, // the memory cap of the values
    MatchesLost, // out of memory: the values are lost
    CollectorFailed, // the collector failed in a way of its own
    JobFailed // the job failed on its way
};

struct RowOutcome {
    OutcomeKind kind = OutcomeKind::Fetched;
    // The final HTTP status when one arrived, else 0.
    int httpStatus = 0;
    // For people: empty for a fetched page, else "HTTP 404", "timed out after 3 s", ...
    QString text;
    // Facts of the fetch; neutral until filled. attempts: requests made (0 when none went out).
    int attempts = 0;
    QString finalUrl; // where the redirects led
    QString charset; // the page's charset, lower case, for a page that came
    QString charsetSource; // where it came from: "header", "mark", "meta", "utf-8", "detected", "default"
    qint64 bytes = 0; // body bytes received (compressed, when they travelled so)
    qint64 elapsedMs = 0;

    bool failed() const { return kind != OutcomeKind::Fetched; }
};

struct RowResult {
    int row = -1;
    RowPhase phase = RowPhase::NotRun;
    int count = 0;
    // The values exactly as the collector kept them.
    MatchValues values;
    RowOutcome outcome;

    bool failed() const { return outcome.failed(); }
};
