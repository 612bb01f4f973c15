#include "fetch/HttpUtilC.h"

#include "fetch/CurlShare.h"
#include "fetch/PageDecoder.h"
#include "fetch/ProxySettings.h"
#include "fetch/RetryPolicy.h"
#include "fetch/TransferLoop.h"
#include "text/LineFeedPass.h"
#include "text/Utf8Validator.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>
#include <strings.h>
#include <system_error>

namespace
{

using Clock = std::chrono::steady_clock;

// Redirect responses followed at most; the next one ends the fetch.
constexpr long kMaxRedirects = 14;
// Content-Length is only a hint for the buffer; a lying server must not make us allocate gigabytes up front.
constexpr curl_off_t kMaxReserve = 64 * 1024 * 1024;

constexpr long kReceiveBuffer = 100 * 1024;

// Idle connections a multi handle keeps; above the largest thread count, so that no worker's
// connection is closed to make room for another's.
constexpr long kPooledConnections = 128;

// libcurl's limit for one header line (CURL_MAX_HTTP_HEADER); it reports a longer one as "Out of memory".
constexpr qsizetype kMaxHeaderLine = 100 * 1024;

// A thread keeps at most this much page buffer between fetches.
constexpr std::size_t kKeptBodyBytes = 64 * 1024 * 1024;

// The page as it arrives, in room that is not initialised first: a std::string zeroes what it grows
// by, a second write of every byte when the pass over the page writes them itself.
class PageBytes
{
public:
    const char* data() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_capacity; }
    std::string_view view() const { return { m_data.get(), m_size }; }
    void clear() { m_size = 0; }
    void release()
    {
        m_data.reset();
        m_size = m_capacity = 0;
    }
    // Throws std::bad_alloc.
    void reserve(std::size_t n)
    {
        if (n <= m_capacity)
            return;
        std::unique_ptr<char[]> bigger(new char[n]);
        if (m_size)
            std::memcpy(bigger.get(), m_data.get(), m_size);
        m_data = std::move(bigger);
        m_capacity = n;
    }
    // At least n bytes to write after the page; grown() then counts those written.
    char* room(std::size_t n)
    {
        if (m_size + n > m_capacity)
            reserve(std::max(m_size + n, m_capacity + m_capacity / 2));
        return m_data.get() + m_size;
    }
    void grown(std::size_t n) { m_size += n; }
    void append(const char* bytes, std::size_t n)
    {
        std::memcpy(room(n), bytes, n);
        m_size += n;
    }

private:
    std::unique_ptr<char[]> m_data;
    std::size_t m_size = 0;
    std::size_t m_capacity = 0;
};

// The multi handle of the calling thread for fetches without a transfer loop, shared by every
// HttpUtil used there (a fetch adds its handle and removes it before it returns): making one costs
// a socket pair and a dozen system calls, which would otherwise be paid once per job.
class ThreadMulti
{
public:
    ThreadMulti() : m_multi(curl_multi_init())
    {
        // The thread's fetches return their connections here, for its next fetches.
        if (m_multi)
            curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, kPooledConnections);
    }
    ~ThreadMulti() { curl_multi_cleanup(m_multi); }
    ThreadMulti(const ThreadMulti&) = delete;
    ThreadMulti& operator=(const ThreadMulti&) = delete;

    static CURLM* current()
    {
        thread_local ThreadMulti mine;
        return mine.m_multi;
    }

private:
    CURLM* m_multi;
};

// The easy handle, URL handle and page buffer of a thread, lent to one HttpUtil at a time: a job
// makes a fetcher per row, and a fresh handle per row costs libcurl's set-up and a new buffer.
// Nothing of a fetch survives in it but connections and caches: every fetch resets the options
// and empties the cookie jar.
struct Handles {
    CURL* easy = nullptr;
    CURLU* url = nullptr;
    PageBytes body;
    // The cookie engine is switched on once per handle. Not with an empty cookie file name: that
    // name stays on a list inside libcurl that curl_easy_reset never frees.
    bool cookieEngineOn = false;

