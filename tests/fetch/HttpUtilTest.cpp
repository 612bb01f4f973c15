/*
 * Tests HttpUtil against local HTTP and HTTPS servers, raw socket servers and test proxies, and
 * runs each test twice: once on the calling thread and once through a shared TransferLoop, as
 * chosen by the bool parameter. The fetch helper sends one URL through four HttpUtil objects
 * (GetPage, GetPageUtf8, GetPageView and GetPageBytes) and expects their kinds, pages and charsets
 * to agree, so each case it serves checks every entry point. Suite setup builds the loop and both
 * servers once and registers all routes before the servers start. SetUp publishes the current path
 * in g_loop and TearDown clears it, so the helpers need no loop argument.
 */
#include "fetch/HttpUtilC.h"
#include "fetch/IdentityLists.h"
#include "fetch/PageDecoder.h"
#include "fetch/TransferLoop.h"
#include "support/QtPrinters.h"
#include "support/RawSocketServer.h"
#include "support/TestHttpServer.h"
#include "support/TestProxy.h"
#include "support/TextBytes.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <zlib.h>
#include <zstd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stop_token>
#include <thread>

namespace
{

using Kind = FetchOutcome::Kind;
using Clock = std::chrono::steady_clock;

// Uses the enum value as an index into the table, so the names must stay in the order Kind
// declares them and every value must be below the table's thirteen entries. The tests compare
// names rather than enum values so that a failure prints readable text.
const char* kindName(Kind k)
{
    static const char* const names[] = { "Ok", "HttpStatus", "Timeout", "Dns", "Refused", "Tls", "ProxyAuth",
        "TooManyRedirects", "BadProxy", "UnsupportedScheme", "Other", "TooLarge", "Stopped" };
    return names[static_cast<int>(k)];
}

// The transfer loop of the running test's path; null: the fetch runs on the calling thread.
TransferLoop* g_loop = nullptr;

// Results of one URL across the entry points: page comes from GetPage, and utf8 and the ready
// fields come from the other calls. outcome and seconds always come from the GetPage run.
// fetchOnce fills only page, outcome and seconds.
struct Fetched {
    // Preset to "stale" before the call, so a failing fetch must clear it for the tests'
    // empty-page checks to pass.
    QString page;
    std::string utf8;
    FetchOutcome outcome;
    // Wall time in seconds of the GetPage half, including the HttpUtil construction and setters.
    // The timing tests compare it with the limits.
    double seconds = 0;
    // As a job fetches it (GetPageBytes, line feeds dropped on arrival where the header says UTF-8).
    std::string ready;
    // Copied from GetPageBytes' utf8Checked. When it is false, the bytes are passed through
    // repairedUtf8 before they are compared with the other entry points.
    bool readyChecked = false;
    bool readyWithoutLineFeeds = false;
};

// Per-fetch settings. Tests fill them by aggregate order { referer, userAgent, proxy, timeout },
// so new fields go after these to keep the cases valid.
struct Request {
    QString referer;
    QString userAgent;
    // Not owned. Null means no proxy list, and the list must outlive the fetch call.
    const QStringList* proxy = nullptr;
    // Seconds, passed to the HttpUtil constructor. The tests show that 0 or a negative value fails
    // at once, and that the connect limit is one second below it.
    int timeout = 5;
    std::uint64_t maxPageBytes = HttpUtil::DefaultMaxPageBytes;
    // Passed to setOverallBoundFactor. With 1, a fetch with a 1-second timeout stops after 1 s in
    // all, as OneFetchIsBoundedInAll checks.
    int overallFactor = HttpUtil::OverallBoundFactor;
};

// Only the GetPage half, for servers that answer once or slowly.
Fetched fetchOnce(const std::string& url, const Request& rq = {})
{
    // The clock starts before the object is built, so seconds also covers setup inside HttpUtil.
    Fetched f;
    f.page = QStringLiteral("stale");
    const auto start = Clock::now();
    // A null g_loop makes the fetch run on this thread; otherwise the suite's loop carries it.
    HttpUtil http(rq.timeout, g_loop);
    http.setMaxPageBytes(rq.maxPageBytes);
    http.setOverallBoundFactor(rq.overallFactor);
    http.GetPage(QString::fromStdString(url), rq.referer, rq.userAgent, rq.proxy, f.page);
    // Read after GetPage returns. fetch treats it as the reference for the other three entry
    // points.
    f.outcome = http.outcome();
    f.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return f;
}

// Fetches with the three entry points (three HttpUtil objects), so each test covers them all.
Fetched fetch(const std::string& url, const Request& rq = {})
{
    // The GetPage run supplies page, outcome and seconds; everything that follows is compared with
    // it.
    Fetched f = fetchOnce(url, rq);
    f.utf8 = "stale";
    // This object and viewer get neither the page cap nor the bound factor. A nondefault
    // maxPageBytes or overallFactor therefore reaches only the GetPage and GetPageBytes halves,
    // which is why the tests that change them call fetchOnce.
    HttpUtil http(rq.timeout, g_loop);
    http.GetPageUtf8(QString::fromStdString(url), rq.referer, rq.userAgent, rq.proxy, f.utf8);
    EXPECT_EQ(kindName(http.outcome().kind), kindName(f.outcome.kind)) << "GetPageUtf8 disagrees for " << url;
    // Compared as QString so that the UTF-8 result and GetPage's decoded page must hold the same
    // characters.
    EXPECT_EQ(QString::fromStdString(f.utf8), f.page) << "GetPageUtf8 disagrees for " << url;
    HttpUtil viewer(rq.timeout, g_loop);
    // Set by GetPageView to tell whether the view was verified as UTF-8. An unchecked view is
    // repaired before the comparison.
    bool checked = false;
    // The view points into viewer's storage and is only used while viewer is still in scope.
    const std::string_view view
        = viewer.GetPageView(QString::fromStdString(url), rq.referer, rq.userAgent, rq.proxy, checked);
    EXPECT_EQ(kindName(viewer.outcome().kind), kindName(f.outcome.kind)) << "GetPageView disagrees for " << url;
    EXPECT_EQ(checked ? std::string(view) : repairedUtf8(view), f.utf8) << "GetPageView disagrees for " << url;
    // A job's fetch: the page read as the others read it, line feeds aside.
    HttpUtil job(rq.timeout, g_loop);
    job.setMaxPageBytes(rq.maxPageBytes);
    job.setOverallBoundFactor(rq.overallFactor);
    // With line feeds dropped, the comparison below strips them from both sides, so only the
    // remaining bytes must agree.
    job.setDropLineFeeds(true);
    const WritablePage ready = job.GetPageBytes(QString::fromStdString(url), rq.referer, rq.userAgent, rq.proxy);
    EXPECT_EQ(kindName(job.outcome().kind), kindName(f.outcome.kind)) << "GetPageBytes disagrees for " << url;
    // Copies the bytes out so that the ready page can be checked after the WritablePage goes away.
    f.ready.assign(ready.bytes.data(), ready.bytes.size());
    f.readyChecked = ready.utf8Checked;
    f.readyWithoutLineFeeds = ready.lineFeedsRemoved;
    // The result is repaired when unchecked, and line feeds are removed from both sides because
    // the job may have dropped them.
    EXPECT_EQ(withoutLineFeeds(ready.utf8Checked ? f.ready : repairedUtf8(f.ready)), withoutLineFeeds(f.utf8))
        << "GetPageBytes disagrees for " << url;
    // The invariant being checked: a page whose line feeds were removed must also be checked
    // UTF-8, and no line feed may be left in it.
    if (ready.lineFeedsRemoved) {
        EXPECT_TRUE(ready.utf8Checked) << url;
        EXPECT_EQ(f.ready.find('\n'), std::string::npos) << url;
    }
    // The charset and the way it was found must not depend on the entry point.
    EXPECT_EQ(job.outcome().charset, f.outcome.charset) << url;
    EXPECT_EQ(job.outcome().charsetSource, f.outcome.charsetSource) << url;
    return f;
}

// The do/while(0) makes the macro one statement, so it works after an unbraced if or for. The text
// is compared as a QString decoded from UTF-8.
#define EXPECT_OUTCOME(f, expectedKind, expectedText)                                                             \
    do {                                                                                                          \
        EXPECT_STREQ(kindName((f).outcome.kind), kindName(expectedKind));                                         \
        EXPECT_EQ((f).outcome.text, QString::fromUtf8(expectedText));                                             \
    } while (0)

// Returns "(none)" for an absent header, so that routes echoing headers tell a missing header
// apart from an empty value, as in "ua (none)".
std::string header(const httplib::Request& req, const char* name)
{
    return req.has_header(name) ? req.get_header_value(name) : "(none)";
}

// zlib's deflate: gzip with a gzip wrapper, HTTP's "deflate" with a zlib one. The input is
// repeats times text, so that a bomb needs no memory of its own size.
std::string zlibCompressed(const std::string& text, bool gzipWrapper, int repeats = 1)
{
    // Zero-initialising leaves zalloc, zfree and opaque null, so zlib uses its default allocator.
    // windowBits 15 gives a zlib wrapper and 15+16 a gzip one. The level is 9 and memLevel 9.
    z_stream z {};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, gzipWrapper ? 15 + 16 : 15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out;
    char buffer[64 * 1024];
    // The same text is fed repeats times and only the last round finishes the stream. For example,
    // 1 MiB of zeros with 64 repeats yields 64 MiB once inflated.
    for (int i = 0; i < repeats; ++i) {
        // Z_NO_FLUSH lets earlier rounds leave output buffered inside zlib; Z_FINISH on the last
        // round drains it and writes the trailer.
        const int flush = i + 1 == repeats ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        z.avail_in = uInt(text.size());
        int rc = Z_OK;
        // Calls deflate again while it filled the whole buffer, since more output may be pending.
        // On the finishing round it also keeps calling until Z_STREAM_END.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            rc = deflate(&z, flush);
            // Appends only the bytes that this call actually produced.
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    }
    // Releases zlib's internal state; out already holds the whole stream.
    deflateEnd(&z);
    return out;
}

std::string brotliCompressed(const std::string& text)
{
    // Sizes the buffer to brotli's worst-case bound. The encoder then writes the true size into
    // size, which the resize below uses.
    std::string out(BrotliEncoderMaxCompressedSize(text.size()), '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
        reinterpret_cast<const std::uint8_t*>(text.data()), &size, reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

std::string zstdCompressed(const std::string& text)
{
    // Uses the same bound-then-shrink pattern at compression level 3. ZSTD_compress returns either
    // a size or an error code, so the result is tested with ZSTD_isError before the resize.
    std::string out(ZSTD_compressBound(text.size()), '\0');
    const std::size_t size = ZSTD_compress(out.data(), out.size(), text.data(), text.size(), 3);
    EXPECT_FALSE(ZSTD_isError(size));
    out.resize(size);
    return out;
}

// "Tokyo is the capital of Japan." in Shift_JIS, in a page that declares no charset.
const std::string kShiftJisSentence = "\x93\x8c\x8b\x9e\x82\xcd\x93\xfa\x96\x7b\x82\xcc\x8e\xf1\x93\x73\x82\xc5"
                                      "\x82\xb7\x81\x42";

// Repeats the sentence 40 times in markup that declares no charset. The compression test expects
// each compressed form to be under a quarter of this page's size, and expects charset detection to
// report shift_jis.
std::string shiftJisPage()
{
    std::string text = "<html><body><p>";
    for (int i = 0; i < 40; ++i)
        text += kShiftJisSentence;
    return text + "</p></body></html>";
}

// Registers the same routes on the plain and TLS servers. It must run before start() is called.
void addRoutes(TestHttpServer& s)
{
    // Every body is built from the same page, so each encoded route should decode to one identical
    // result.
    const std::pair<const char*, std::string> encoded[] = {
        { "identity", shiftJisPage() },
        { "gzip", zlibCompressed(shiftJisPage(), true) },
        { "deflate", zlibCompressed(shiftJisPage(), false) },
        { "br", brotliCompressed(shiftJisPage()) },
        { "zstd", zstdCompressed(shiftJisPage()) },
    };
    // A type the test server does not compress again on its own.
    for (const auto& [name, body] : encoded) {
        // The route is named after its encoding, and that name is also sent as the
        // Content-Encoding value, including "identity".
        s.serve(std::string("/encoded/") + name, body, 200, "application/octet-stream",
            { { "Content-Encoding", name } });
    }
    // Echoes the client's Accept-Encoding, so a test can see which encodings are offered.
    s.get("/accept-encoding", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(header(req, "Accept-Encoding"), "text/plain");
    });

    s.serve("/page", "<html>hello</html>");
    s.serve("/missing", "<html>not here</html>", 404);
    s.serve("/created", "made", 201);
    // A redirect status without a Location header cannot be followed, so it ends as an HttpStatus
    // failure.
    s.serve("/no-location", "<html>moved somewhere</html>", 302);
    // The Location header is there to show that a 304 is not followed even when it names a target.
    s.serve("/not-modified", "", 304, "text/html", { { "Location", "/page" } });
    // 1 MiB of 'x' followed by "end". It is large enough for the 1000-byte cap test and still fits
    // under the default cap.
    s.serve("/big", std::string(1 << 20, 'x') + "end", 200, "text/plain");
    // Each /hop/n redirects to /hop/n-1 and cycles through the five redirect codes by n % 5. For
    // example, /hop/14 answers 308 and /hop/13 answers 307, and /hop/0 is reached after 14
    // redirects. /hop/15 needs 15.
    s.get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const int n = std::stoi(req.matches[1]);
        if (n == 0)
            return res.set_content("end of chain", "text/plain");
        static const int statuses[] = { 301, 302, 303, 307, 308 };
        res.status = statuses[n % 5];
        res.set_header("Location", "/hop/" + std::to_string(n - 1));
        res.set_content("<html>moving on</html>", "text/html");
    });
    // Sets the cookie on a redirect, so the cookie only shows up if the fetch carries it to the
    // next hop.
    s.get("/cookie/set", [](const httplib::Request&, httplib::Response& res) {
        res.status = 302;
        res.set_header("Set-Cookie", "session=42; Path=/");
        res.set_header("Location", "/cookie/show");
    });
    s.get("/cookie/show", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("cookie " + header(req, "Cookie"), "text/plain");
    });
    // Echoes User-Agent and Referer, or "(none)" for each header that is absent.
    s.get("/headers", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content("ua " + header(req, "User-Agent") + ", referer " + header(req, "Referer"), "text/plain");
    });
    s.redirect("/to-headers", "/headers");
    // These two redirects lead to schemes the fetch must not follow.
    s.redirect("/to-ftp", "ftp://127.0.0.1/file.txt");
    s.redirect("/to-file", "file:///etc/hostname");
    // A non-ASCII byte under text/html with no charset. The decoding test expects it to come out
    // as é.
    s.serve("/latin", "caf\xE9", 200, "text/html");
    // Here the header's charset decides how the bytes are decoded.
    s.serve("/cp1251", "\xCF\xF0\xE8\xE2\xE5\xF2", 200, "text/html; charset=windows-1251");
    // Only the body declares UTF-8; the header names no charset.
    s.serve("/meta", "<meta charset=\"utf-8\">caf\xC3\xA9", 200, "text/html");
    // Four bytes including a NUL, sent with no charset. The length argument keeps the NUL inside
    // the string.
    s.serve("/binary", std::string("\x00\xFF\x80z", 4), 200, "application/octet-stream");
    // Pages a job's fetch takes through the line feed pass as they arrive, in many pieces.
    s.serve("/ready/mark", "\xEF\xBB\xBF<p>a\nb</p>\n", 200, "text/html; charset=utf-8");
    // The line feed comes before the byte-order mark, so the mark is not at the very start of the
    // page and stays as text.
    s.serve("/ready/line-feed-then-mark", "\n\xEF\xBB\xBF<p>a</p>", 200, "text/html; charset=utf-8");
    // There is no charset in the header, so no line-feed pass runs, and the ready bytes keep their
    // line feed.
    s.serve("/ready/undeclared", "<p>caf\xC3\xA9\n</p>", 200, "text/html");
    // 12000 lines, each with two line feeds and multibyte characters. This makes the page arrive
    // in many pieces and lets sequences fall across piece boundaries.
    std::string lines;
    for (int i = 0; i < 12000; ++i)
        lines += "<li>caf\xC3\xA9 \xE6\x9D\xB1 " + std::to_string(i) + "\n</li>\n";
    // Long pages with a type the test server does not compress on its own (which would take seconds).
    s.serve("/ready/long", lines, 200, "application/octet-stream; charset=utf-8");
    // A sequence cut short by a line feed far into the page, and one cut short by the end.
    s.serve("/ready/long-invalid", lines + "\xC3\n" + lines, 200, "application/octet-stream; charset=utf-8");
    // The page ends in an incomplete three-byte sequence, so the check can only fail once the last
    // piece has arrived.
    s.serve("/ready/long-invalid-end", lines + "ab\xE2\x82", 200, "application/octet-stream; charset=utf-8");
    // The same lines gzip-compressed. The ready test expects them to come out byte for byte like
    // /ready/long.
    s.serve("/ready/long-gzip", zlibCompressed(lines, true), 200, "application/octet-stream; charset=utf-8",
        { { "Content-Encoding", "gzip" } });
}

