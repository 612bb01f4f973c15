// The collector's calls alone, for counting their instructions, which unlike times repeat exactly
// on a shared machine:
//   valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect='collectMatches*'
//            build-release/bin/bench_collector_calls [--pages] FILE PATTERN [TEMPLATE]
// One call over the whole file, or with --pages one call per page (a page ends after "</html>\n").
// It uses only collectMatches, so the same file compiled against an older build's libraries (with
// that entry point) gives that build's count.
#include "collector/MatchCollector.h"

#include <QString>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

int main(int argc, char** argv)
{
    const bool perPage = argc > 1 && !std::strcmp(argv[1], "--pages");
    const int first = perPage ? 2 : 1;
    if (argc - first < 2) {
        std::fprintf(stderr, "usage: bench_collector_calls [--pages] FILE PATTERN [TEMPLATE]\n");
        return 2;
    }
    std::ifstream in(argv[first], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "bench_collector_calls: cannot read %s\n", argv[first]);
        return 1;
    }
    const QString pattern = QString::fromUtf8(argv[first + 1]);
    const QString replacement = argc - first > 2 ? QString::fromUtf8(argv[first + 2]) : QString();

    std::vector<std::string_view> pages;
    std::size_t from = 0;
    if (perPage) {
        const std::string_view end = "</html>\n";
        for (std::size_t at = 0; (at = text.find(end, at)) != std::string::npos; from = at) {
            at += end.size();
            pages.emplace_back(text.data() + from, at - from);
        }
    }
    if (from < text.size())
        pages.emplace_back(text.data() + from, text.size() - from);

    long total = 0;
    for (const std::string_view page : pages) {
        total += collectMatches(page, pattern, replacement, false).count;
    }
    std::printf("%ld matches in %zu calls\n", total, pages.size());
    return 0;
}
