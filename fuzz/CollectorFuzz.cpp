// Fuzzes the match collector and the template language: the three entry points must agree and keep
// the match list format, the collector must find what plain PCRE2 finds on pages longer than any
// stretch it matches at once, and expanding any template over any groups must stay in bounds.
#include "collector/MatchCollector.h"
#include "collector/NormalisedPage.h"
#include "collector/Pcre2Pattern.h"
#include "collector/ReplacementTemplate.h"
#include "text/LineFeedPass.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace
{

void expandOverGroups(FuzzedDataProvider& in, const QString& replacement, const std::string& subject)
{
    const bool namesExist = in.ConsumeBool();
    const std::size_t groupCount = in.ConsumeIntegralInRange<std::size_t>(1, 14);
    const ReplacementTemplate t(replacement, [&](std::string_view) {
        return namesExist ? std::vector<int> { int(groupCount) - 1, 0 } : std::vector<int> {};
    });
    std::vector<ReplacementTemplate::Group> groups(groupCount);
    for (auto& g : groups) {
        const std::size_t at = in.ConsumeIntegralInRange<std::size_t>(0, subject.size());
        const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(0, subject.size() - at);
        g = { std::string_view(subject).substr(at, n), in.ConsumeBool() };
    }
    groups[0].set = true;
    const std::size_t split = in.ConsumeIntegralInRange<std::size_t>(0, subject.size());
    const ReplacementTemplate::Match m { groups, in.ConsumeIntegralInRange<int>(0, int(groupCount) - 1),
        std::string_view(subject).substr(0, split), std::string_view(subject).substr(split) };
    std::string out;
    t.expand(m, out);
    // Without "$" or "\" a template is plain text.
    if (!replacement.contains(u'$') && !replacement.contains(u'\\') && out != replacement.toUtf8().toStdString())
        __builtin_trap();
}

// Past each slice size and growth step the collector uses.
constexpr std::size_t LongPageBytes[] = { Pcre2Pattern::SliceBytes + 1000, Pcre2Pattern::LongestSlice + 9000,
    2 * Pcre2Pattern::LongestSlice + 5000 };

// Gives up on a plain search that takes long: a pattern that scans the page again from every start
// position is the collector's deadline's business, not this comparison's. CPU time, as the
// machine may be busy.
struct GiveUp {
    std::int64_t afterNs;
    unsigned calls = 0;
};

std::int64_t threadCpuNs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int giveUpLate(pcre2_callout_block*, void* giveUp)
{
    auto* g = static_cast<GiveUp*>(giveUp);
    return ++g->calls % 256 == 0 && threadCpuNs() > g->afterNs ? PCRE2_ERROR_CALLOUT : 0;
}

// What plain PCRE2 finds in the collector's page, compiled as the collector compiles a row's
// pattern, joined as the collector joins values; nothing when it failed or gave up. A callout
// before the pattern looks at the time once per start: it changes no result.
std::optional<QString> plainMatches(const QString& pattern, const std::string& subject)
{
    const std::string text = "(?C)(?:" + pattern.toStdString() + ")";
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> compileContext(
        pcre2_compile_context_create(nullptr), pcre2_compile_context_free);
    pcre2_set_newline(compileContext.get(), PCRE2_NEWLINE_ANY);
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(),
            PCRE2_UTF | PCRE2_CASELESS | PCRE2_NEVER_BACKSLASH_C, &error, &errorOffset, compileContext.get()),
        pcre2_code_free);
    if (!code)
        return std::nullopt;
    pcre2_jit_compile(code.get(), PCRE2_JIT_COMPLETE);
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code.get(), nullptr), pcre2_match_data_free);
    std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> matchContext(
        pcre2_match_context_create(nullptr), pcre2_match_context_free);
    GiveUp giveUp { threadCpuNs() + 2'000'000'000 };
    pcre2_set_callout(matchContext.get(), giveUpLate, &giveUp);
    std::unique_ptr<pcre2_jit_stack, decltype(&pcre2_jit_stack_free)> stack(
        pcre2_jit_stack_create(32 * 1024, Pcre2Pattern::JitStackMax, nullptr), pcre2_jit_stack_free);
    pcre2_jit_stack_assign(matchContext.get(), nullptr, stack.get());
    std::string joined;
    int count = 0;
    const auto bytes = reinterpret_cast<PCRE2_SPTR>(subject.data());
    for (std::size_t offset = 0; offset <= subject.size();) {
        const int rc = pcre2_match(code.get(), bytes, subject.size(), offset, 0, data.get(), matchContext.get());
        if (rc == PCRE2_ERROR_NOMATCH)
            break;
        if (rc < 0)
            return std::nullopt;
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
        if (ovector[1] > ovector[0]) {
            joined.append(subject, ovector[0], ovector[1] - ovector[0]).append("||");
            ++count;
            offset = ovector[1];
        } else {
            if (ovector[1] >= subject.size())
                break;
            for (offset = ovector[1] + 1; offset < subject.size() && (subject[offset] & 0xC0) == 0x80; ++offset) {
            }
        }
    }
    if (count == 1)
        joined.resize(joined.size() - 2);
    return QString::fromStdString(joined);
}

