// The match collector on one large page against a bare PCRE2 JIT loop that only counts the same
// matches (as the peer tool pcre2_jit_count does: PCRE2_UTF | PCRE2_CASELESS | PCRE2_MATCH_INVALID_UTF).
// usage: bench_collector [--file PATH] [--mb N] [--runs N] [--only PATTERN]
//   --file  match this file instead of generated HTML (e.g. the peer benchmark's 50 MB text)
//   --mb    size of the generated HTML in 10^6 bytes (50)   --runs  timed runs per row, median (7)
#include "HtmlCorpus.h"
#include "collector/MatchCollector.h"
#include "collector/NormalisedPage.h"
#include "text/LineFeedPass.h"
#include "text/Utf8Validator.h"

// Defining PCRE2_CODE_UNIT_WIDTH before including pcre2.h maps the plain names (pcre2_compile,
// pcre2_match, ...) to the 8-bit library, which matches the byte strings passed to it below.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <QFile>
#include <QString>
#include <QThread>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace
{

// Reads the steady clock, so wall-clock adjustments cannot distort a timing; the epoch is
// unspecified, so only differences between two calls mean anything.
double seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Calls f runs + 1 times and times all but the first. It then returns the middle sorted time: runs
// 7 gives index 3 of 0..6, and runs 4 gives index 2, the higher of the two middle times. runs is
// at least 1, so t is never empty.
double median(int runs, const std::function<void()>& f)
{
    f(); // warm-up: first-touch of buffers, caches
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const double t0 = seconds();
        f();
        t.push_back(seconds() - t0);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// Holds one compiled and JIT-compiled pattern and one match block, both reused by every count
// call. Compilation happens outside the timed lambdas, so the timing covers matching alone.
class BareCounter
{
public:
    explicit BareCounter(const std::string& pattern)
    {
        int err = 0;
        PCRE2_SIZE off = 0;
        // The error code and offset are filled in but not printed; any failure ends the process
        // with status 2.
        m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.c_str()), PCRE2_ZERO_TERMINATED,
            PCRE2_UTF | PCRE2_CASELESS | PCRE2_MATCH_INVALID_UTF, &err, &off, nullptr);
        // A pattern that compiles but cannot be JIT-compiled also exits, so every bare row times
        // the JIT path.
        if (!m_code || pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE) != 0) {
            std::fprintf(stderr, "bare loop: cannot compile or JIT %s\n", pattern.c_str());
            std::exit(2);
        }
        // The match block is sized from the pattern's own capture count, so the ovector has a pair
        // for every group.
        m_data = pcre2_match_data_create_from_pattern(m_code, nullptr);
    }
    ~BareCounter()
    {
        pcre2_match_data_free(m_data);
        pcre2_code_free(m_code);
    }
    // Counts matches by restarting each search where the previous match ended. It stops at the
    // first negative return from pcre2_match, whether that is no match or another error.
    long count(std::string_view s) const
    {
        const auto* buf = reinterpret_cast<PCRE2_SPTR>(s.data());
        long n = 0;
        std::size_t off = 0;
        for (;;) {
            if (pcre2_match(m_code, buf, s.size(), off, 0, m_data, nullptr) < 0)
                break;
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(m_data);
            ++n;
            // The next search starts at the end of this match, so matches never overlap.
            off = ov[1];
            // An empty match would be found again at the same offset forever, so the start moves
            // on by one whole character. It skips UTF-8 continuation bytes (10xxxxxx). For
            // example, from a two-byte character's lead byte, ++off lands on its continuation byte
            // and the loop moves one byte further.
            if (ov[0] == ov[1]) {
                // An empty match at the very end leaves no character to step over, so the count
                // ends there.
                if (off >= s.size())
                    break;
                for (++off; off < s.size() && (buf[off] & 0xC0) == 0x80; ++off) { }
            }
        }
        return n;
    }

private:
    pcre2_code* m_code = nullptr;
    pcre2_match_data* m_data = nullptr;
};

// One benchmarked pattern and its runs. Besides "" (no template), the name "unique" asks for
// unique values without a template, as main reads it; any other text is a replacement template.
struct Pattern {
    const char* name;
    std::string regex;
    std::vector<const char*> templates; // "" = none
};

