#include "results/RowFilter.h"

bool ranAndFailed(const RowResult& result)
{
    return result.phase == RowPhase::Done && result.failed();
}

bool RowFilter::accepts(const ResultsModel::Row& row) const
{
    switch (mode) {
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
    return urlPart.isEmpty() || row.cells[ColumnUrl].contains(urlPart, Qt::CaseInsensitive);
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