// Every fetch test runs twice: on the calling thread, and through a transfer loop (as a run does).
class HttpUtilTest : public ::testing::TestWithParam<bool>
{
protected:
    // Publishes the loop for the helpers only when the parameter is true. The loop object itself
    // is shared across both runs.
    void SetUp() override { g_loop = GetParam() ? loop.get() : nullptr; }
    void TearDown() override { g_loop = nullptr; }

    // Runs once for the whole suite, so the servers, their routes and the loop are shared by every
    // test and both parameter values.
    static void SetUpTestSuite()
    {
        loop = std::make_unique<TransferLoop>();
        plain = std::make_unique<TestHttpServer>();
        tls = TestHttpServer::makeTls();
        addRoutes(*plain);
        addRoutes(*tls);
        // Routes go in before the servers run; the ports are known only then.
        plain->get("/to-tls", [](const httplib::Request&, httplib::Response& res) {
            // Reads tlsPort when the request arrives, on the server's thread. The port is known
            // only after start(), and the atomic makes that read well defined.
            res.set_redirect("https://127.0.0.1:" + std::to_string(tlsPort.load()) + "/page", 301);
        });
        tls->get("/to-plain", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://127.0.0.1:" + std::to_string(plainPort.load()) + "/page", 302);
        });
        // start() returns the port that was bound, and the cross-scheme redirect handlers read it
        // from here.
        plainPort = plain->start();
        tlsPort = tls->start();
    }
    static void TearDownTestSuite()
    {
        loop.reset();
        plain.reset();
        tls.reset();
    }
    // These helpers build URLs on the shared plain and TLS servers from a path.
    static std::string http(const std::string& path) { return plain->baseUrl() + path; }
    static std::string https(const std::string& path) { return tls->baseUrl() + path; }

    static inline std::unique_ptr<TransferLoop> loop;
    static inline std::unique_ptr<TestHttpServer> plain;
    static inline std::unique_ptr<TestHttpServer> tls;
    // Written on the test thread in SetUpTestSuite and read by handler threads, hence atomic.
    static inline std::atomic<int> plainPort { 0 }, tlsPort { 0 };
};

