#pragma once

#include "results/StringGridUtil.h"

#include <QByteArray>
#include <QString>
#include <QStringMatcher>

#include <vector>

// Which rows the grid shows. The rules are plain functions of a row, so the grid's proxy, the
// counters of a filtered view and the choice of rows to run again agree.
enum class RowFilterMode { All, Failed, WithMatches, WithoutMatches };

class RowFilter
{
public:
    RowFilter() = default;
    // urlPart: a part of the URL, matched case-insensitively; empty matches every URL.
    RowFilter(RowFilterMode mode, const QString& urlPart);

    RowFilterMode mode() const { return m_mode; }
    const QString& urlPart() const { return m_urlPart; }
    bool isOn() const { return m_mode != RowFilterMode::All || !urlPart().isEmpty(); }
    // row must exist.
    bool accepts(const ResultsModel& rows, int row) const;
    // Every accepted row in order; a plain loop over the store.
    std::vector<int> acceptedRows(const ResultsModel& rows) const;
    // Of these rows (ascending), those accepted.
    std::vector<int> acceptedAmong(const ResultsModel& rows, const std::vector<int>& among) const;
    // Every row this filter accepts is one that `wider` accepts (the same mode, and a URL part that
    // holds wider's): a filter narrowed by typing looks only at the rows shown already.
    bool narrows(const RowFilter& wider) const;

private:
    RowFilterMode m_mode = RowFilterMode::All;
    QString m_urlPart;
    // The part in lower case when it is ASCII (URLs nearly always are): searched with a plain loop,
    // a few times faster than Qt's case-insensitive search. Empty otherwise.
    QByteArray m_asciiLower;
    // Its search table is made once, not once per row.
    QStringMatcher m_matcher { QString(), Qt::CaseInsensitive };
};

// A row some run ended with a failure (any outcome but a fetched page; stopped rows included).
bool ranAndFailed(const RowResult& result);
// The rows "Run failed rows again" runs, in order.
std::vector<int> failedRows(const ResultsModel& rows);
bool hasFailedRows(const ResultsModel& rows);