    Handles()
    {
        CURLSH* share = CurlShare::get();
        easy = curl_easy_init();
        url = curl_url();
        // The reset before each fetch keeps the share.
        if (easy && share)
            curl_easy_setopt(easy, CURLOPT_SHARE, share);
    }
    ~Handles()
    {
        curl_url_cleanup(url);
        curl_easy_cleanup(easy);
    }
    Handles(const Handles&) = delete;
    Handles& operator=(const Handles&) = delete;

    static std::unique_ptr<Handles> borrow()
    {
        if (spare())
            return std::move(spare());
        return std::make_unique<Handles>();
    }
    static void giveBack(std::unique_ptr<Handles> h)
    {
        if (spare())
            return; // two fetchers lived on this thread at once; one set is enough
        if (h->body.capacity() > kKeptBodyBytes)
            h->body.release();
        h->body.clear();
        spare() = std::move(h);
    }

private:
    static std::unique_ptr<Handles>& spare()
    {
        thread_local std::unique_ptr<Handles> kept;
        return kept;
    }
};

bool hasLineBreakOrNul(const QString& s)
{
    return s.contains(u'\r') || s.contains(u'\n') || s.contains(QChar(0));
}

QString secondsText(long long seconds)
{
    return QStringLiteral("%1 s").arg(seconds);
}

