// Pages per second of HttpUtil against an in-process keep-alive server on 127.0.0.1, one fetcher
// per page (as a run's jobs do) on the calling thread or through one transfer loop, and one fetcher
// reused, over 1 to 32 threads, with the process's CPU time per page (server included; medians of
// three runs); and the decoding speed of PageDecoder per charset path.
// usage: bench_fetch [pages] [page bytes]
#include "fetch/HttpUtilC.h"
#include "fetch/PageDecoder.h"
#include "fetch/TransferLoop.h"

#include <httplib.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

// Wall time in seconds since start, on the same steady clock as start.
double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Repeats one 38-byte line holding a two-byte UTF-8 character and an e-mail address until fewer
// than 40 bytes are left to the requested size, then closes the page. The result is a little under
// or near bytes, so main prints page.size() rather than the request.
std::string makePage(size_t bytes)
{
    std::string page = "<html><head><title>bench</title></head><body>";
    while (page.size() + 40 < bytes)
        page += "<p>caf\xC3\xA9 mail someone@example.com</p>\n";
    return page + "</body></html>";
}

// CPU time of every thread in the process, so the server threads' work counts in the CPU cost of
// each page.
double processCpuSeconds()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// PerPage makes a new HttpUtil for each fetch with no loop; PerPageThroughLoop does the same but
// shares one TransferLoop; Reused keeps one HttpUtil per thread.
enum class Mode { PerPage, PerPageThroughLoop, Reused };

struct Figures {
    double pagesPerSecond = -1; // -1: a fetch failed
    double cpuMicrosecondsPerPage = 0;
};

// Runs pages fetches spread over threads.
Figures runOnce(const std::string& url, int pages, int threads, Mode mode)
{
    // Each fetch_add hands out a ticket, and only tickets below pages fetch, so exactly pages
    // fetches are made across all threads. failed counts those whose outcome was not ok.
    std::atomic<int> next { 0 }, failed { 0 };
    // Stays null outside the loop mode, so loop.get() passes null there.
    std::unique_ptr<TransferLoop> loop;
    if (mode == Mode::PerPageThroughLoop)
        loop = std::make_unique<TransferLoop>();
    const double cpu = processCpuSeconds();
    const auto start = Clock::now();
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            const QString address = QString::fromStdString(url);
            std::unique_ptr<HttpUtil> kept;
            std::string page;
            while (next.fetch_add(1) < pages) {
                // In Reused mode only a thread's first page makes a fetcher; every other mode
                // makes one per page.
                if (!kept || mode != Mode::Reused)
                    kept = std::make_unique<HttpUtil>(10, loop.get());
                kept->GetPageUtf8(address, QString(), QStringLiteral("bench"), nullptr, page);
                if (!kept->outcome().ok())
                    ++failed;
            }
        });
    }
    for (std::thread& t : pool)
        t.join();
    Figures f;
    // CPU per page is figured over all pages even when some failed.
    f.cpuMicrosecondsPerPage = (processCpuSeconds() - cpu) * 1e6 / pages;
    if (!failed)
        f.pagesPerSecond = pages / secondsSince(start);
    return f;
}

// The median of three runs by pages/s: this machine is shared.
Figures run(const std::string& url, int pages, int threads, Mode mode)
{
    // Sorting by pages/s puts a failed run (-1) first. One failure therefore still yields the
    // middle figure of a successful run, and the CPU figure comes from that same run.
    Figures f[3];
    for (Figures& one : f)
        one = runOnce(url, pages, threads, mode);
    std::sort(std::begin(f), std::end(f),
        [](const Figures& a, const Figures& b) { return a.pagesPerSecond < b.pagesPerSecond; });
    return f[1];
}

double decodeMbPerSecond(const std::string& body, const char* contentType)
{
    // sink adds up the decoded sizes; if every decode comes back empty, the result is 0.
    const int rounds = 200;
    size_t sink = 0;
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        sink += decodePageToUtf8(body, contentType).size();
    const double s = secondsSince(start);
    // MB/s = bytes × rounds / seconds / 10^6; for example, 20,000 × 200 bytes in 0.01 s gives 400.
    return sink ? double(body.size()) * rounds / s / 1e6 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int pages = argc > 1 ? std::atoi(argv[1]) : 4000;
    // For profiling one case: bench_fetch PAGES BYTES THREADS MODE (0 per page, 1 loop, 2 reused).
    const int onlyThreads = argc > 3 ? std::atoi(argv[3]) : 0;
    // 0 threads and mode -1 mean no limit; a filtered mode leaves its cell out of the row.
    const int onlyMode = argc > 4 ? std::atoi(argv[4]) : -1;
    const size_t pageBytes = argc > 2 ? size_t(std::atol(argv[2])) : 20000;
    const std::string page = makePage(pageBytes);

    httplib::Server server;
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1000000);
    // A thread per keep-alive connection, for 32 client threads.
    server.new_task_queue = [] { return new httplib::ThreadPool(40); };
    // One route, /p, serving the same page declared as UTF-8 for every request.
    server.Get("/p", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(page, "text/html; charset=utf-8");
    });
    // Binds a free port on loopback; listening runs on its own thread, and the poll waits until it
    // is running before any fetch.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serverThread([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/p";

    // Its figures are discarded.
    runOnce(url, 200, 1, Mode::PerPage); // warm-up
    std::printf("%d pages of %zu bytes, %u cores; pages/s and CPU us per page (process, server included)\n\n",
        pages, page.size(), std::thread::hardware_concurrency());
    std::printf(
        "| threads | new HttpUtil per page | the same through one TransferLoop | one HttpUtil per thread |\n"
        "|---|---|---|---|\n");
    for (int threads : { 1, 2, 8, 32 }) {
        if (onlyThreads && threads != onlyThreads)
            continue;
        std::printf("| %d", threads);
        for (Mode mode : { Mode::PerPage, Mode::PerPageThroughLoop, Mode::Reused }) {
            if (onlyMode >= 0 && int(mode) != onlyMode)
                continue;
            const Figures f = run(url, pages, threads, mode);
            // A median run with a failed fetch prints -1 as its pages/s.
            std::printf(" | %.0f, %.0f us", f.pagesPerSecond, f.cpuMicrosecondsPerPage);
        }
        std::printf(" |\n");
    }

    // Replacing each 0xC3 lead byte with 0xE9 turns the page into invalid UTF-8, which leads the
    // decoder to its detector. cp1251 keeps the page's bytes and is decoded under a declared
    // windows-1251 charset.
    std::string latin1 = page, cp1251 = page;
    for (char& c : latin1)
        c = (c == '\xC3') ? '\xE9' : c;
    std::printf("\n| decoding %zu bytes | MB/s |\n|---|---|\n", page.size());
    std::printf("| UTF-8 declared, valid | %.0f |\n", decodeMbPerSecond(page, "text/html; charset=utf-8"));
    std::printf("| no charset, not UTF-8 (detector) | %.0f |\n", decodeMbPerSecond(latin1, "text/html"));
    // The content type has no charset here, so the decoder must find the declaration in the page
    // itself.
    std::printf(
        "| meta charset scan + UTF-8 | %.0f |\n", decodeMbPerSecond("<meta charset=utf-8>" + page, "text/html"));
    std::printf("| windows-1251 (iconv) | %.0f |\n", decodeMbPerSecond(cp1251, "text/html; charset=windows-1251"));

    // stop ends listen_after_bind on the server thread, so the join below can return.
    server.stop();
    serverThread.join();
    return 0;
}