// Sets an environment variable for one scope.
class ScopedEnv
{
public:
    // Saves any previous value and then overwrites the variable; the last argument 1 makes setenv
    // replace an existing value.
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    // Restores the saved value, or unsets the variable if it was not set before, so later tests
    // see the environment unchanged.
    ~ScopedEnv()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the tests pass string
    // literals.
    const char* m_name;
    // Empty means the variable was unset. This is distinct from a variable set to the empty
    // string.
    std::optional<std::string> m_old;
};

} // namespace

// Only a 2xx final answer yields page text. Every other status leaves the page empty with
// Kind::HttpStatus and the text "HTTP <code>", and httpStatus keeps the final code either way.
TEST_P(HttpUtilTest, OnlyA2xxFinalResponseGivesAPage)
{
    struct Case {
        std::string url;
        QString page;
        Kind kind;
        const char* text;
        int status;
    };
    const Case cases[] = {
        { http("/page"), "<html>hello</html>", Kind::Ok, "", 200 },
        { https("/page"), "<html>hello</html>", Kind::Ok, "", 200 },
        { http("/created"), "made", Kind::Ok, "", 201 },
        { http("/big"), QString(1 << 20, u'x') + "end", Kind::Ok, "", 200 },
        { http("/missing"), "", Kind::HttpStatus, "HTTP 404", 404 },
        { https("/missing"), "", Kind::HttpStatus, "HTTP 404", 404 },
        { http("/no-location"), "", Kind::HttpStatus, "HTTP 302", 302 },
        { http("/not-modified"), "", Kind::HttpStatus, "HTTP 304", 304 },
    };
    // Each case goes through fetch, so all four entry points must agree on each status.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const Fetched f = fetch(c.url);
        EXPECT_EQ(f.page, c.page);
        EXPECT_OUTCOME(f, c.kind, c.text);
        EXPECT_EQ(f.outcome.httpStatus, c.status);
    }
}

TEST_P(HttpUtilTest, FollowsFourteenRedirectsButNotFifteen)
{
    // /hop/14 takes exactly fourteen redirects to reach /hop/0, as traced in addRoutes.
    const Fetched fourteen = fetch(http("/hop/14"));
    EXPECT_EQ(fourteen.page, QStringLiteral("end of chain"));
    EXPECT_OUTCOME(fourteen, Kind::Ok, "");

    // One more hop is refused. Running it over TLS also checks the redirect limit on the HTTPS
    // path.
    const Fetched fifteen = fetch(https("/hop/15"));
    EXPECT_EQ(fifteen.page, QStringLiteral(""));
    EXPECT_OUTCOME(fifteen, Kind::TooManyRedirects, "too many redirects");
}

TEST_P(HttpUtilTest, RedirectsCrossBetweenHttpAndHttps)
{
    // The redirect handlers registered in SetUpTestSuite send plain to TLS and TLS to plain, on
    // the ports published through the atomics.
    EXPECT_EQ(fetch(http("/to-tls")).page, QStringLiteral("<html>hello</html>"));
    EXPECT_EQ(fetch(https("/to-plain")).page, QStringLiteral("<html>hello</html>"));
}

// Schemes are matched without regard to case on both the HTTPS and HTTP paths.
TEST_P(HttpUtilTest, SchemeInCapitalsAndSelfSignedCertificate)
{
    const std::string upper = "HTTPS://127.0.0.1:" + std::to_string(tls->port()) + "/page";
    const Fetched f = fetch(upper);
    EXPECT_EQ(f.page, QStringLiteral("<html>hello</html>"));
    EXPECT_OUTCOME(f, Kind::Ok, "");
    EXPECT_EQ(fetch("Http://127.0.0.1:" + std::to_string(plain->port()) + "/page").page,
        QStringLiteral("<html>hello</html>"));
}

// Each case pins the server to a single protocol version by setting the minimum equal to the
// maximum. The fetch can only succeed if the client offers that version.
TEST_P(HttpUtilTest, OffersOldAndNewTlsVersions)
{
    // The options are set alike on both paths, and each server here takes seconds to stop.
    if (!GetParam())
        GTEST_SKIP() << "covered through the transfer loop";
    struct Case {
        const char* name;
        int minVersion, maxVersion;
    };
    for (const Case& c : { Case { "TLS 1.0 only", TLS1_VERSION, TLS1_VERSION },
             Case { "TLS 1.2 only", TLS1_2_VERSION, TLS1_2_VERSION },
             Case { "TLS 1.3 only", TLS1_3_VERSION, TLS1_3_VERSION } }) {
        SCOPED_TRACE(c.name);
        // The callback gets the server's SSL_CTX before start(), so the version bounds apply to
        // every handshake.
        auto server = TestHttpServer::makeTls([&](SSL_CTX& ctx) {
            SSL_CTX_set_min_proto_version(&ctx, c.minVersion);
            SSL_CTX_set_max_proto_version(&ctx, c.maxVersion);
            // This OpenSSL refuses TLS 1.0 at its default security level, on both sides.
            SSL_CTX_set_security_level(&ctx, 0);
        });
        server->serve("/page", "<html>old or new</html>");
        server->start();
        // Only the GetPage half runs here, which keeps the connections to each short-lived server
        // down to one.
        const Fetched f = fetchOnce(server->baseUrl() + "/page");
        EXPECT_EQ(f.page, QStringLiteral("<html>old or new</html>"));
        EXPECT_OUTCOME(f, Kind::Ok, "");
    }
}