QString bytesText(std::uint64_t bytes)
{
    if (bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    if (bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

QString stoppedText()
{
    return QStringLiteral("stopped");
}

} // namespace

struct HttpUtil::Impl final : TransferLoop::Watch {
    std::unique_ptr<Handles> handles = Handles::borrow();
    CURL* const easy = handles->easy;
    CURLU* const url = handles->url;
    PageBytes& body = handles->body;
    TransferLoop* const loop;
    const std::stop_token stop;
    FetchOutcome outcome;
    std::string converted; // the page, when its charset needed a conversion
    std::uint64_t maxPageBytes = DefaultMaxPageBytes;
    int overallFactor = OverallBoundFactor;
    bool forceHttp11 = false;
    bool dropLineFeeds = false;
    // With dropLineFeeds, a page in UTF-8 by its Content-Type goes through it as it arrives.
    LineFeedStream stream;

    // State of the running fetch, touched by libcurl's callbacks (on the loop's thread, if any).
    bool keepBody = false;
    bool encoded = false; // the response has a Content-Encoding: its length says nothing of the page's
    bool outOfMemory = false;
    bool notModified = false;
    bool tooLarge = false;
    // A final answer with a failing status: its body is not wanted, so the transfer ends at its
    // first byte instead of being read (and decoded) in full.
    bool dropBody = false;
    bool droppedBody = false;
    // Decoded bytes of the kept body so far: what the page cap counts, line feeds and all.
    std::uint64_t received = 0;
    bool firstWrite = true; // the next write is the kept body's first
    bool streaming = false; // the body goes through stream
    bool startsWithEf = false; // its first byte: only then may it start with a byte-order mark
    std::string headerCharset; // the Content-Type's UTF-8 label, when streaming
    int retryAfter = -1;
    bool waitingForData = false; // the read limit runs only while a request waits for its answer
    Clock::time_point lastData;
    Clock::duration readLimit {}; // zero: none
    Clock::time_point overallDeadline;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    Impl(TransferLoop* transferLoop, std::stop_token stopToken) :
        loop(transferLoop), stop(std::move(stopToken)) { }
    ~Impl() { Handles::giveBack(std::move(handles)); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void fail(FetchOutcome::Kind kind, QString text)
    {
        outcome.kind = kind;
        outcome.text = std::move(text);
    }

    Clock::time_point deadline() const override
    {
        if (readLimit.count() > 0 && waitingForData)
            return std::min(overallDeadline, lastData + readLimit);
        return overallDeadline;
    }

    bool checkUrl(const QString& address);
    bool configure(const QString& referer, const QString& userAgent, const ProxySettings& proxy, int timeoutInSec);
    TransferLoop::Result perform();
    TransferLoop::Result performHere(CURLM* multi);
    void describeFailure(CURLcode rc, bool viaProxy, int timeoutInSec);
    void noteFacts(Clock::time_point started);
    bool fetch(const QString& address, const QString& referer, const QString& userAgent,
        const QStringList* proxyParams, int timeoutInSec);
    std::string_view page(bool& utf8Checked);
    void startWriting(const char* data, std::size_t n);
    std::string_view streamedPage(bool& utf8Checked, bool& lineFeedsRemoved);

    static size_t onHeader(char* data, size_t size, size_t count, void* self);
    static size_t onWrite(char* data, size_t size, size_t count, void* self);
    static int onPrereq(void* self, char*, char*, int, int);
    static int onSocket(void* self, curl_socket_t, curlsocktype);
    static int onResolverStart(void*, void*, void* self);
    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
};

size_t HttpUtil::Impl::onHeader(char* data, size_t size, size_t count, void* self)
{
    auto* d = static_cast<Impl*>(self);
    const size_t n = size * count;
    d->lastData = Clock::now();
    if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        // A new response (after a redirect, a 100 or a proxy tunnel): nothing before it belongs to the page.
        d->body.clear();
        d->received = 0;
        d->firstWrite = true;
        d->streaming = false;
        d->keepBody = false;
        d->encoded = false;
        d->dropBody = false;
        d->retryAfter = -1;
    } else if (n > 12 && strncasecmp(data, "retry-after:", 12) == 0) {
        const std::optional<int> seconds
            = RetryPolicy::parseRetryAfter(std::string_view(data + 12, n - 12), std::chrono::system_clock::now());
        d->retryAfter = seconds.value_or(-1);
    } else if (n > 17 && strncasecmp(data, "content-encoding:", 17) == 0) {
        std::string_view value(data + 17, n - 17);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
            value.remove_prefix(1);
        d->encoded = !(value.size() >= 8 && strncasecmp(value.data(), "identity", 8) == 0);
    } else if (n >= 1 && n <= 2 && (data[0] == '\r' || data[0] == '\n')) {
        long status = 0;
        curl_easy_getinfo(d->easy, CURLINFO_RESPONSE_CODE, &status);
        // libcurl would follow a Location on a 304; it is the final answer.
        if (status == 304) {
            d->notModified = true;
            return 0;
        }
        d->keepBody = status >= 200 && status < 300;
        // 407 may be answered by libcurl itself with credentials; redirects are followed.
        d->dropBody = status >= 400 && status != 407;
        curl_off_t length = -1;
        curl_easy_getinfo(d->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (d->keepBody && !d->encoded && length > 0 && std::uint64_t(length) > d->maxPageBytes) {
            // Announced too large: not a byte of it is read.
            d->tooLarge = true;
            return 0;
        }
        if (d->keepBody && length > 0) {
            try {
                d->body.reserve(size_t(std::min(length, kMaxReserve)));
            } catch (const std::bad_alloc&) {
                // The appends will tell.
            }
        }
    }
    return n;
}

size_t HttpUtil::Impl::onWrite(char* data, size_t size, size_t count, void* self)
{
    auto* d = static_cast<Impl*>(self);
    const size_t n = size * count;
    d->lastData = Clock::now();
    if (!d->keepBody) {
        if (d->dropBody) {
            d->droppedBody = true;
            return 0;
        }
        return n; // the body of an error page is not wanted
    }
    // libcurl hands over decoded bytes a buffer at a time, so a compression bomb ends here at the cap.
    if (d->received + n > d->maxPageBytes) {
        d->tooLarge = true;
        return 0;
    }
    d->received += n;
    try {
        if (d->firstWrite) {
            d->firstWrite = false;
            d->startWriting(data, n);
        }
        // The page leaves libcurl's buffer in the pass that makes it ready for matching: one copy.
        if (d->streaming)
            d->body.grown(d->stream.take(data, n, d->body.room(n + 64)));
        else
            d->body.append(data, n);
    } catch (const std::exception&) {
        // No exception may cross libcurl's C frames.
        d->outOfMemory = true;
        return 0;
    }
    return n;
}

int HttpUtil::Impl::onPrereq(void* self, char*, char*, int, int)
{
    auto* d = static_cast<Impl*>(self);
    d->waitingForData = true;
    d->lastData = Clock::now();
    return CURL_PREREQFUNC_OK;
}

int HttpUtil::Impl::onSocket(void* self, curl_socket_t, curlsocktype)
{
    // A new connection: its set-up falls under the connect limit, not the read limit.
    static_cast<Impl*>(self)->waitingForData = false;
    return CURL_SOCKOPT_OK;
}

int HttpUtil::Impl::onResolverStart(void*, void*, void* self)
{
    static_cast<Impl*>(self)->waitingForData = false;
    return 0;
}

int HttpUtil::Impl::onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // Non-zero aborts the transfer; the wait between calls is cut short by the stop callbacks.
    return static_cast<Impl*>(self)->stop.stop_requested() ? 1 : 0;
}

bool HttpUtil::Impl::checkUrl(const QString& address)
{
    QByteArray bytes = address.toUtf8();
    // Spaces become %20, as browsers send them, also in the query (libcurl would make them '+' there).
    const qsizetype query = bytes.indexOf('?');
    if (query >= 0) {
        const qsizetype fragment = bytes.indexOf('#', query);
        const qsizetype end = fragment < 0 ? bytes.size() : fragment;
        QByteArray inQuery = bytes.mid(query, end - query);
        bytes.replace(query, end - query, inQuery.replace(" ", "%20"));
    }
    // The handle served the thread's earlier fetches: a relative URL would be resolved against theirs.
    curl_url_set(url, CURLUPART_URL, nullptr, 0);
    // A URL without a scheme is not guessed at.
    const CURLUcode uc = curl_url_set(
        url, CURLUPART_URL, bytes.constData(), CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE | CURLU_URLENCODE);
    if (uc != CURLUE_OK) {
        const qsizetype colon = bytes.indexOf("://");
        if (colon <= 0)
            fail(FetchOutcome::Kind::UnsupportedScheme, QStringLiteral("URL without a scheme"));
        else
            fail(FetchOutcome::Kind::Other,
                QStringLiteral("bad URL (%1)").arg(QString::fromUtf8(curl_url_strerror(uc))));
        return false;
    }
    char* scheme = nullptr;
    curl_url_get(url, CURLUPART_SCHEME, &scheme, 0);
    const QString schemeText = QString::fromUtf8(scheme ? scheme : "");
    curl_free(scheme);
    if (schemeText != u"http" && schemeText != u"https") {
        fail(FetchOutcome::Kind::UnsupportedScheme, QStringLiteral("unsupported scheme \"%1\"").arg(schemeText));
        return false;
    }
    return true;
}

bool HttpUtil::Impl::configure(
    const QString& referer, const QString& userAgent, const ProxySettings& proxy, int timeoutInSec)
{
    // Options go back to their defaults; the connection, DNS and TLS session caches stay.
    curl_easy_reset(easy);
    bool ok = true;
    auto set
        = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK; };
    set(CURLOPT_NOSIGNAL, 1L);
    // A transfer removed during its name lookup leaves the resolver thread behind instead of
    // waiting for it: a stop must not wait for a slow DNS server.
    set(CURLOPT_QUICK_EXIT, 1L);
    set(CURLOPT_ERRORBUFFER, errorBuffer);
    set(CURLOPT_CURLU, url);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, kMaxRedirects);
    // Otherwise libcurl's default: HTTP/2 where the server offers it over TLS (ALPN), else 1.1.
    if (forceHttp11)
        set(CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // "" offers every encoding this libcurl decodes (gzip, deflate, br, zstd on Debian 12).
    set(CURLOPT_ACCEPT_ENCODING, "");
    // A typical page in one read instead of several (libcurl's default is 16 KB). Refused, and
    // not needed, while the handle still holds the buffer of an earlier fetch.
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBuffer);

    // Cookies live for one fetch: kept across its redirects, gone before the next.
    if (!handles->cookieEngineOn) {
        // Any cookie line starts the engine; the jar is emptied right below.
        set(CURLOPT_COOKIELIST, "Set-Cookie: glimmerpick=0; domain=invalid");
        handles->cookieEngineOn = ok;
    }
    set(CURLOPT_COOKIELIST, "ALL");

    // libcurl sends no User-Agent and no Referer unless told to.
    if (!userAgent.isEmpty())
        set(CURLOPT_USERAGENT, userAgent.toUtf8().constData());
    if (!referer.isEmpty())
        set(CURLOPT_REFERER, referer.toUtf8().constData());

    // An empty proxy and an empty no-proxy list keep http_proxy / no_proxy from the environment out.
    set(CURLOPT_PROXY, proxy.enabled ? proxy.curlProxyUrl().constData() : "");
    set(CURLOPT_NOPROXY, "");
    if (proxy.enabled) {
        set(CURLOPT_PROXYTYPE, long(CURLPROXY_HTTP));
        if (proxy.basicAuth) {
            set(CURLOPT_PROXYUSERNAME, proxy.userName.toUtf8().constData());
            set(CURLOPT_PROXYPASSWORD, proxy.password.toUtf8().constData());
            set(CURLOPT_PROXYAUTH, long(CURLAUTH_BASIC));
        }
    }

    const long connectLimitMs = long(timeoutInSec) * 1000 - 1000;
    if (connectLimitMs > 0)
        set(CURLOPT_CONNECTTIMEOUT_MS, connectLimitMs);

    // No certificate check; TLS 1.0 up to the newest both sides know, with the old ciphers still allowed.
    set(CURLOPT_SSL_VERIFYPEER, 0L);
    set(CURLOPT_SSL_VERIFYHOST, 0L);
    set(CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_0) | long(CURL_SSLVERSION_MAX_DEFAULT));
    set(CURLOPT_SSL_CIPHER_LIST, "DEFAULT:@SECLEVEL=0");

    set(CURLOPT_HEADERFUNCTION, &Impl::onHeader);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &Impl::onWrite);
    set(CURLOPT_WRITEDATA, this);
    set(CURLOPT_PREREQFUNCTION, &Impl::onPrereq);
    set(CURLOPT_PREREQDATA, this);
    set(CURLOPT_SOCKOPTFUNCTION, &Impl::onSocket);
    set(CURLOPT_SOCKOPTDATA, this);
    set(CURLOPT_RESOLVER_START_FUNCTION, &Impl::onResolverStart);
    set(CURLOPT_RESOLVER_START_DATA, this);
    // On the transfer loop a stop ends the transfer there; the meter is needed only on this thread.
    if (stop.stop_possible() && !loop) {
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &Impl::onProgress);
        set(CURLOPT_XFERINFODATA, this);
    }
    if (!ok)
        fail(FetchOutcome::Kind::Other, QStringLiteral("network library refused an option"));
    return ok;
}

