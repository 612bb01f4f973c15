#include "results/RowFilter.h"

#include <algorithm>
#include <optional>

bool ranAndFailed(const RowResult& result)
{
    return result.phase == RowPhase::Done && result.failed();
}

namespace
{

char16_t asciiLower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c;
}

// Whether hay holds needle (ASCII, lower case) in any case; nullopt when hay has a character past
// ASCII before the answer is known (case folding there is Qt's to decide).
std::optional<bool> containsAscii(QStringView hay, QStringView needle)
{
    const qsizetype n = needle.size();
    const qsizetype last = hay.size() - n;
    const char16_t first = needle[0].unicode();
    const char16_t* h = reinterpret_cast<const char16_t*>(hay.utf16());
    const char16_t* p = reinterpret_cast<const char16_t*>(needle.utf16());
    for (qsizetype i = 0; i <= last; ++i) {
        const char16_t c = h[i];
        if (c >= 0x80)
            return std::nullopt;
        if (asciiLower(c) != first)
            continue;
        qsizetype k = 1;
        while (k < n && h[i + k] < 0x80 && asciiLower(h[i + k]) == p[k])
            ++k;
        if (k == n)
            return true;
        if (h[i + k] >= 0x80)
            return std::nullopt;
    }
    for (qsizetype i = std::max<qsizetype>(last + 1, 0); i < hay.size(); ++i)
        if (h[i] >= 0x80)
            return std::nullopt;
    return false;
}

} // namespace

RowFilter::RowFilter(RowFilterMode mode, const QString& urlPart) :
    m_mode(mode), m_urlPart(urlPart), m_matcher(urlPart, Qt::CaseInsensitive)
{
    bool ascii = true;
    for (const QChar c : urlPart)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        m_asciiLower = urlPart.toLower();
}

bool RowFilter::narrows(const RowFilter& wider) const
{
    return m_mode == wider.m_mode && urlPart().contains(wider.urlPart(), Qt::CaseInsensitive);
}

bool RowFilter::accepts(const ResultsModel::Row& row) const
{
    switch (m_mode) {
    case RowFilterMode::All:
        break;
    case RowFilterMode::Failed:
        if (!ranAndFailed(row.result))
            return false;
        break;
    case RowFilterMode::WithMatches:
        if (row.result.phase != RowPhase::Done || row.result.count == 0)
            return false;
        break;
    case RowFilterMode::WithoutMatches:
        // Complements "with matches": rows not run yet have none either.
        if (row.result.phase == RowPhase::Done && row.result.count > 0)
            return false;
        break;
    }
    if (m_urlPart.isEmpty())
        return true;
    const QString& url = row.cells[ColumnUrl];
    if (!m_asciiLower.isEmpty())
        if (const std::optional<bool> found = containsAscii(url, m_asciiLower))
            return *found;
    return m_matcher.indexIn(url) >= 0;
}

std::vector<int> RowFilter::acceptedRows(const ResultsModel& rows) const
{
    std::vector<int> accepted;
    const int n = rows.rowCount();
    for (int r = 0; r < n; ++r)
        if (accepts(rows.row(r)))
            accepted.push_back(r);
    return accepted;
}

std::vector<int> RowFilter::acceptedAmong(const ResultsModel& rows, const std::vector<int>& among) const
{
    std::vector<int> accepted;
    for (const int r : among)
        if (accepts(rows.row(r)))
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

bool hasFailedRows(const ResultsModel& rows)
{
    const int n = rows.rowCount();
    for (int r = 0; r < n; ++r)
        if (ranAndFailed(rows.result(r)))
            return true;
    return false;
}