// The cookie set by the first redirect is sent on the next hop of the same fetch, and is gone
// after that fetch ends.
TEST_P(HttpUtilTest, CookiesLiveForOneFetchOnly)
{
    HttpUtil http(5, g_loop);
    QString page;
    http.GetPage(QString::fromStdString(HttpUtilTest::http("/cookie/set")), {}, {}, nullptr, page);
    EXPECT_EQ(page, QStringLiteral("cookie session=42"));
    // Neither the same object nor a new one sends it again.
    http.GetPage(QString::fromStdString(HttpUtilTest::http("/cookie/show")), {}, {}, nullptr, page);
    EXPECT_EQ(page, QStringLiteral("cookie (none)"));
    EXPECT_EQ(fetch(HttpUtilTest::http("/cookie/show")).page, QStringLiteral("cookie (none)"));
}

TEST_P(HttpUtilTest, SendsUserAgentAndRefererOnlyWhenNotEmpty)
{
    struct Case {
        QString referer, userAgent;
        QString page;
    };
    // An empty referer or user agent leaves its header out entirely, so the route echoes "(none)"
    // for it.
    const Case cases[] = {
        { "", "", "ua (none), referer (none)" },
        { "http://from.example/", "", "ua (none), referer http://from.example/" },
        { "", "Agent/1.0", "ua Agent/1.0, referer (none)" },
        { "r", "Agent/2.0 (X11)", "ua Agent/2.0 (X11), referer r" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page.toStdString());
        // Each case is checked directly and through a redirect. This confirms that both headers
        // are sent again on the followed request.
        EXPECT_EQ(fetch(http("/headers"), { c.referer, c.userAgent }).page, c.page);
        // Also on the redirected request.
        EXPECT_EQ(fetch(http("/to-headers"), { c.referer, c.userAgent }).page, c.page);
    }
    // A line break would smuggle another header into the request.
    const Fetched f = fetch(http("/headers"), { "", "Agent\r\nX-Evil: 1" });
    // The fetch is refused before any request is made, so no page comes back.
    EXPECT_EQ(f.page, QStringLiteral(""));
    EXPECT_OUTCOME(f, Kind::Other, "line break in User-Agent or Referer");
}

// A proxy entry is a list of host, port, user and password. Each case gets its own TestProxy,
// whose port replaces the placeholder in field 1.
TEST_P(HttpUtilTest, ProxyEntries)
{
    // The port field is replaced by each case's own proxy.
    const QString port = QStringLiteral("PORT");
    const std::string target = http("/page");

    struct Case {
        const char* name;
        QStringList params;
        std::string requiredUser, requiredPassword; // empty user: the proxy asks for nothing
        QString page;
        Kind kind;
        const char* text;
        std::string firstAuth; // Proxy-Authorization of the first request ("" = none)
    };
    // The test proxy answers with "proxied " followed by the absolute URL it was asked for, as
    // these expectations show.
    const QString proxied = QString::fromStdString("proxied " + target);
    // In the quoted case, buildProxyList reads a doubled quote inside quotes as one quote and
    // keeps the blank and the colon. This yields the password pa ss:w"d that the proxy requires.
    const Case cases[] = {
        { "host and port, no credentials", { "127.0.0.1", port, "", "" }, "", "", proxied, Kind::Ok, "", "" },
        { "user with an empty password goes out at once", { "127.0.0.1", port, "user", "" }, "user", "", proxied,
            Kind::Ok, "", "Basic dXNlcjo=" },
        { "quoted password with a blank and a colon",
            buildProxyList(QStringLiteral("127.0.0.1:PORT:user:\"pa ss:w\"\"d\"")), "user", "pa ss:w\"d", proxied,
            Kind::Ok, "", "Basic dXNlcjpwYSBzczp3ImQ=" },
        { "extra fields are ignored", { "127.0.0.1", port, "u", "p", "extra" }, "u", "p", proxied, Kind::Ok, "",
            "Basic dTpw" },
        { "wrong password", { "127.0.0.1", port, "user", "bad" }, "user", "good", "", Kind::ProxyAuth,
            "proxy authentication failed (HTTP 407)", "Basic dXNlcjpiYWQ=" },
        { "no credentials for a proxy that wants them", { "127.0.0.1", port, "", "secret" }, "user", "good", "",
            Kind::ProxyAuth, "proxy authentication failed (HTTP 407)", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh proxy per case keeps each case's request log apart.
        TestProxy p;
        if (!c.requiredUser.empty())
            p.requireCredentials(c.requiredUser, c.requiredPassword);
        QStringList params = c.params;
        params[1] = QString::number(p.port());
        // Fields 0 to 2 of Request are left empty or default, and the proxy list goes into the
        // third field.
        const Fetched f = fetchOnce(target, { {}, {}, &params });
        EXPECT_EQ(f.page, c.page);
        EXPECT_OUTCOME(f, c.kind, c.text);
        const auto requests = p.requests();
        ASSERT_FALSE(requests.empty());
        // Through a plain HTTP proxy, the request line carries the full target URL rather than a
        // path.
        EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "GET " + target + " HTTP/1.1");
        // Credentials, even wrong ones, go out on the first request without waiting for a 407. An
        // entry with no user sends no header at all.
        EXPECT_EQ(TestProxy::headerValue(requests[0], "Proxy-Authorization"), c.firstAuth);
    }
}

TEST_P(HttpUtilTest, ProxyAtAnIpv6AddressInBrackets)
{
    std::optional<TestProxy> proxy;
    // The constructor throws where IPv6 loopback is not available, and the test is skipped in that
    // case.
    try {
        proxy.emplace(RawSocketServer::Loopback::Ipv6);
    } catch (const std::exception& e) {
        GTEST_SKIP() << e.what();
    }
    proxy->requireCredentials("user", "p w");
    const std::string target = http("/page");
    // The host is given in brackets so that its colons are not read as field separators. The
    // password is quoted because it contains a blank.
    const QStringList params = buildProxyList("[::1]:" + QString::number(proxy->port()) + ":user:\"p w\"");
    const Fetched f = fetchOnce(target, { {}, {}, &params });
    EXPECT_EQ(f.page, QString::fromStdString("proxied " + target));
    EXPECT_OUTCOME(f, Kind::Ok, "");
    const auto requests = proxy->requests();
    // Exactly one request reaches the proxy, because the credentials go out with it and no 407
    // round trip happens.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n")), "GET " + target + " HTTP/1.1");
}

TEST_P(HttpUtilTest, HttpsThroughAProxyTunnel)
{
    TestProxy proxy;
    proxy.requireCredentials("user", "pw");
    const QStringList good = { "127.0.0.1", QString::number(proxy.port()), "user", "pw" };
    const Fetched f = fetchOnce(https("/page"), { {}, {}, &good });
    EXPECT_EQ(f.page, QStringLiteral("<html>hello</html>"));
    EXPECT_OUTCOME(f, Kind::Ok, "");
    ASSERT_FALSE(proxy.requests().empty());
    // rfind with position 0 checks a prefix: an HTTPS target is reached through a CONNECT to its
    // host and port.
    EXPECT_EQ(proxy.requests()[0].rfind("CONNECT 127.0.0.1:" + std::to_string(tls->port()) + " HTTP/1.1", 0), 0u);

    const QStringList bad = { "127.0.0.1", QString::number(proxy.port()), "user", "nope" };
    const Fetched refused = fetchOnce(https("/page"), { {}, {}, &bad });
    EXPECT_EQ(refused.page, QStringLiteral(""));
    // Wrong credentials make the tunnel fail with ProxyAuth, and no page comes back.
    EXPECT_OUTCOME(refused, Kind::ProxyAuth, "proxy authentication failed (HTTP 407)");
}

TEST_P(HttpUtilTest, DirectWhenThereIsNoProxyHost)
{
    TestProxy proxy;
    // The environment's proxy settings must not apply either way.
    ScopedEnv httpProxy("http_proxy", "http://127.0.0.1:" + std::to_string(proxy.port()));
    ScopedEnv allProxy("ALL_PROXY", "http://127.0.0.1:" + std::to_string(proxy.port()));
    const QStringList empty;
    const QStringList noHost = { "", "3128", "", "" };
    const QStringList blankLine = buildProxyList(QStringLiteral("   "));
    // A null list, an empty list, an entry with an empty host and a blank line each mean a direct
    // fetch.
    for (const QStringList* params : { static_cast<const QStringList*>(nullptr), &empty, &noHost, &blankLine }) {
        const Fetched f = fetch(http("/page"), { {}, {}, params });
        EXPECT_EQ(f.page, QStringLiteral("<html>hello</html>"));
    }
    // Even with proxy variables in the environment, none of the direct fetches went to the proxy.
    EXPECT_TRUE(proxy.requests().empty());

    // no_proxy set to match everything does not stop an explicit proxy entry from being used.
    ScopedEnv noProxy("no_proxy", "*");
    const QStringList viaProxy = { "127.0.0.1", QString::number(proxy.port()), "", "" };
    EXPECT_EQ(
        fetchOnce(http("/page"), { {}, {}, &viaProxy }).page, QString::fromStdString("proxied " + http("/page")));
}

