#pragma once

#include <QString>
#include <QtGlobal>

// Why a fetch gave no page. The page itself stays empty on every failure; this is what the row can show.
struct FetchOutcome {
    enum class Kind {
        Ok,
        HttpStatus,
        Timeout,
        Dns,
        Refused,
        Tls,
        ProxyAuth,
        TooManyRedirects,
        BadProxy,
        UnsupportedScheme,
        Other,
        TooLarge,
        Stopped
    };
    Kind kind = Kind::Ok;
    int httpStatus = 0; // final status when one arrived
    QString text; // short text for the row: empty when a page came, else "HTTP 404", "timed out after 3 s",
                  // "stopped", ...
    // What the fetch went through; neutral for a fetch that sent no request.
    int attempts = 0; // requests made: 1 once one went out (or was tried), else 0
    QString finalUrl; // where the redirects led
    QString charset; // the page's charset, lower case, for a page that came
    QString charsetSource; // "header", "mark", "meta", "utf-8", "detected" or "default"
    qint64 bytes = 0; // body bytes of the final response as they travelled (compressed, if it was)
    qint64 elapsedMs = 0;
    // A transient failure worth another attempt (RetryPolicy): no answer in time, a refused, reset
    // or cut connection, an empty reply, or a "try again" status.
    bool retryable = false;
    // The final answer's Retry-After in seconds, -1 when it had none (or none that could be read).
    int retryAfterSeconds = -1;
    bool ok() const { return kind == Kind::Ok; }
};
