#pragma once

#include "fetch/FetchOutcome.h"
#include "text/LineFeedPass.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

class TransferLoop;

// Downloads web pages over HTTP and HTTPS with one libcurl easy handle. Thread affinity: the one
// worker thread that made it (its handle is lent by that thread and goes back to it). Every failure
// gives an empty page and a normal return; outcome() says why. Each GetPage starts without cookies;
// a later GetPage on the same object, or a later object on the same thread, may reuse a connection.
class HttpUtil
{
public:
    // Larger pages are not taken: 128 MiB.
    static constexpr std::uint64_t DefaultMaxPageBytes = std::uint64_t(128) * 1024 * 1024;
    // One fetch ends after this many times TimeoutInSec in all, however its bytes trickle in.
    static constexpr int OverallBoundFactor = 20;

    // With a transfer loop (which must outlive this object) the transfer runs on the loop's thread
    // while the caller sleeps; without one, on the calling thread. A stop requested on stop ends a
    // fetch under way within moments, and fails every later one at once, with Kind::Stopped.
    explicit HttpUtil(int TimeoutInSeconds, TransferLoop* loop = nullptr, std::stop_token stop = {});
    ~HttpUtil();
    HttpUtil(const HttpUtil&) = delete;
    HttpUtil& operator=(const HttpUtil&) = delete;

    // ProxyParams: null or empty list = direct; else host, port, user name, password (buildProxyList).
    void GetPage(const QString& UrlAddress, const QString& Referer, const QString& UserAgent,
        const QStringList* ProxyParams, QString& pageContent);
    // The same fetch with the decoded page as valid UTF-8.
    void GetPageUtf8(const QString& UrlAddress, const QString& Referer, const QString& UserAgent,
        const QStringList* ProxyParams, std::string& pageUtf8);
    // The same fetch without copying the page, for a caller that checks UTF-8 in a pass of its own:
    // with utf8Checked false the bytes are the page in UTF-8 as received, invalid sequences and all
    // (repairedUtf8 gives what GetPageUtf8 would). Valid until this object's next fetch or its end.
    std::string_view GetPageView(const QString& UrlAddress, const QString& Referer, const QString& UserAgent,
        const QStringList* ProxyParams, bool& utf8Checked);
    // GetPageView's bytes for a caller that may rewrite them (to make them ready for matching where
    // they lie): this object's own buffer, until its next fetch or its end. With setDropLineFeeds a
    // page whose Content-Type says UTF-8 comes without its line feeds, UTF-8 checked (lineFeedsRemoved
    // and utf8Checked say so), from the one copy out of libcurl's buffer.
    WritablePage GetPageBytes(const QString& UrlAddress, const QString& Referer, const QString& UserAgent,
        const QStringList* ProxyParams);
    const FetchOutcome& outcome() const;

    // The largest page taken, in bytes (at least 1); a larger one fails with "page larger than ...".
    void setMaxPageBytes(std::uint64_t bytes);
    // For GetPageBytes only: the page's line feeds may go as it arrives (the collector drops them).
    void setDropLineFeeds(bool on);
    // HTTP/1.1 only, instead of HTTP/2 where a TLS server offers it.
    void setForceHttp11(bool on);
    // The overall bound as a multiple of TimeoutInSec (at least 1); OverallBoundFactor by default.
    void setOverallBoundFactor(int factor);

    // Read limit TimeoutInSec x 1000 ms (the longest wait for incoming data, 0 = none); connect limit
    // one second less (0 = none of ours, negative = every fetch fails at once).
    int TimeoutInSec;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