TEST_P(HttpUtilTest, UnusableProxyEntriesFailTheFetch)
{
    TestProxy proxy;
    const QString port = QString::number(proxy.port());
    struct Case {
        QStringList params;
        Kind kind;
        const char* text;
    };
    // The port must be all digits within 1 to 65535, with no sign or blank; the list needs four
    // fields; and a host containing '@' or '/' is refused. closedPort() gives a port where nothing
    // listens, so the connection is refused.
    const Case cases[] = {
        { { "127.0.0.1", "80a", "", "" }, Kind::BadProxy, "bad proxy port \"80a\"" },
        { { "", "80a", "", "" }, Kind::BadProxy, "bad proxy port \"80a\"" },
        { { "127.0.0.1", "0", "", "" }, Kind::BadProxy, "bad proxy port \"0\"" },
        { { "127.0.0.1", "65536", "", "" }, Kind::BadProxy, "bad proxy port \"65536\"" },
        { { "127.0.0.1", "-80", "", "" }, Kind::BadProxy, "bad proxy port \"-80\"" },
        { { "127.0.0.1", " 80", "", "" }, Kind::BadProxy, "bad proxy port \" 80\"" },
        { { "127.0.0.1" }, Kind::BadProxy, "incomplete proxy entry (1 of 4 fields)" },
        { { "127.0.0.1", port }, Kind::BadProxy, "incomplete proxy entry (2 of 4 fields)" },
        { { "127.0.0.1", port, "user" }, Kind::BadProxy, "incomplete proxy entry (3 of 4 fields)" },
        { { "evil@127.0.0.1", port, "", "" }, Kind::BadProxy, "bad proxy host \"evil@127.0.0.1\"" },
        { { "127.0.0.1/x", port, "", "" }, Kind::BadProxy, "bad proxy host \"127.0.0.1/x\"" },
        { { "127.0.0.1", QString::number(closedPort()), "", "" }, Kind::Refused, "proxy refused the connection" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params.join(u'|').toStdString());
        const Fetched f = fetch(http("/page"), { {}, {}, &c.params });
        EXPECT_EQ(f.page, QStringLiteral(""));
        EXPECT_OUTCOME(f, c.kind, c.text);
    }
    // None of the bad entries reached the working proxy, because each was refused before any
    // connection was made.
    EXPECT_TRUE(proxy.requests().empty());
}

TEST_P(HttpUtilTest, ReadLimitIsTheLongestWaitForData)
{
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 7\r\n\r\n";
    RawSocketServer silent([](RawSocketServer::Connection& c) {
        c.readHead();
        c.pause(10000);
    });
    RawSocketServer stallsMidway([&](RawSocketServer::Connection& c) {
        c.readHead();
        c.send(head + "par");
        c.pause(10000);
    });
    // 1.2 s in all, but never 1 s without a byte.
    RawSocketServer drips([&](RawSocketServer::Connection& c) {
        c.readHead();
        c.send(head);
        for (char ch : std::string("dripped"))
            if (!c.pause(170) || !c.send(std::string(1, ch)))
                return;
    });
    for (RawSocketServer* s : { &silent, &stallsMidway }) {
        // The fourth Request field sets the timeout to 1 second. Both servers then stay silent
        // long past it, the first before any answer and the second midway through the body.
        const Fetched f = fetchOnce(s->baseUrl() + "/", { {}, {}, nullptr, 1 });
        EXPECT_EQ(f.page, QStringLiteral(""));
        EXPECT_OUTCOME(f, Kind::Timeout, "timed out after 1 s");
        EXPECT_GE(f.seconds, 0.95);
        EXPECT_LT(f.seconds, 5.0) << "waited for the server instead of the read limit";
    }
    // Seven characters at 170 ms apart take about 1.19 s in all. No wait reaches 1 s, so the fetch
    // completes under the default overall bound.
    const Fetched f = fetchOnce(drips.baseUrl() + "/", { {}, {}, nullptr, 1 });
    EXPECT_EQ(f.page, QStringLiteral("dripped"));
    EXPECT_OUTCOME(f, Kind::Ok, "");
    EXPECT_GE(f.seconds, 1.1);
}

TEST_P(HttpUtilTest, ConnectLimitIsOneSecondLessThanTheReadLimit)
{
    FullBacklogListener listener;
    // A timeout of 2 gives a 1-second connect limit, and the expected text and timing check that
    // this limit ends the fetch.
    const Fetched f
        = fetchOnce("http://127.0.0.1:" + std::to_string(listener.port()) + "/", { {}, {}, nullptr, 2 });
    EXPECT_EQ(f.page, QStringLiteral(""));
    EXPECT_OUTCOME(f, Kind::Timeout, "connection timed out after 1 s");
    EXPECT_GE(f.seconds, 0.95);
    EXPECT_LT(f.seconds, 1.9) << "the read limit (2 s) ran instead of the connect limit (1 s)";
}

TEST_P(HttpUtilTest, NoTimeFailsAtOnceWithoutConnecting)
{
    RawSocketServer server([](RawSocketServer::Connection& c) {
        c.readHead();
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi");
    });
    // A zero or negative timeout fails every entry point before connecting, with the text
    // reporting 0 s.
    for (int timeout : { 0, -3 }) {
        const Fetched f = fetch(server.baseUrl() + "/", { {}, {}, nullptr, timeout });
        EXPECT_EQ(f.page, QStringLiteral(""));
        EXPECT_OUTCOME(f, Kind::Timeout, "timed out after 0 s");
    }
    // The server counts zero connections across all eight fetches.
    EXPECT_EQ(server.connections(), 0);
}

