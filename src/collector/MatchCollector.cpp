/*
 * Collects what a pattern matches in one page and turns the result into a row's count, values and
 * outcome. The page is normalised, then searched case-insensitively left to right from each
 * match's end. With a replacement, each value goes through a ValueRewriter built at the first
 * match and reused. Values go into a MatchList bounded by a byte cap. One MatchDeadline serves
 * both the search and the rewriter, so rewriting spends the same CPU budget. Every entry point
 * runs through collectPage, which wraps the work in collectGuarded so that nothing thrown escapes.
 */
#include "collector/MatchCollector.h"

#include "collector/MatchDeadline.h"
#include "collector/MatchList.h"
#include "collector/NormalisedPage.h"
#include "collector/Pcre2Pattern.h"
#include "collector/ReplacementTemplate.h"

// The 8-bit code unit width has to be chosen before pcre2.h is included; it also supplies
// PCRE2_UNSET, used below.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <QByteArray>
#include <QLocale>
#include <QtDebug>

#include <climits>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace
{

std::string_view view(const QByteArray& bytes)
{
    return { bytes.constData(), std::size_t(bytes.size()) };
}

// The offset one character after at, in valid UTF-8.
std::size_t nextCharacter(std::string_view text, std::size_t at)
{
    ++at;
    // Skips UTF-8 continuation bytes (10xxxxxx). If at points to the lead byte 0xC3 of a two-byte
    // character at offset 3, the loop stops at 5.
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        ++at;
    return at;
}

// Rewrites one match value: every non-overlapping, non-empty match of the case-sensitive pattern
// inside the value alone, left to right, by the template. The value is rewritten in place: what the
// template sees before a match includes the earlier replacements, what it sees after does not.
class ValueRewriter
{
public:
    ValueRewriter(std::string_view patternUtf8, const QString& replacement, MatchDeadline& deadline) :
        m_pattern(patternUtf8, Pcre2Pattern::Case::Sensitive, &deadline),
        m_template(replacement, [this](std::string_view name) { return m_pattern.groupNumbers(name); }),
        m_groups(std::size_t(m_pattern.captureCount()) + 1)
    {
    }

    // Returns the rewritten value, valid until the next call; nothing when it would be longer than
    // limit bytes or the deadline passed (stopped then says so).
    std::optional<std::string_view> rewrite(std::string_view value, std::size_t limit, bool& stopped)
    {
        m_out.clear();
        std::size_t done = 0; // value[done..] is still unchanged
        while (done < value.size()) {
            const int rc = m_pattern.match(value, done, true);
            if (rc == Pcre2Pattern::Stopped) {
                stopped = true;
                return std::nullopt;
            }
            if (rc < 0) // no further match; an engine error ends the rewriting the same way
                break;
            const auto [start, end] = m_pattern.group(0);
            // The room left is clamped to zero when m_out is already past limit, so the unsigned
            // subtraction cannot wrap. With limit 10, 8 bytes written and 3 unchanged bytes before
            // the match, 3 > 2 and nothing is returned.
            if (start - done > limit - std::min(limit, m_out.size()))
                return std::nullopt;
            m_out.append(value.substr(done, start - done));
            // A group that did not take part becomes a default Group, so the template can tell it
            // apart from a group that matched empty text.
            for (std::size_t g = 0; g < m_groups.size(); ++g) {
                const auto [s, e] = m_pattern.group(int(g));
                m_groups[g] = s == PCRE2_UNSET ? ReplacementTemplate::Group {}
                                               : ReplacementTemplate::Group { value.substr(s, e - s), true };
            }
            m_expansion.clear();
            // The template sees the output so far, earlier replacements included, and the value
            // after the match. The bound cannot wrap, because the check above kept m_out within
            // limit.
            if (!m_template.expand(
                    { m_groups, rc - 1, m_out, value.substr(end) }, m_expansion, limit - m_out.size()))
                return std::nullopt;
            m_out += m_expansion;
            done = end;
        }
        // This is the same clamped check as above, applied to the unchanged tail.
        if (value.size() - done > limit - std::min(limit, m_out.size()))
            return std::nullopt;
        m_out.append(value.substr(done));
        return std::string_view(m_out);
    }

private:
    Pcre2Pattern m_pattern;
    ReplacementTemplate m_template;
    std::vector<ReplacementTemplate::Group> m_groups;
    std::string m_out;
    std::string m_expansion;
};

enum class Stop { None, Time, Cap };

Stop collect(std::string_view page, const QString& pattern, const QString& replacement, bool removeDuplicated,
    MatchDeadline& deadline, std::size_t capBytes, RowResult& result)
{
    // Whether values are deduplicated, and how much they may hold in all, is left to MatchList.
    MatchList values(removeDuplicated, capBytes);
    Stop stop = Stop::None;
    if (!page.empty()) {
        const QByteArray patternUtf8 = pattern.toUtf8();
        Pcre2Pattern finder(view(patternUtf8), Pcre2Pattern::Case::Insensitive, &deadline);
        std::optional<ValueRewriter> rewriter; // compiled at the first value that needs it, then reused
        std::size_t offset = 0;
        // The test is <= so that an empty match at the very end of the page is still tried.
        while (offset <= page.size()) {
            // The count is stored as an int at the end, so collecting stops at INT_MAX values and
            // reports the cap.
            if (values.size() == INT_MAX) {
                stop = Stop::Cap;
                break;
            }
            const int rc = finder.match(page, offset);
            if (rc == Pcre2Pattern::Stopped) {
                stop = Stop::Time;
                break;
            }
            if (rc < 0) // no further match, or an engine error: keep what we have
                break;
            const auto [start, end] = finder.group(0);
            // An empty match adds no value. The search resumes one whole character later, so it
            // never starts inside a UTF-8 sequence. With an empty match at 4 on a three-byte
            // character, the next try is at 7.
            if (end <= start) {
                if (end >= page.size())
                    break;
                offset = nextCharacter(page, end);
                continue;
            }
            const std::string_view value = page.substr(start, end - start);
            std::optional<std::string_view> kept = value;
            if (!replacement.isEmpty()) {
                if (!rewriter)
                    rewriter.emplace(view(patternUtf8), replacement, deadline);
                bool stopped = false;
                // The rewrite is limited to values.largestValue(), so a rewritten value that is
                // too long ends collecting as Cap, as it would in add.
                kept = rewriter->rewrite(value, values.largestValue(), stopped);
                if (stopped) {
                    stop = Stop::Time;
                    break;
                }
            }
            if (!kept || !values.add(*kept)) {
                stop = Stop::Cap;
                break;
            }
            // end > start here, so each pass moves forward.
            offset = end;
        }
    }
    result.values = values.values();
    result.count = int(result.values.size());
    return stop;
}

QString seconds(std::chrono::milliseconds time)
{
    // The C locale gives a dot as the decimal separator whatever the user's locale. With 'g' and 6
    // digits, 10 000 ms prints as "10".
    return QLocale::c().toString(double(time.count()) / 1000.0, 'g', 6);
}

template <typename Page>
RowResult collectPage(const Page& htmlSource, const QString& pattern, const QString& replacement,
    bool removeDuplicated, const CollectorLimits& limits)
{
    // Everything is done inside the lambda, so a failure while compiling, normalising or
    // collecting becomes a row outcome in collectGuarded.
    return collectGuarded([&] {
        RowResult result;
        result.phase = RowPhase::Done;
        if (pattern.isEmpty())
            return result;
        // The deadline is made before the page is normalised. Its first CPU reading counts the
        // wall time since this point, so normalising uses the same budget.
        MatchDeadline deadline(limits.cpuTime, limits.stop);
        const NormalisedPage page(htmlSource);
        const Stop stop
            = collect(page.utf8(), pattern, replacement, removeDuplicated, deadline, limits.matchesBytes, result);
        // A stop request also makes the engine return Stopped, which collect reports as Time. This
        // check must therefore come before the switch, so that a stopped row is not shown as timed
        // out.
        if (deadline.stopRequested()) {
            // A row cut short by a stop keeps nothing of what it found.
            result.count = 0;
            result.values.clear();
            result.outcome.kind = OutcomeKind::Stopped;
            result.outcome.text = QStringLiteral("stopped");
            return result;
        }
        switch (stop) {
        case Stop::None:
            break;
        case Stop::Time:
            result.outcome.kind = OutcomeKind::MatchingStopped;
            result.outcome.text = QStringLiteral("pattern stopped after %1 s").arg(seconds(limits.cpuTime));
            break;
        case Stop::Cap:
            result.outcome.kind = OutcomeKind::MatchesCapped;
            // With IEC units and 0 decimals, the default cap of 256 * 1024 * 1024 bytes reads "256
            // MiB".
            result.outcome.text = QStringLiteral("matches stopped at %1")
                                      .arg(QLocale::c().formattedDataSize(
                                          qint64(limits.matchesBytes), 0, QLocale::DataSizeIecFormat));
            break;
        }
        return result;
    });
}

RowResult failedResult(OutcomeKind kind, QString text)
{
    RowResult result;
    result.phase = RowPhase::Done;
    result.outcome.kind = kind;
    result.outcome.text = std::move(text);
    return result;
}

} // namespace