TransferLoop::Result HttpUtil::Impl::perform()
{
    if (loop && loop->running())
        return loop->perform(easy, *this, stop);
    CURLM* multi = ThreadMulti::current();
    if (!multi)
        return { TransferLoop::End::Done, int(CURLE_FAILED_INIT) };
    return performHere(multi);
}

// curl_easy_perform's loop, with the read limit measured to the millisecond from the last byte received.
TransferLoop::Result HttpUtil::Impl::performHere(CURLM* multi)
{
    using End = TransferLoop::End;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        return { End::Done, int(CURLE_FAILED_INIT) };
    TransferLoop::Result result { End::Done, int(CURLE_OK) };
    // Wakes the poll below at once; curl_multi_wakeup may be called from any thread.
    const std::stop_callback onStop(stop, [multi] { curl_multi_wakeup(multi); });
    int running = 1;
    while (running) {
        if (stop.stop_requested()) {
            result.end = End::Stopped;
            break;
        }
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            result.code = int(CURLE_FAILED_INIT);
            break;
        }
        if (!running)
            break;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline() - Clock::now());
        if (left.count() <= 0) {
            result.end = End::Deadline;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, int(std::min<long long>(left.count(), 1000)), nullptr);
    }
    if (result.end == End::Done && result.code == int(CURLE_OK)) {
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy)
                result.code = int(msg->data.result);
        }
    }
    curl_multi_remove_handle(multi, easy);
    return result;
}

