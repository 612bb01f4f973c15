// The page pass over the first N pages of a folder (the end-to-end corpus: 00000.html, ...), in one
// form: streamed in the 16 KB pieces libcurl hands over, or over each whole page into a buffer apart.
// Under step_count, the pass alone lies between the markers; the pages are read before.
// usage: bench_pagepass avx512|avx2|ssse3|scalar stream|whole DIR N
// e.g.   step_count build-release/bin/bench_pagepass avx512 stream /tmp/glimmerpick-e2e/corpus-2000/p 500
#include "text/LineFeedPass.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_pagepass avx512|avx2|ssse3|scalar stream|whole DIR N\n");
        return 2;
    }
    const std::string form = argv[1];
    const LineFeedPassKind kind = form == "avx512" ? LineFeedPassKind::Avx512
        : form == "avx2"                           ? LineFeedPassKind::Avx2
        : form == "ssse3"                          ? LineFeedPassKind::Ssse3
                                                   : LineFeedPassKind::Scalar;
    const bool streamed = !std::strcmp(argv[2], "stream");
    char none[1] = {};
    LineFeedPass probe;
    if ((streamed && !LineFeedStream::available(kind)) || !removeLineFeedsWith(kind, true, none, 0, none, probe)) {
        std::fprintf(stderr, "bench_pagepass: no %s form here\n", argv[1]);
        return 2;
    }
    const int count = std::atoi(argv[4]);
    std::vector<std::string> pages;
    std::size_t largest = 0;
    for (int i = 0; i < count; ++i) {
        char name[4096];
        std::snprintf(name, sizeof name, "%s/%05d.html", argv[3], i);
        std::ifstream f(name, std::ios::binary);
        if (!f) {
            std::fprintf(stderr, "bench_pagepass: cannot read %s\n", name);
            return 2;
        }
        pages.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        largest = std::max(largest, pages.back().size());
    }
    std::vector<char> out(largest + 64);
    std::optional<LineFeedStream> stream;
    if (streamed)
        stream.emplace(kind);
    std::size_t total = 0;
    bool valid = true;
    const bool markers = std::getenv("GLIMMERPICK_STEP_MARKERS") != nullptr;
    if (markers)
        __asm__ volatile("int3");
    for (const std::string& page : pages) {
        if (streamed) {
            stream->reset();
            std::size_t written = 0;
            for (std::size_t at = 0; at < page.size(); at += 16384) {
                const std::size_t n = std::min<std::size_t>(16384, page.size() - at);
                written += stream->take(page.data() + at, n, out.data() + written);
            }
            total += written + stream->finish(out.data() + written);
            valid = valid && stream->valid();
        } else {
            LineFeedPass pass;
            removeLineFeedsWith(kind, true, page.data(), page.size(), out.data(), pass);
            total += pass.written;
            valid = valid && pass.valid;
        }
    }
    if (markers)
        __asm__ volatile("ud2");
    std::printf("%zu pages, %zu bytes written, %s\n", pages.size(), total, valid ? "valid" : "NOT valid");
    return 0;
}