RowResult collectGuarded(const std::function<RowResult()>& collect)
{
    try {
        return collect();
    } catch (const PatternError&) {
        // A bad pattern: the row shows 0 and no matches, as every page would.
        RowResult result;
        // Only the phase is set; the outcome keeps its default, and the count and values stay
        // empty.
        result.phase = RowPhase::Done;
        return result;
    } catch (const std::bad_alloc&) {
        // Never silent: the row is told that its matches are lost.
        return failedResult(OutcomeKind::MatchesLost, lostMatchesOutcome());
    } catch (const std::exception& e) {
        // Only this branch and the next log anything. A bad pattern and memory running out are
        // reported through the row alone.
        qWarning("match collector: %s", e.what());
        return failedResult(
            OutcomeKind::CollectorFailed, QStringLiteral("collector failed: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        qWarning("match collector: an exception of unknown type");
        return failedResult(OutcomeKind::CollectorFailed, QStringLiteral("collector failed: unknown error"));
    }
}

RowResult collectMatches(std::string_view pageUtf8, const QString& pattern, const QString& replacement,
    bool removeDuplicated, const CollectorLimits& limits)
{
    // Each entry point differs only in the page type it hands to NormalisedPage through the
    // collectPage template.
    return collectPage(pageUtf8, pattern, replacement, removeDuplicated, limits);
}

RowResult collectMatchesUnchecked(std::string_view pageBytes, const QString& pattern, const QString& replacement,
    bool removeDuplicated, const CollectorLimits& limits)
{
    return collectPage(NormalisedPage::Unchecked { pageBytes }, pattern, replacement, removeDuplicated, limits);
}

RowResult collectMatchesInPlace(const WritablePage& page, const QString& pattern, const QString& replacement,
    bool removeDuplicated, const CollectorLimits& limits)
{
    return collectPage(page, pattern, replacement, removeDuplicated, limits);
}

void ApplyRegexToHtml(const QString& htmlSource, const QString& pattern, const QString& replacement,
    int& matchesCount, QString& matchesStrings, bool removeDuplicated, QString* stopOutcome,
    const CollectorLimits& limits)
{
    // The QString is matched through a view of it, then the result is flattened into the grid's
    // two cells.
    RowResult result = collectPage(QStringView(htmlSource), pattern, replacement, removeDuplicated, limits);
    matchesCount = result.count;
    matchesStrings = result.values.joined();
    if (stopOutcome)
        *stopOutcome = std::move(result.outcome.text);
}

QString lostMatchesOutcome()
{
    return QStringLiteral("out of memory while collecting matches");
}

QString patternCompileError(const QString& pattern)
{
    if (pattern.isEmpty())
        return QStringLiteral("the pattern is empty");
    // The compiled pattern is dropped at once; it is built only to see whether compiling throws.
    try {
        const QByteArray patternUtf8 = pattern.toUtf8();
        // The case option changes no compile error: one compilation answers for both the collector makes.
        Pcre2Pattern finder(view(patternUtf8), Pcre2Pattern::Case::Insensitive);
    } catch (const PatternError& e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}