void HttpUtil::Impl::describeFailure(CURLcode rc, bool viaProxy, int timeoutInSec)
{
    using Kind = FetchOutcome::Kind;
    if (tooLarge)
        return fail(Kind::TooLarge, QStringLiteral("page larger than ") + bytesText(maxPageBytes));
    if (outOfMemory)
        return fail(Kind::Other, QStringLiteral("page too large for memory"));
    long connectCode = 0;
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &connectCode);
    if (connectCode == 407)
        return fail(Kind::ProxyAuth, QStringLiteral("proxy authentication failed (HTTP 407)"));

    switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: {
        // Without a connect limit of ours, libcurl's own default ran out.
        curl_off_t spent = 0;
        curl_easy_getinfo(easy, CURLINFO_TOTAL_TIME_T, &spent);
        const int limit = timeoutInSec > 1 ? timeoutInSec - 1 : int(spent / 1000000);
        outcome.retryable = true;
        return fail(Kind::Timeout, QStringLiteral("connection timed out after ") + secondsText(limit));
    }
    case CURLE_COULDNT_RESOLVE_HOST:
        return fail(Kind::Dns, QStringLiteral("host not found"));
    case CURLE_COULDNT_RESOLVE_PROXY:
        return fail(Kind::Dns, QStringLiteral("proxy host not found"));
    case CURLE_COULDNT_CONNECT: {
        outcome.retryable = true;
        long osErrno = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &osErrno);
        if (osErrno == ECONNREFUSED || osErrno == 0)
            return fail(Kind::Refused,
                viaProxy ? QStringLiteral("proxy refused the connection") : QStringLiteral("connection refused"));
        return fail(Kind::Refused,
            QStringLiteral("could not connect: %1")
                .arg(QString::fromStdString(std::error_code(int(osErrno), std::generic_category()).message())));
    }
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
        return fail(Kind::Tls, QStringLiteral("TLS handshake failed"));
    case CURLE_TOO_MANY_REDIRECTS:
        return fail(Kind::TooManyRedirects, QStringLiteral("too many redirects"));
    case CURLE_UNSUPPORTED_PROTOCOL:
        // Also what libcurl says about a reply that is not HTTP at all.
        if (std::strstr(errorBuffer, "HTTP/0.9"))
            return fail(Kind::Other, QStringLiteral("reply is not HTTP"));
        return fail(Kind::UnsupportedScheme, QStringLiteral("redirect to an unsupported scheme"));
    case CURLE_OUT_OF_MEMORY:
        // Not ours (that one is outOfMemory): libcurl says so when a header line passes its limit
        // or the request outgrows its buffer.
        return fail(Kind::Other, QStringLiteral("header line too long"));
    case CURLE_GOT_NOTHING:
        outcome.retryable = true;
        return fail(Kind::Other, QStringLiteral("empty reply from server"));
    case CURLE_PARTIAL_FILE:
        outcome.retryable = true;
        return fail(Kind::Other, QStringLiteral("connection closed before the page was complete"));
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        // A reset connection or stream.
        outcome.retryable = true;
        break;
    default:
        break;
    }
    if (connectCode >= 300)
        return fail(Kind::Other, QStringLiteral("proxy refused the tunnel (HTTP %1)").arg(connectCode));
    const char* reason = errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc);
    fail(Kind::Other, QString::fromUtf8(reason).trimmed());
}

