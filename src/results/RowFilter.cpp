/*
 * Decides which rows a filter accepts, first by outcome mode and then by a case-insensitive URL
 * part, and lists accepted or failed rows. When the part is ASCII, the stored UTF-8 URL is scanned
 * byte by byte. The scan falls back to QStringMatcher on the decoded URL once a non-ASCII byte
 * could affect the answer.
 */
#include "results/RowFilter.h"

#include "text/LooseUtf8.h"

#include <algorithm>
#include <optional>

bool ranAndFailed(const RowResult& result)
{
    // Only a done row can count as failed, whatever its outcome holds.
    return result.phase == RowPhase::Done && result.failed();
}

namespace
{

unsigned char asciiLower(unsigned char c)
{
    // Only A..Z change; bytes of 0x80 and above pass through unchanged.
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c;
}

// Whether hay (UTF-8) holds needle (ASCII, lower case) in any case; nullopt when hay has a character
// past ASCII before the answer is known (case folding there is Qt's to decide).
std::optional<bool> containsAscii(QByteArrayView hay, QByteArrayView needle)
{
    const qsizetype n = needle.size();
    const qsizetype last = hay.size() - n;
    // needle must not be empty, since its first byte is read. When hay is shorter than needle,
    // last is negative and the loop is skipped.
    const unsigned char first = static_cast<unsigned char>(needle[0]);
    const auto* h = reinterpret_cast<const unsigned char*>(hay.data());
    const auto* p = reinterpret_cast<const unsigned char*>(needle.data());
    for (qsizetype i = 0; i <= last; ++i) {
        const unsigned char c = h[i];
        if (c >= 0x80)
            return std::nullopt;
        if (asciiLower(c) != first)
            continue;
        qsizetype k = 1;
        while (k < n && h[i + k] < 0x80 && asciiLower(h[i + k]) == p[k])
            ++k;
        if (k == n)
            return true;
        // A partial match that stops on a non-ASCII byte leaves the answer to Qt; for example, hay
        // "Exa" followed by a multibyte character, with needle "exam".
        if (h[i + k] >= 0x80)
            return std::nullopt;
    }
    // The tail past the last start position is checked too, so false comes only from an all-ASCII
    // hay.
    for (qsizetype i = std::max<qsizetype>(last + 1, 0); i < hay.size(); ++i)
        if (h[i] >= 0x80)
            return std::nullopt;
    return false;
}

} // namespace

RowFilter::RowFilter(RowFilterMode mode, const QString& urlPart) :
    m_mode(mode), m_urlPart(urlPart), m_matcher(urlPart, Qt::CaseInsensitive)
{
    // m_asciiLower is set only when every character is ASCII; it stays empty for any other part,
    // and for an empty one, which sends accepts to the matcher.
    bool ascii = true;
    for (const QChar c : urlPart)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        m_asciiLower = urlPart.toLower().toLatin1();
}

bool RowFilter::narrows(const RowFilter& wider) const
{
    // Same mode, and a part holding the wider part: every URL holding the new part holds the old
    // one, so accepted rows can only shrink.
    return m_mode == wider.m_mode && urlPart().contains(wider.urlPart(), Qt::CaseInsensitive);
}

bool RowFilter::accepts(const ResultsModel& rows, int row) const
{
    // Unchecked: the loops below stay within the rows, and this runs once per row of a million.
    const RowStore& store = rows.store();
    // A row with no kept result is judged as a default RowResult.
    const RowResult* kept = store.resultAt(row);
    static const RowResult notRun;
    const RowResult& result = kept ? *kept : notRun;
    switch (m_mode) {
    case RowFilterMode::All:
        break;
    case RowFilterMode::Failed:
        if (result.phase != RowPhase::Done || !result.failed())
            return false;
        break;
    case RowFilterMode::WithMatches:
        if (result.phase != RowPhase::Done || result.count == 0)
            return false;
        break;
    case RowFilterMode::WithoutMatches:
        // Complements "with matches": rows not run yet have none either.
        if (result.phase == RowPhase::Done && result.count > 0)
            return false;
        break;
    }
    if (m_urlPart.isEmpty())
        return true;
    const QByteArrayView url = store.urlAt(row);
    // The ASCII byte scan answers when it can; nullopt falls through to the matcher over the
    // decoded URL.
    if (!m_asciiLower.isEmpty())
        if (const std::optional<bool> found = containsAscii(url, m_asciiLower))
            return *found;
    return m_matcher.indexIn(fromLooseUtf8(url)) >= 0;
}

std::vector<int> RowFilter::acceptedRows(const ResultsModel& rows) const
{
    std::vector<int> accepted;
    const int n = rows.rowCount();
    for (int r = 0; r < n; ++r)
        if (accepts(rows, r))
            accepted.push_back(r);
    return accepted;
}

std::vector<int> RowFilter::acceptedAmong(const ResultsModel& rows, const std::vector<int>& among) const
{
    std::vector<int> accepted;
    // The order of among is kept, so ascending input gives ascending output, as m_shown needs.
    for (const int r : among)
        if (accepts(rows, r))
            accepted.push_back(r);
    return accepted;
}

std::vector<int> failedRows(const ResultsModel& rows)
{
    std::vector<int> failed;
    const int n = rows.rowCount();
    for (int r = 0; r < n; ++r)
        if (ranAndFailed(rows.result(r)))
            failed.push_back(r);
    return failed;
}

// Stops at the first failed row instead of collecting them all.
bool hasFailedRows(const ResultsModel& rows)
{
    const int n = rows.rowCount();
    for (int r = 0; r < n; ++r)
        if (ranAndFailed(rows.result(r)))
            return true;
    return false;
}