// Prints one Markdown row with milliseconds and MB/s in 10^6 bytes; for example, 50,000,000 bytes
// in 0.1 s gives 500. The last cell is bare / s, left blank when bare is 0. A bare time of 0.05 s
// against 0.1 s prints "0.50x", so values below 1 mean the run was slower than the bare loop.
void row(const char* pattern, const std::string& variant, long matches, double s, std::size_t bytes, double bare)
{
    const double mbs = double(bytes) / 1e6 / s;
    char ratio[32] = "";
    if (bare > 0)
        std::snprintf(ratio, sizeof ratio, "%.2fx", bare / s);
    std::printf("| %s | %s | %ld | %.2f | %.0f | %s |\n", pattern, variant.c_str(), matches, s * 1e3, mbs, ratio);
}

// Takes the first "model name" line of the Linux /proc/cpuinfo and returns the text after its
// colon; the +2 skips the colon and the following space. Returns "?" when the file cannot be
// opened or has no such line.
std::string cpuName()
{
    QFile f("/proc/cpuinfo");
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.startsWith("model name"))
                return line.mid(line.indexOf(':') + 2).toStdString();
        }
    }
    return "?";
}

} // namespace

int main(int argc, char** argv)
{
    std::string file;
    std::size_t mb = 50;
    int runs = 7;
    std::string only; // one pattern by name (e-mail, href, title), for profiling
    // Options are read in flag-value pairs. An unknown flag skips its value too, and a final flag
    // with no value is ignored. A non-numeric --mb becomes 0, and --runs is held at 1 or more.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--file"))
            file = argv[i + 1];
        else if (!std::strcmp(argv[i], "--mb"))
            mb = std::size_t(std::atol(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--runs"))
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--only"))
            only = argv[i + 1];
    }

    // ends holds the end offset (exclusive) of each page within page; both page-split loops below
    // cut the page at these offsets.
    std::string page;
    std::vector<std::size_t> ends;
    if (file.empty()) {
        page = htmlCorpus(mb * 1'000'000, &ends);
    } else {
        QFile f(QString::fromStdString(file));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 2;
        }
        page = f.readAll().toStdString();
        // A page ends just after each "</html>\n". The 8 is that marker's length, and resuming the
        // search there keeps the same marker from being found twice.
        for (std::size_t at = 0; (at = page.find("</html>\n", at)) != std::string::npos;)
            ends.push_back(at += 8);
        // Bytes after the last marker, or a file without any marker, form one last page ending at
        // page.size(). ends is therefore never empty, and an empty file gives one page of 0 bytes.
        if (ends.empty() || ends.back() != page.size())
            ends.push_back(page.size());
    }
    // Converted once, outside the timing, so the QString rows do not time the conversion from
    // UTF-8.
    const QString pageText = QString::fromStdString(page);

    // pcre2_config writes the library's version text into this buffer.
    char version[64] = "";
    pcre2_config(PCRE2_CONFIG_VERSION, version);
    std::printf("collector benchmark: %s, %zu bytes in %zu pages; %s, %d cores; PCRE2 %s, Qt %s; median of %d\n\n",
        file.empty() ? "generated HTML" : file.c_str(), page.size(), ends.size(), cpuName().c_str(),
        QThread::idealThreadCount(), version, qVersion(), runs);

    std::vector<Pattern> patterns = {
        { "e-mail", "[a-z0-9._%+-]+@[a-z0-9.-]+\\.[a-z]{2,}", { "", "unique" } },
        { "href", "<a href=\"([^\"]+)\"", { "", "$1" } },
        { "title", "<title>(.*?)</title>", { "", "$1" } },
    };
    // Keeps only the pattern with the given name. An unknown name leaves none, so only the
    // normalising and page-pass rows are printed.
    if (!only.empty())
        std::erase_if(patterns, [&](const Pattern& p) { return only != p.name; });

    std::printf("One page of %zu bytes\n\n| pattern | run | matches | median ms | MB/s | vs bare |\n"
                "|---|---|---|---|---|---|\n",
        page.size());
    // p is built and destroyed inside each timed call, so the row covers both.
    const double normalise = median(runs, [&] { NormalisedPage p { std::string_view(page) }; });
    row("-", "normalising the page alone (UTF-8)", 0, normalise, page.size(), 0);
    const double normaliseText = median(runs, [&] { NormalisedPage p { QStringView(pageText) }; });
    row("-", "normalising the page alone (QString to UTF-8)", 0, normaliseText, page.size(), 0);
    // Set by every run of the lambda below and read only after all runs.
    bool valid = false;
    const double checkThenNormalise = median(runs, [&] {
        valid = Utf8Validator::isValid(page);
        NormalisedPage p { std::string_view(page) };
    });
    row("-", "UTF-8 check, then normalising (two passes)", 0, checkThenNormalise, page.size(), 0);
    const double checkWhileNormalising
        = median(runs, [&] { NormalisedPage p { NormalisedPage::Unchecked { page } }; });
    row("-", "normalising unchecked bytes (the check in the same pass)", 0, checkWhileNormalising, page.size(), 0);
    if (!valid)
        std::printf("| - | the page is not valid UTF-8 | | | | |\n");
    // The page pass alone (UTF-8 check and line feeds out) in each form this processor has, the
    // widest being the one the rows above take: page by page into one buffer, as a worker does, whole
    // and streamed in the 16 KB pieces libcurl hands over.
    std::vector<std::string_view> passPages;
    // The same split into pages as below. The output buffer is sized from the largest page plus 64
    // bytes and reused, since each page is written from its start.
    std::size_t largest = 0;
    // from starts at 0 and becomes ends[i] after each page, so with ends {100, 250} the pages are
    // [0, 100) and [100, 250).
    for (std::size_t i = 0, from = 0; i < ends.size(); from = ends[i++]) {
        passPages.emplace_back(page.data() + from, ends[i] - from);
        largest = std::max(largest, ends[i] - from);
    }
    std::vector<char> passOut(largest + 64);
    const std::pair<LineFeedPassKind, const char*> forms[]
        = { { LineFeedPassKind::Avx512, "AVX-512" }, { LineFeedPassKind::Avx2, "AVX2" },
              { LineFeedPassKind::Ssse3, "SSSE3" }, { LineFeedPassKind::Scalar, "scalar" } };
    for (const auto& [kind, name] : forms) {
        LineFeedPass pass;
        // A probe over zero bytes. A false return skips this form, both whole and streamed.
        if (!removeLineFeedsWith(kind, true, page.data(), 0, passOut.data(), pass))
            continue;
        // One LineFeedPass is reused for every page; the row times the pass over all pages in
        // turn.
        const double whole = median(runs, [&] {
            for (const std::string_view s : passPages)
                removeLineFeedsWith(kind, true, s.data(), s.size(), passOut.data(), pass);
        });
        row("-", std::string("page pass alone, ") + name, 0, whole, page.size(), 0);
        // The streamed row needs its own availability check, so a form can have a whole row
        // without a streamed one.
        if (!LineFeedStream::available(kind))
            continue;
        LineFeedStream stream(kind);
        // reset clears the stream's state between pages. Each take returns the bytes it wrote, and
        // the next piece is written after them; finish writes what the stream still holds. A
        // 40,000-byte page goes in as 16,384 + 16,384 + 7,232 bytes.
        const double streamed = median(runs, [&] {
            for (const std::string_view s : passPages) {
                stream.reset();
                std::size_t written = 0;
                for (std::size_t at = 0; at < s.size(); at += 16384) {
                    const std::size_t n = std::min<std::size_t>(16384, s.size() - at);
                    written += stream.take(s.data() + at, n, passOut.data() + written);
                }
                stream.finish(passOut.data() + written);
            }
        });
        row("-", std::string("page pass alone, ") + name + ", streamed in 16 KB pieces", 0, streamed, page.size(),
            0);
    }
    // Each pattern gets its bare JIT count first; that time is the reference for the ratio of
    // every collector row of the pattern.
    for (const Pattern& p : patterns) {
        const BareCounter bare(p.regex);
        long bareCount = 0;
        const double tBare = median(runs, [&] { bareCount = bare.count(page); });
        row(p.name, "bare PCRE2 JIT count", bareCount, tBare, page.size(), 0);
        const QString pattern = QString::fromStdString(p.regex);
        for (const char* t : p.templates) {
            // The label follows the template: "" gives "no template", "unique" gives "no template,
            // unique", and "$1" gives "template $1".
            const bool unique = !std::strcmp(t, "unique");
            const QString replacement = unique ? QString() : QString::fromUtf8(t);
            const std::string label = *t == 0 ? "no template"
                : unique                      ? "no template, unique"
                                              : "template " + std::string(t);
            int count = 0;
            const double tUtf8
                = median(runs, [&] { count = collectMatches(page, pattern, replacement, unique).count; });
            row(p.name, "collector UTF-8, " + label, count, tUtf8, page.size(), tBare);
            // count here comes from the last timed run. Template rows are compared as well as
            // plain ones, so a templated run must find as many matches as the bare loop.
            if (!unique && count != bareCount)
                std::printf("| %s | COUNT DIFFERS from the bare loop | | | | |\n", p.name);
            // ApplyRegexToHtml writes the match count into count, so the row after it prints the
            // QString path's own count; text is fresh for every run.
            const double tText = median(runs, [&] {
                QString text;
                ApplyRegexToHtml(pageText, pattern, replacement, count, text, unique);
            });
            row(p.name, "collector QString, " + label, count, tText, page.size(), tBare);
        }
    }

    // The same bytes as separate pages, one call per page as the workers make them.
    std::vector<std::string_view> pages;
    // Page i spans from ends[i - 1] (0 for the first) to ends[i], as in the page-pass split above.
    for (std::size_t i = 0, from = 0; i < ends.size(); from = ends[i++])
        pages.emplace_back(page.data() + from, ends[i] - from);
    std::printf(
        "\nThe same bytes as %zu pages, one call each\n\n| pattern | run | matches | median ms | pages/s | "
        "vs bare |\n|---|---|---|---|---|---|\n",
        pages.size());
    for (const Pattern& p : patterns) {
        const BareCounter bare(p.regex);
        long bareCount = 0, count = 0;
        // Both totals are reset inside the timed lambda; without the reset, each run would add to
        // the previous one and the row would print a multiple of the count.
        const double tBare = median(runs, [&] {
            bareCount = 0;
            for (std::string_view s : pages)
                bareCount += bare.count(s);
        });
        const QString pattern = QString::fromStdString(p.regex);
        const double t = median(runs, [&] {
            count = 0;
            for (std::string_view s : pages) {
                count += collectMatches(s, pattern, QString(), false).count;
            }
        });
        // Pages per second is the page count over the median time; the bare row leaves its ratio
        // blank.
        std::printf("| %s | bare PCRE2 JIT count (compiled once) | %ld | %.2f | %.0f | |\n", p.name, bareCount,
            tBare * 1e3, double(pages.size()) / tBare);
        std::printf("| %s | collector UTF-8, no template | %ld | %.2f | %.0f | %.2fx |\n", p.name, count, t * 1e3,
            double(pages.size()) / t, tBare / t);
        // The UTF-8 check included: as the fetcher's own pass before, and in the collector's first pass
        // as a run's jobs call it now.
        const double tChecked = median(runs, [&] {
            count = 0;
            for (std::string_view s : pages) {
                // Pages that fail the UTF-8 check are skipped, so this count can be lower than the
                // unchecked row's when some pages are invalid.
                if (Utf8Validator::isValid(s))
                    count += collectMatches(s, pattern, QString(), false).count;
            }
        });
        std::printf("| %s | UTF-8 check, then collector UTF-8, no template | %ld | %.2f | %.0f | %.2fx |\n",
            p.name, count, tChecked * 1e3, double(pages.size()) / tChecked, tBare / tChecked);
        const double tUnchecked = median(runs, [&] {
            count = 0;
            for (std::string_view s : pages) {
                count += collectMatchesUnchecked(s, pattern, QString(), false).count;
            }
        });
        std::printf(
            "| %s | collector unchecked UTF-8 (checked in its first pass), no template | %ld | %.2f | %.0f | "
            "%.2fx |\n",
            p.name, count, tUnchecked * 1e3, double(pages.size()) / tUnchecked, tBare / tUnchecked);
    }
    return 0;
}