void HttpUtil::Impl::noteFacts(Clock::time_point started)
{
    outcome.attempts = 1;
    outcome.elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    const char* effective = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        outcome.finalUrl = QString::fromUtf8(effective);
    curl_off_t received = 0;
    if (curl_easy_getinfo(easy, CURLINFO_SIZE_DOWNLOAD_T, &received) == CURLE_OK)
        outcome.bytes = qint64(received);
}

bool HttpUtil::Impl::fetch(const QString& address, const QString& referer, const QString& userAgent,
    const QStringList* proxyParams, int timeoutInSec)
{
    using Kind = FetchOutcome::Kind;
    using End = TransferLoop::End;
    outcome = FetchOutcome();
    converted = std::string();
    body.clear();
    received = 0;
    firstWrite = true;
    streaming = false;
    keepBody = false;
    encoded = false;
    outOfMemory = false;
    notModified = false;
    tooLarge = false;
    dropBody = false;
    droppedBody = false;
    retryAfter = -1;
    waitingForData = false;
    errorBuffer[0] = '\0';

    if (!easy || !url) {
        fail(Kind::Other, QStringLiteral("network library could not start"));
        return false;
    }
    // Cut short at the NUL, it would be another address.
    if (address.contains(QChar(0))) {
        fail(Kind::Other, QStringLiteral("URL holds a NUL character"));
        return false;
    }
    if (!checkUrl(address))
        return false;
    const ProxySettings proxy = parseProxyParams(proxyParams);
    if (!proxy.valid) {
        fail(Kind::BadProxy, proxy.error);
        return false;
    }
    if (hasLineBreakOrNul(userAgent) || hasLineBreakOrNul(referer)) {
        fail(Kind::Other, QStringLiteral("line break in User-Agent or Referer"));
        return false;
    }
    // Counted in UTF-16 units: at most three bytes each, and far below the limit when it matters.
    if (userAgent.size() > kMaxHeaderLine || referer.size() > kMaxHeaderLine) {
        fail(Kind::Other, QStringLiteral("header line too long"));
        return false;
    }
    if (stop.stop_requested()) {
        fail(Kind::Stopped, stoppedText());
        return false;
    }
    // A negative connect limit has expired before the connection starts.
    if (timeoutInSec <= 0) {
        fail(Kind::Timeout, QStringLiteral("timed out after ") + secondsText(0));
        return false;
    }
    if (!configure(referer, userAgent, proxy, timeoutInSec))
        return false;

    const auto overall = std::chrono::seconds(std::int64_t(timeoutInSec) * overallFactor);
    readLimit = std::chrono::seconds(timeoutInSec);
    const Clock::time_point started = Clock::now();
    lastData = started;
    overallDeadline = started + overall;
    const TransferLoop::Result result = perform();
    noteFacts(started);

    // A page that came whole is kept, even when the stop came meanwhile.
    if (stop.stop_requested() && (result.end != End::Done || CURLcode(result.code) != CURLE_OK)) {
        fail(Kind::Stopped, stoppedText());
        return false;
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    outcome.httpStatus = int(status);
    if (result.end == End::Deadline) {
        if (Clock::now() >= overallDeadline) {
            fail(Kind::Timeout, QStringLiteral("stopped after %1 in all").arg(secondsText(overall.count())));
        } else {
            // No data within the read limit; a page that trickles past the overall bound is not retried.
            outcome.retryable = true;
            fail(Kind::Timeout, QStringLiteral("timed out after ") + secondsText(timeoutInSec));
        }
        return false;
    }
    if (result.end == End::Stopped) {
        fail(Kind::Other, QStringLiteral("stopped before the page came"));
        return false;
    }
    // The failing status is the outcome, not the write that ended its body.
    const auto rc = droppedBody ? CURLE_OK : CURLcode(result.code);
    if (notModified) {
        fail(Kind::HttpStatus, QStringLiteral("HTTP 304"));
        return false;
    }
    if (rc != CURLE_OK) {
        describeFailure(rc, proxy.enabled, timeoutInSec);
        return false;
    }
    if (status < 200 || status >= 300) {
        if (status == 407 && proxy.enabled)
            fail(Kind::ProxyAuth, QStringLiteral("proxy authentication failed (HTTP 407)"));
        else
            fail(Kind::HttpStatus, QStringLiteral("HTTP %1").arg(status));
        outcome.retryable = RetryPolicy::retryableStatus(int(status));
        outcome.retryAfterSeconds = retryAfter;
        return false;
    }
    return true;
}

void HttpUtil::Impl::startWriting(const char* data, std::size_t n)
{
    streaming = false;
    if (!dropLineFeeds || !LineFeedStream::available())
        return;
    const char* contentType = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &contentType);
    headerCharset = contentType ? headerUtf8Label(contentType) : std::string();
    if (headerCharset.empty())
        return; // the charset may lie in the page: decoded whole, as ever
    streaming = true;
    startsWithEf = n > 0 && data[0] == '\xEF';
    stream.reset();
}