// The page repeated past one of the long sizes, then a tail of its own, so that long runs of a
// class end in something else: the collector's matches must be plain PCRE2's.
void compareOnLongPage(const QString& pattern, const std::string& body, const std::string& tail, std::size_t size)
{
    if (pattern.isEmpty() || body.empty() || !patternCompileError(pattern).isEmpty())
        return;
    std::string long8;
    long8.reserve(size + body.size() + tail.size());
    while (long8.size() < size)
        long8 += body;
    long8 += tail;
    const QString page = QString::fromStdString(long8); // invalid bytes: U+FFFD
    std::string normalised;
    {
        const NormalisedPage n(page); // one per thread at a time: gone before the collector makes its own
        normalised = n.utf8();
    }
    const std::optional<QString> expected = plainMatches(pattern, normalised);
    if (!expected)
        return;
    CollectorLimits limits;
    limits.cpuTime = std::chrono::seconds(2);
    int count = -1;
    QString text, stop;
    ApplyRegexToHtml(page, pattern, QString(), count, text, false, &stop, limits);
    if (stop.isEmpty() && text != *expected)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const bool unique = in.ConsumeBool();
    const QString pattern = QString::fromStdString(in.ConsumeRandomLengthString(80));
    const QString replacement = QString::fromStdString(in.ConsumeRandomLengthString(40));
    const std::string extra = in.ConsumeRandomLengthString(80);
    const std::size_t longSize = LongPageBytes[in.ConsumeIntegralInRange<std::size_t>(0, 2)];
    // A long page costs a hundred short ones: one input in four.
    const bool compareLong = in.ConsumeIntegralInRange<int>(0, 3) == 0;
    const std::string tail = in.ConsumeRandomLengthString(40);
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    const QString page = QString::fromStdString(bytes); // invalid bytes: U+FFFD

    int count = -1;
    QString text;
    ApplyRegexToHtml(page, pattern, replacement, count, text, unique);
    const QByteArray utf8 = page.toUtf8();
    const RowResult fromUtf8 = collectMatches(
        std::string_view(utf8.constData(), std::size_t(utf8.size())), pattern, replacement, unique);
    if (count != fromUtf8.count || count != fromUtf8.values.size() || text != fromUtf8.values.joined())
        __builtin_trap();
    // The raw bytes, checked in the collector's own pass, read as the QString above.
    const RowResult fromUnchecked = collectMatchesUnchecked(bytes, pattern, replacement, unique);
    if (fromUnchecked.count != count || fromUnchecked.values != fromUtf8.values
        || fromUnchecked.outcome.kind != fromUtf8.outcome.kind)
        __builtin_trap();
    if (count < 0 || (count == 0 && !text.isEmpty()) || (count >= 2 && !text.endsWith(QLatin1String("||"))))
        __builtin_trap();
    // The same bytes made ready where they lie, as a job does with the fetcher's buffer: once as
    // they are, once as the fetcher streams them out of libcurl's pieces (cut where the tail's
    // length says), line feeds gone and UTF-8 checked on the way.
    {
        std::string own = bytes;
        const RowResult inPlace = collectMatchesInPlace({ own, false, false }, pattern, replacement, unique);
        if (inPlace.count != count || inPlace.values != fromUtf8.values)
            __builtin_trap();
    }
    if (LineFeedStream::available()) {
        LineFeedStream stream;
        std::vector<char> streamed(bytes.size() + 128);
        std::size_t written = 0;
        const std::size_t piece = 1 + tail.size() * 7;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            const std::size_t n = std::min(piece, bytes.size() - at);
            written += stream.take(bytes.data() + at, n, streamed.data() + written);
        }
        written += stream.finish(streamed.data() + written);
        const bool valid = stream.valid();
        if (valid != QByteArrayView(bytes).isValidUtf8())
            __builtin_trap();
        const RowResult fromStream = collectMatchesInPlace(
            { std::span<char>(streamed.data(), written), valid, valid }, pattern, replacement, unique);
        if (fromStream.count != count || fromStream.values != fromUtf8.values)
            __builtin_trap();
    }

    // However the pattern is driven (only at the starts of runs of its leading class, past a callout
    // after its leading text, ...), it finds what it finds wrapped in a group, which none of those
    // ways reads. Verbs are left out: a limit counts differently over many calls than over one.
    const QString wrapped = QStringLiteral("(?:%1)").arg(pattern);
    if (!pattern.contains(QLatin1String("(*")) && patternCompileError(pattern).isEmpty()
        && patternCompileError(wrapped).isEmpty()) {
        const RowResult fromWrapped = collectMatches(
            std::string_view(utf8.constData(), std::size_t(utf8.size())), wrapped, replacement, unique);
        if (fromWrapped.count != count || fromWrapped.values != fromUtf8.values)
            __builtin_trap();
    }

    if (compareLong)
        compareOnLongPage(pattern, bytes, tail, longSize);

    FuzzedDataProvider rest(reinterpret_cast<const std::uint8_t*>(extra.data()), extra.size());
    expandOverGroups(rest, replacement, utf8.toStdString());
    return 0;
}