TEST_P(HttpUtilTest, DecodesByHeaderPageUtf8OrWindows1252)
{
    struct Case {
        const char* path;
        QString page;
    };
    // /latin gives é and /cp1251 follows its header charset. /meta shows the body's own
    // declaration being used, and /binary decodes its 0xFF and 0x80 bytes through the same
    // fallback as /latin.
    const Case cases[] = {
        { "/page", "<html>hello</html>" },
        { "/latin", QString::fromUtf8("caf\u00e9") },
        { "/cp1251", QString::fromUtf8("\u041f\u0440\u0438\u0432\u0435\u0442") },
        { "/meta", QString::fromUtf8("<meta charset=\"utf-8\">caf\u00e9") },
        { "/binary", QString::fromUtf8(QByteArray("\x00\xC3\xBF\xE2\x82\xACz", 7)) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(fetch(http(c.path)).page, c.page);
    }
}

TEST_P(HttpUtilTest, OnlyHttpAndHttpsAlsoOnRedirects)
{
    const std::string hostPort = "127.0.0.1:" + std::to_string(plain->port());
    struct Case {
        std::string url;
        const char* text;
    };
    // A URL with no scheme, an unknown scheme and a redirect to one all give UnsupportedScheme,
    // with a distinct text for each.
    const Case cases[] = {
        { hostPort + "/page", "URL without a scheme" },
        { "www.example.com/page", "URL without a scheme" },
        { "", "URL without a scheme" },
        { "ftp://" + hostPort + "/page", "unsupported scheme \"ftp\"" },
        { "file:///etc/hostname", "unsupported scheme \"file\"" },
        { "gopher://" + hostPort + "/", "unsupported scheme \"gopher\"" },
        { http("/to-ftp"), "redirect to an unsupported scheme" },
        { http("/to-file"), "redirect to an unsupported scheme" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const Fetched f = fetch(c.url);
        EXPECT_EQ(f.page, QStringLiteral(""));
        EXPECT_OUTCOME(f, Kind::UnsupportedScheme, c.text);
    }
}

TEST_P(HttpUtilTest, NetworkFailuresAreRecorded)
{
    // The server reads the request and closes without answering.
    RawSocketServer closes([](RawSocketServer::Connection& c) { c.readHead(); });
    RawSocketServer truncates([](RawSocketServer::Connection& c) {
        c.readHead();
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
    });
    RawSocketServer notHttp([](RawSocketServer::Connection& c) {
        c.readHead();
        c.send("hello there\r\n");
    });
    struct Case {
        std::string url;
        Kind kind;
        const char* text;
    };
    // HTTPS against the plain server fails the TLS handshake. Three of ten announced bytes means
    // the connection closed early, and a reply without a status line is "not HTTP".
    const Case cases[] = {
        { "http://127.0.0.1:" + std::to_string(closedPort()) + "/", Kind::Refused, "connection refused" },
        { "https://127.0.0.1:" + std::to_string(plain->port()) + "/page", Kind::Tls, "TLS handshake failed" },
        { closes.baseUrl() + "/", Kind::Other, "empty reply from server" },
        { truncates.baseUrl() + "/", Kind::Other, "connection closed before the page was complete" },
        { notHttp.baseUrl() + "/", Kind::Other, "reply is not HTTP" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const Fetched f = fetch(c.url);
        EXPECT_EQ(f.page, QStringLiteral(""));
        EXPECT_OUTCOME(f, c.kind, c.text);
    }
}

// One object fetches three times. A failure, a proxy or a page from one fetch must not carry over
// to the next.
TEST_P(HttpUtilTest, OneObjectServesSeveralFetches)
{
    TestProxy proxy;
    const QStringList viaProxy = { "127.0.0.1", QString::number(proxy.port()), "", "" };
    HttpUtil http(5, g_loop);
    QString page;
    http.GetPage(QString::fromStdString(HttpUtilTest::http("/missing")), {}, {}, nullptr, page);
    EXPECT_EQ(http.outcome().text, QStringLiteral("HTTP 404"));
    http.GetPage(QString::fromStdString(HttpUtilTest::http("/page")), {}, {}, &viaProxy, page);
    EXPECT_EQ(page, QString::fromStdString("proxied " + HttpUtilTest::http("/page")));
    EXPECT_TRUE(http.outcome().ok());
    // Options of the last fetch do not leak into the next one.
    http.GetPage(QString::fromStdString(HttpUtilTest::http("/headers")), {}, {}, nullptr, page);
    EXPECT_EQ(page, QStringLiteral("ua (none), referer (none)"));
    // Only the second fetch used the proxy, so the third went direct.
    EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST_P(HttpUtilTest, UrlIsSentPercentEncoded)
{
    // The handler runs on the server's thread, so requestLine is guarded by the mutex both when
    // written and when read.
    std::mutex mutex;
    std::string requestLine;
    RawSocketServer server([&](RawSocketServer::Connection& c) {
        const std::string head = c.readHead();
        {
            std::lock_guard lock(mutex);
            requestLine = head.substr(0, head.find("\r\n"));
        }
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    // The URL holds blanks, UTF-8 bytes, an already encoded %41, a '+' and a fragment.
    const Fetched f = fetchOnce(server.baseUrl() + "/a b/caf\xC3\xA9/%41?q=x y&r=a+b c#frag x");
    EXPECT_EQ(f.page, QStringLiteral("ok"));
    std::lock_guard lock(mutex);
    // A blank is %20 in the query too, as browsers send it; a '+' stays.
    EXPECT_EQ(requestLine, "GET /a%20b/caf%c3%a9/%41?q=x%20y&r=a+b%20c HTTP/1.1");
}

TEST_P(HttpUtilTest, UrlWithANulIsRefusedWithoutARequest)
{
    RawSocketServer server([](RawSocketServer::Connection& c) {
        c.readHead();
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    });
    // QChar(0) puts a NUL inside the QString, which a plain C string would cut short.
    const QString url = QString::fromStdString(server.baseUrl() + "/a") + QChar(0) + QStringLiteral("b");
    HttpUtil http(5, g_loop);
    QString page = QStringLiteral("stale");
    http.GetPage(url, {}, {}, nullptr, page);
    EXPECT_EQ(page, QStringLiteral(""));
    EXPECT_EQ(http.outcome().text, QStringLiteral("URL holds a NUL character"));
    // The refusal happens before connecting, so the server sees no connection.
    EXPECT_EQ(server.connections(), 0);
}

TEST_P(HttpUtilTest, HeaderLinesTooLongForLibcurlAreNamed)
{
    RawSocketServer longHeader([](RawSocketServer::Connection& c) {
        c.readHead();
        // A 200 KiB header line from the server gets the same named error as an oversized request
        // header.
        c.send("HTTP/1.1 200 OK\r\nX-Long: " + std::string(200 * 1024, 'a') + "\r\nContent-Length: 2\r\n\r\nok");
    });
    const Fetched f = fetch(longHeader.baseUrl() + "/");
    EXPECT_EQ(f.page, QStringLiteral(""));
    EXPECT_OUTCOME(f, Kind::Other, "header line too long");

    // A 2 MiB user agent is rejected with the same text on the request side.
    const Fetched agent = fetch(http("/headers"), { {}, QString(2 * 1024 * 1024, u'u') });
    EXPECT_EQ(agent.page, QStringLiteral(""));
    EXPECT_OUTCOME(agent, Kind::Other, "header line too long");
}

// The process's peak resident memory from now on, in KB: the kernel's mark is reset to the present.
class PeakRss
{
public:
    // Writing "5" to clear_refs resets the kernel's peak (VmHWM) to the current resident size.
    // m_reset is true only if the open, the write and the close all succeeded.
    PeakRss()
    {
        std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
        m_reset = f && std::fputs("5", f) >= 0;
        if (f)
            m_reset = std::fclose(f) == 0 && m_reset;
        m_start = field("VmRSS:");
    }
    bool reset() const { return m_reset; }
    long startKb() const { return m_start; }
    // VmHWM is the peak since the reset in the constructor.
    long peakKb() const { return field("VmHWM:"); }

private:
    // Reads the last "/proc/self/status" line that starts with name. atol skips the blanks and
    // stops at " kB". The result is -1 if the file or the line is missing.
    static long field(const char* name)
    {
        std::FILE* f = std::fopen("/proc/self/status", "r");
        char line[256];
        long kb = -1;
        while (f && std::fgets(line, sizeof line, f)) {
            if (std::strncmp(line, name, std::strlen(name)) == 0)
                kb = std::atol(line + std::strlen(name));
        }
        if (f)
            std::fclose(f);
        return kb;
    }
    bool m_reset = false;
    long m_start = 0;
};

TEST_P(HttpUtilTest, PagesAboveTheCapAreRefused)
{
    const std::string chunk(64 * 1024, 'x');
    // Announces 200 MiB and sends none of it.
    RawSocketServer announced([](RawSocketServer::Connection& c) {
        c.readHead();
        c.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 209715200\r\n\r\n");
        c.pause(10000);
    });
    // No length, and bytes as fast as they go until 64 MiB or the client gives up.
    RawSocketServer endless([&](RawSocketServer::Connection& c) {
        c.readHead();
        c.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
        // Sends up to 1024 chunks of 64 KiB, 64 MiB in all, and stops early once a send fails
        // because the client closed the connection.
        for (int i = 0; i < 1024 && c.send(chunk); ++i) { }
    });
    const Fetched big = fetchOnce(announced.baseUrl() + "/");
    EXPECT_EQ(big.page, QStringLiteral(""));
    // The default cap appears in the text as 128 MiB.
    EXPECT_OUTCOME(big, Kind::TooLarge, "page larger than 128 MiB");
    EXPECT_LT(big.seconds, 5.0) << "read the announced body instead of refusing it";

    const PeakRss rss;
    Request capped;
    capped.maxPageBytes = 4 * 1024 * 1024;
    // With a 4 MiB cap, the endless body must be cut off as it streams rather than read first.
    const Fetched flood = fetchOnce(endless.baseUrl() + "/", capped);
    EXPECT_TRUE(flood.page.isEmpty()) << flood.page.size() << " characters";
    EXPECT_OUTCOME(flood, Kind::TooLarge, "page larger than 4 MiB");
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's shadow adds to every byte touched (40 MiB seen); an unbounded inflate is far more.
    const long boundKb = 96 * 1024;
#else
    const long boundKb = 32 * 1024;
#endif
    // The memory check runs only when the peak could be reset; otherwise the peak would include
    // earlier tests.
    if (rss.reset()) {
        EXPECT_LT(rss.peakKb() - rss.startKb(), boundKb)
            << "peak " << rss.peakKb() << " KB from " << rss.startKb() << " KB before the fetch";
    }

    capped.maxPageBytes = 1000;
    // /big is 1 MiB plus three bytes, far over a 1000-byte cap, and this cap is named in bytes in
    // the text.
    const Fetched small = fetchOnce(http("/big"), capped);
    EXPECT_TRUE(small.page.isEmpty()) << small.page.size() << " characters";
    EXPECT_OUTCOME(small, Kind::TooLarge, "page larger than 1000 bytes");
}

TEST_P(HttpUtilTest, OneFetchIsBoundedInAll)
{
    // A byte every 100 ms: the read limit (1 s) never runs out; the servers give up after 10 s.
    RawSocketServer tricklingBody([](RawSocketServer::Connection& c) {
        c.readHead();
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
        // Up to 100 bytes at 100 ms apart run for 10 s, and no wait comes near the 1-second read
        // limit.
        for (int i = 0; i < 100 && c.pause(100) && c.send("x"); ++i) { }
    });
    RawSocketServer tricklingHeaders([](RawSocketServer::Connection& c) {
        c.readHead();
        c.send("HTTP/1.1 200 OK\r\n");
        for (int i = 0; i < 100 && c.pause(100) && c.send("X-More: yes\r\n"); ++i) { }
    });
    Request rq;
    rq.timeout = 1;
    // With a factor of 1 and a 1-second timeout, the fetch's whole duration is bounded by 1 s.
    rq.overallFactor = 1;
    // One server trickles the body and the other trickles header lines, so the bound must hold in
    // both phases.
    for (RawSocketServer* s : { &tricklingBody, &tricklingHeaders }) {
        const Fetched f = fetchOnce(s->baseUrl() + "/", rq);
        EXPECT_EQ(f.page, QStringLiteral(""));
        EXPECT_OUTCOME(f, Kind::Timeout, "stopped after 1 s in all");
        EXPECT_GE(f.seconds, 0.95);
        EXPECT_LT(f.seconds, 8.0) << "waited for the server instead of the overall bound";
    }
}

// A stop reaches a fetch wherever it waits: for the answer of a server that holds it, and for a
// connection that is never accepted. Only the stop can end these fetches (30 s limits).
TEST_P(HttpUtilTest, AStopEndsAFetchUnderWayAtOnce)
{
    RawSocketServer holding([](RawSocketServer::Connection& c) {
        c.readHead();
        c.pause(30000);
    });
    FullBacklogListener unaccepted;
    const std::string urls[] = { holding.baseUrl() + "/held",
        "http://127.0.0.1:" + std::to_string(unaccepted.port()) + "/never-accepted" };
    for (const std::string& url : urls) {
        std::stop_source stop;
        // The stop token is passed at construction. The 30-second limit means only the stop can
        // end these fetches within the 2 s that is checked.
        HttpUtil http(30, g_loop, stop.get_token());
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop.request_stop();
        });
        const auto start = Clock::now();
        bool checked = false;
        const std::string_view page = http.GetPageView(QString::fromStdString(url), {}, {}, nullptr, checked);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Joined before the checks, so the stop has certainly been requested and the thread no
        // longer uses stop.
        stopper.join();
        EXPECT_TRUE(page.empty()) << url;
        EXPECT_STREQ(kindName(http.outcome().kind), "Stopped") << url << ": " << http.outcome().text.toStdString();
        EXPECT_EQ(http.outcome().text, QStringLiteral("stopped")) << url;
        EXPECT_LT(seconds, 2.0) << url << ": the stop did not reach the fetch";
    }
    holding.stop();
}

TEST_P(HttpUtilTest, AStopBeforeTheFetchFailsItWithoutARequest)
{
    std::stop_source stop;
    // The stop is requested before the object exists; the fetch must then send nothing and return
    // an empty QString.
    stop.request_stop();
    HttpUtil client(5, g_loop, stop.get_token());
    QString page = QStringLiteral("stale");
    client.GetPage(QString::fromStdString(http("/page")), {}, {}, nullptr, page);
    EXPECT_EQ(page, QString());
    EXPECT_STREQ(kindName(client.outcome().kind), "Stopped");
    // The same object fetches nothing later either.
    client.GetPage(QString::fromStdString(http("/page")), {}, {}, nullptr, page);
    EXPECT_STREQ(kindName(client.outcome().kind), "Stopped");
}

// A stop that comes after a completed fetch leaves the page and the Ok outcome as they were.
TEST_P(HttpUtilTest, AStopAfterThePageCameKeepsIt)
{
    std::stop_source stop;
    HttpUtil client(5, g_loop, stop.get_token());
    QString page;
    client.GetPage(QString::fromStdString(http("/page")), {}, {}, nullptr, page);
    stop.request_stop();
    EXPECT_EQ(page, QStringLiteral("<html>hello</html>"));
    EXPECT_STREQ(kindName(client.outcome().kind), "Ok");
}

TEST_P(HttpUtilTest, CompressedPagesGiveThePlainPage)
{
    // The request must offer all four encodings, since the server picks one from this list.
    const QString offered = fetch(http("/accept-encoding")).page;
    for (const char* name : { "gzip", "deflate", "br", "zstd" })
        EXPECT_TRUE(offered.contains(QString::fromLatin1(name))) << name << " not in " << offered.toStdString();

    QString expected = QStringLiteral("<html><body><p>");
    for (int i = 0; i < 40; ++i)
        expected += QString::fromUtf8("東京は日本の首都です。");
    expected += QStringLiteral("</p></body></html>");
    // Every encoding must decode to the same text, with the charset detected from the bytes.
    for (const char* name : { "identity", "gzip", "deflate", "br", "zstd" }) {
        SCOPED_TRACE(name);
        const Fetched f = fetch(http(std::string("/encoded/") + name));
        EXPECT_OUTCOME(f, Kind::Ok, "");
        EXPECT_EQ(f.page, expected);
        EXPECT_EQ(f.outcome.charset, QStringLiteral("shift_jis"));
        EXPECT_EQ(f.outcome.charsetSource, QStringLiteral("detected"));
        if (std::strcmp(name, "identity") != 0) {
            // outcome.bytes counts the bytes received, so a compressed page must come in at under
            // a quarter of the plain page.
            EXPECT_LT(f.outcome.bytes, qint64(shiftJisPage().size() / 4)) << "bytes received, not the page's";
        }
    }
}

// Where the header says UTF-8, a job's fetch drops the line feeds and checks the UTF-8 as the page
// arrives (fetch() holds every page to the other entry points); a mark at the very start is no text.
TEST_P(HttpUtilTest, PagesForMatchingAreMadeReadyAsTheyArrive)
{
    // Cases: a leading byte-order mark is dropped along with the line feeds. A mark after a line
    // feed stays. With no header charset, or with invalid UTF-8, the line feeds are kept.
    const struct {
        const char* path;
        const char* ready; // nullptr: not checked here
        bool withoutLineFeeds;
    } cases[] = {
        { "/ready/mark", "<p>ab</p>", true },
        { "/ready/line-feed-then-mark", "\xEF\xBB\xBF<p>a</p>", true },
        { "/ready/undeclared", "<p>caf\xC3\xA9\n</p>", false },
        { "/ready/long", nullptr, true },
        { "/ready/long-invalid", nullptr, false },
        { "/ready/long-invalid-end", nullptr, false },
        { "/ready/long-gzip", nullptr, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Fetched f = fetch(http(c.path));
        EXPECT_OUTCOME(f, Kind::Ok, "");
        EXPECT_EQ(f.readyWithoutLineFeeds, c.withoutLineFeeds);
        if (c.ready) {
            EXPECT_EQ(f.ready, c.ready);
        }
    }
    // The gzip page must come out byte for byte the same as the plain one, so decoding comes
    // before the line-feed pass.
    EXPECT_EQ(fetch(http("/ready/long-gzip")).ready, fetch(http("/ready/long")).ready);
}

TEST_P(HttpUtilTest, ACompressionBombStopsAtTheCapWithBoundedMemory)
{
    // 64 MiB of zeros in about 64 KiB of gzip, its length announced.
    static const std::string bomb = zlibCompressed(std::string(1024 * 1024, '\0'), true, 64);
    RawSocketServer server([](RawSocketServer::Connection& c) {
        c.readHead();
        c.send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Encoding: gzip\r\nContent-Length: "
            + std::to_string(bomb.size()) + "\r\n\r\n");
        c.send(bomb);
    });
    const PeakRss rss;
    Request capped;
    capped.maxPageBytes = 4 * 1024 * 1024;
    // The cap counts decoded bytes, so the small body must still stop at 4 MiB with bounded
    // memory.
    const Fetched f = fetchOnce(server.baseUrl() + "/", capped);
    EXPECT_TRUE(f.page.isEmpty()) << f.page.size() << " characters";
    EXPECT_OUTCOME(f, Kind::TooLarge, "page larger than 4 MiB");
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's shadow adds to every byte touched (40 MiB seen); an unbounded inflate is far more.
    const long boundKb = 96 * 1024;
#else
    const long boundKb = 32 * 1024;
#endif
    if (rss.reset()) {
        EXPECT_LT(rss.peakKb() - rss.startKb(), boundKb)
            << "peak " << rss.peakKb() << " KB from " << rss.startKb() << " KB before the fetch";
    }
    // Below the cap the same kind of body is a page: the cap counts the decoded bytes, not the sent ones.
    capped.maxPageBytes = 65 * 1024 * 1024;
    // 64 MiB of decoded zeros fits under a 65 MiB cap, so the same body is accepted here.
    EXPECT_OUTCOME(fetchOnce(server.baseUrl() + "/", capped), Kind::Ok, "");
}

TEST_P(HttpUtilTest, TheFetchKeepsWhatItWentThrough)
{
    struct Case {
        std::string url;
        int attempts;
        int status;
        std::string finalUrl;
        const char* charset;
        const char* source;
        qint64 bytes;
    };
    const std::string refusing = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
    // -1 means any positive count will do, for bodies whose size on the wire the test server
    // decides.
    const qint64 some = -1; // the test server compresses these on its own
    // A redirect does not raise attempts, and finalUrl is the last URL reached. A refused
    // connection counts one attempt with no status and no bytes, while a URL with no scheme counts
    // none.
    const Case cases[] = {
        { http("/to-headers"), 1, 200, http("/headers"), "utf-8", "utf-8", some },
        { http("/page"), 1, 200, http("/page"), "utf-8", "header", some },
        { http("/encoded/identity"), 1, 200, http("/encoded/identity"), "shift_jis", "detected",
            qint64(shiftJisPage().size()) },
        { http("/encoded/gzip"), 1, 200, http("/encoded/gzip"), "shift_jis", "detected",
            qint64(zlibCompressed(shiftJisPage(), true).size()) },
        // An error page's bytes came, though they are not kept.
        { http("/missing"), 1, 404, http("/missing"), "", "", some },
        { refusing, 1, 0, refusing, "", "", 0 },
        { "no-scheme.example/page", 0, 0, "", "", "", 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const Fetched f = fetchOnce(c.url);
        EXPECT_EQ(f.outcome.attempts, c.attempts);
        EXPECT_EQ(f.outcome.httpStatus, c.status);
        EXPECT_EQ(f.outcome.finalUrl.toStdString(), c.finalUrl);
        EXPECT_EQ(f.outcome.charset.toStdString(), c.charset);
        EXPECT_EQ(f.outcome.charsetSource.toStdString(), c.source);
        if (c.bytes == some)
            EXPECT_GT(f.outcome.bytes, 0);
        else
            EXPECT_EQ(f.outcome.bytes, c.bytes);
        EXPECT_GE(f.outcome.elapsedMs, 0);
        // elapsedMs can be at most the time measured around the whole call, plus one millisecond
        // for rounding.
        EXPECT_LE(f.outcome.elapsedMs, qint64(f.seconds * 1000) + 1);
    }
}

TEST_P(HttpUtilTest, TransientFailuresAreMarkedRetryable)
{
    const auto answering = [](std::string head) {
        // head is captured by value because the handler runs on the server's thread after
        // answering() has returned.
        return std::make_unique<RawSocketServer>([head](RawSocketServer::Connection& c) {
            c.readHead();
            c.send(head + "Content-Length: 2\r\n\r\nno");
        });
    };
    const auto unavailable = answering("HTTP/1.1 503 Busy\r\nRetry-After: 7\r\n");
    const auto throttledByDate
        = answering("HTTP/1.1 429 Slow down\r\nRetry-After: Wed, 21 Oct 2015 07:28:00 GMT\r\n");
    const auto gateway = answering("HTTP/1.1 502 Bad gateway\r\nRetry-After: 5\r\n");
    const auto forbidden = answering("HTTP/1.1 403 Forbidden\r\nRetry-After: 5\r\n");
    RawSocketServer closes([](RawSocketServer::Connection& c) { c.readHead(); });
    RawSocketServer cutsMidBody([](RawSocketServer::Connection& c) {
        c.readHead();
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
    });
    RawSocketServer resetsMidBody([](RawSocketServer::Connection& c) {
        c.readHead();
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc");
        // A zero linger time makes the close a reset.
        const linger reset { 1, 0 };
        setsockopt(c.fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    });
    RawSocketServer silent([](RawSocketServer::Connection& c) {
        c.readHead();
        c.pause(5000);
    });
    struct Case {
        std::string url;
        bool retryable;
        int status;
        int retryAfter;
    };
    // The 503, 429 and 502 answers are retryable, and their Retry-After is read as seconds or as a
    // date in the past. A 403 is not retryable, yet its header is still read. A missing header
    // gives -1.
    const Case cases[] = {
        { unavailable->baseUrl() + "/", true, 503, 7 },
        // A date in the past counts as no wait.
        { throttledByDate->baseUrl() + "/", true, 429, 0 },
        { gateway->baseUrl() + "/", true, 502, 5 },
        { forbidden->baseUrl() + "/", false, 403, 5 },
        { http("/missing"), false, 404, -1 },
        { closes.baseUrl() + "/", true, 0, -1 },
        { cutsMidBody.baseUrl() + "/", true, 200, -1 },
        { resetsMidBody.baseUrl() + "/", true, 200, -1 },
        { silent.baseUrl() + "/", true, 0, -1 },
        { "http://127.0.0.1:" + std::to_string(closedPort()) + "/", true, 0, -1 },
        { "https://127.0.0.1:" + std::to_string(plain->port()) + "/page", false, 0, -1 },
        { "ftp://127.0.0.1/", false, 0, -1 },
        { http("/page"), false, 200, -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Request quick;
        // With a 1-second timeout, the silent server's 5-second pause ends in a timeout, which
        // counts as retryable.
        quick.timeout = 1;
        const Fetched f = fetchOnce(c.url, quick);
        EXPECT_EQ(f.outcome.retryable, c.retryable) << f.outcome.text.toStdString();
        EXPECT_EQ(f.outcome.httpStatus, c.status) << f.outcome.text.toStdString();
        EXPECT_EQ(f.outcome.retryAfterSeconds, c.retryAfter);
    }
}

TEST_P(HttpUtilTest, AFailingAnswersBodyIsNotRead)
{
    // A 404 that would take far longer than the read limit to send its (compressed) body.
    RawSocketServer server([](RawSocketServer::Connection& c) {
        c.readHead();
        // The announced 50 MB would never arrive before the 3-second limit, so success here means
        // the body was not read.
        c.send("HTTP/1.1 404 Not Found\r\nContent-Encoding: gzip\r\nContent-Length: 50000000\r\n\r\n");
        c.send(zlibCompressed(std::string(64 * 1024, 'x'), true));
        c.pause(10000);
    });
    Request quick;
    quick.timeout = 3;
    const Fetched f = fetchOnce(server.baseUrl() + "/", quick);
    // Read to its end, it would have timed out.
    EXPECT_OUTCOME(f, Kind::HttpStatus, "HTTP 404");
    // Fewer bytes than announced were received, which shows the body was left unread.
    EXPECT_LT(f.outcome.bytes, 50000000);
}

// Runs every test with false and then true, naming the runs by path so a failure shows which path
// it came from.
INSTANTIATE_TEST_SUITE_P(
    Paths, HttpUtilTest, ::testing::Values(false, true), [](const ::testing::TestParamInfo<bool>& info) {
        return info.param ? "ThroughTransferLoop" : "OnCallingThread";
    });