std::string_view HttpUtil::Impl::streamedPage(bool& utf8Checked, bool& lineFeedsRemoved)
{
    body.grown(stream.finish(body.room(64)));
    utf8Checked = lineFeedsRemoved = stream.valid();
    outcome.charset = QString::fromStdString(headerCharset);
    outcome.charsetSource = QString::fromLatin1(charsetSourceName(CharsetSource::Header));
    std::string_view text = body.view();
    // A mark at the very start of the bytes as they came is not text (the decoder takes it out where
    // the header names it "utf-8" exactly); one that a dropped line feed brought to the front is.
    if (startsWithEf && headerCharset == "utf-8" && text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    return text;
}

std::string_view HttpUtil::Impl::page(bool& utf8Checked)
{
    const char* contentType = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &contentType);
    try {
        PageCharset used;
        const std::string_view text = pageUtf8View(body.view(),
            contentType ? std::string_view(contentType) : std::string_view(), converted, utf8Checked, &used);
        outcome.charset = QString::fromStdString(used.name);
        outcome.charsetSource = QString::fromLatin1(charsetSourceName(used.source));
        return text;
    } catch (const std::bad_alloc&) {
        fail(FetchOutcome::Kind::Other, QStringLiteral("page too large for memory"));
        utf8Checked = true;
        return {};
    }
}

HttpUtil::HttpUtil(int TimeoutInSeconds, TransferLoop* loop, std::stop_token stop) :
    TimeoutInSec(TimeoutInSeconds), m_impl(std::make_unique<Impl>(loop, std::move(stop)))
{
}

HttpUtil::~HttpUtil() = default;

std::string_view HttpUtil::GetPageView(const QString& UrlAddress, const QString& Referer, const QString& UserAgent,
    const QStringList* ProxyParams, bool& utf8Checked)
{
    utf8Checked = true;
    if (!m_impl->fetch(UrlAddress, Referer, UserAgent, ProxyParams, TimeoutInSec))
        return {};
    return m_impl->page(utf8Checked);
}

WritablePage HttpUtil::GetPageBytes(
    const QString& UrlAddress, const QString& Referer, const QString& UserAgent, const QStringList* ProxyParams)
{
    WritablePage out;
    out.utf8Checked = true;
    if (!m_impl->fetch(UrlAddress, Referer, UserAgent, ProxyParams, TimeoutInSec))
        return out;
    const std::string_view text = m_impl->streaming ? m_impl->streamedPage(out.utf8Checked, out.lineFeedsRemoved)
                                                    : m_impl->page(out.utf8Checked);
    // The view lies in body or converted, buffers of this object's own; it is const only for the
    // callers that read it.
    out.bytes = { const_cast<char*>(text.data()), text.size() };
    return out;
}

void HttpUtil::GetPageUtf8(const QString& UrlAddress, const QString& Referer, const QString& UserAgent,
    const QStringList* ProxyParams, std::string& pageUtf8)
{
    pageUtf8.clear();
    bool checked = true;
    const std::string_view text = GetPageView(UrlAddress, Referer, UserAgent, ProxyParams, checked);
    if (!checked && !Utf8Validator::isValid(text))
        pageUtf8 = repairedUtf8(text);
    else
        pageUtf8.assign(text);
}

void HttpUtil::GetPage(const QString& UrlAddress, const QString& Referer, const QString& UserAgent,
    const QStringList* ProxyParams, QString& pageContent)
{
    bool checked = true;
    const std::string_view text = GetPageView(UrlAddress, Referer, UserAgent, ProxyParams, checked);
    // fromUtf8 reads invalid sequences as U+FFFD itself.
    pageContent = QString::fromUtf8(text.data(), qsizetype(text.size()));
}

const FetchOutcome& HttpUtil::outcome() const
{
    return m_impl->outcome;
}

void HttpUtil::setMaxPageBytes(std::uint64_t bytes)
{
    m_impl->maxPageBytes = std::max<std::uint64_t>(bytes, 1);
}

void HttpUtil::setDropLineFeeds(bool on)
{
    m_impl->dropLineFeeds = on;
}

void HttpUtil::setForceHttp11(bool on)
{
    m_impl->forceHttp11 = on;
}

void HttpUtil::setOverallBoundFactor(int factor)
{
    m_impl->overallFactor = std::max(factor, 1);
}
