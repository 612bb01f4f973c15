#include "results/StringGridUtil.h"

#include "text/FileUtil.h"

#include <algorithm>
#include <stdexcept>

namespace
{

const RowResult& notRun()
{
    static const RowResult none;
    return none;
}

// Writes what column 3 or 4 shows into a row's result, as setCell describes.
void setResultCell(RowResult& result, int column, const QString& text)
{
    if (column == ColumnMatches) {
        result.values = text.isEmpty() ? MatchValues() : MatchValues(splitFields(text, FieldSeparator));
        return;
    }
    if (text.isEmpty()) {
        result.phase = RowPhase::NotRun;
        result.count = 0;
        result.outcome = {};
        return;
    }
    if (text == runningRowText()) {
        result.phase = RowPhase::Running;
        return;
    }
    bool ok = false;
    const int count = text.toInt(&ok, 10);
    if (!ok || count < 0 || QString::number(count) != text)
        throw std::invalid_argument("column 3 holds a count");
    result.phase = RowPhase::Done;
    result.count = count;
}

QString resultCell(const RowResult& result, int column)
{
    if (column == ColumnMatches)
        return result.values.joined();
    switch (result.phase) {
    case RowPhase::NotRun:
        return QString();
    case RowPhase::Running:
        return runningRowText();
    case RowPhase::Done:
        break;
    }
    return QString::number(result.count);
}

} // namespace

QString failureTooltip(const RowOutcome& outcome)
{
    QString facts = outcome.attempts == 0
        ? QStringLiteral("no request made")
        : QStringLiteral("%1 attempt%2").arg(outcome.attempts).arg(outcome.attempts == 1 ? "" : "s");
    facts += outcome.httpStatus > 0 ? QStringLiteral(", status %1").arg(outcome.httpStatus)
                                    : QStringLiteral(", no status");
    return outcome.text + u'\n' + facts;
}

QString runningRowText()
{
    return QStringLiteral("Fetching page...");
}

ResultsModel::ResultsModel(QObject* parent) : QAbstractTableModel(parent) { }

int ResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : GridColumnCount;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row& row = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (index.column() < InputColumnCount)
            return row.cells[size_t(index.column())];
        return resultCell(row.result, index.column());
    case Qt::TextAlignmentRole:
        if (index.column() == ColumnMatchesNumber)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::ToolTipRole:
        if (index.column() == ColumnMatchesNumber && row.result.failed())
            return failureTooltip(row.result.outcome);
        return {};
    case FailedRole:
        return row.result.failed();
    default:
        return {};
    }
}

bool ResultsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable))
        return false;
    setCell(index.row(), index.column(), value.toString());
    return true;
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return rowNumber(section);
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case ColumnUrl:
        return QStringLiteral("Urls");
    case ColumnRegexPattern:
        return QStringLiteral("Regex Pattern");
    case ColumnRegexReplace:
        return QStringLiteral("Regex Replace");
    case ColumnMatchesNumber:
        return QStringLiteral("Matches #");
    default:
        return QString();
    }
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    if (index.column() <= ColumnRegexReplace)
        f |= Qt::ItemIsEditable;
    return f;
}

QString ResultsModel::cell(int row, int column) const
{
    if (row < 0 || row >= int(m_rows.size()) || column < 0 || column >= GridColumnCount)
        return QString();
    const Row& r = m_rows[size_t(row)];
    if (column < InputColumnCount)
        return r.cells[size_t(column)];
    return resultCell(r.result, column);
}

void ResultsModel::setCell(int row, int column, const QString& text)
{
    setCellQuietly(row, column, text);
    const QModelIndex i = index(row, column);
    Q_EMIT dataChanged(i, i, { Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole, FailedRole });
}

void ResultsModel::setCellQuietly(int row, int column, const QString& text)
{
    if (column < 0 || column >= GridColumnCount)
        throw std::out_of_range("grid cell out of range");
    Row& r = rowAt(row);
    if (column < InputColumnCount)
        r.cells[size_t(column)] = text;
    else
        setResultCell(r.result, column, text);
}

void ResultsModel::notifyCellsChanged(int firstRow, int lastRow, int firstColumn, int lastColumn)
{
    Q_EMIT dataChanged(index(firstRow, firstColumn), index(lastRow, lastColumn),
        { Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole, FailedRole });
}

const RowResult& ResultsModel::result(int row) const
{
    if (row < 0 || row >= int(m_rows.size()))
        return notRun();
    return m_rows[size_t(row)].result;
}

void ResultsModel::setResult(int row, RowResult result)
{
    setResultQuietly(row, std::move(result));
    notifyCellsChanged(row, row, ColumnMatchesNumber, ColumnMatches);
}

void ResultsModel::setResultQuietly(int row, RowResult result)
{
    RowResult& kept = rowAt(row).result;
    kept = std::move(result);
    kept.row = row;
}

void ResultsModel::setRunningQuietly(int row)
{
    rowAt(row).result.phase = RowPhase::Running;
}

ResultsModel::Row& ResultsModel::rowAt(int row)
{
    if (row < 0 || row >= int(m_rows.size()))
        throw std::out_of_range("grid row out of range");
    return m_rows[size_t(row)];
}

int ResultsModel::rowNumber(int row) const
{
    if (row >= 0 && size_t(row) < m_rowNumbers.size())
        return m_rowNumbers[size_t(row)];
    return row + 1;
}

void ResultsModel::setRowNumbers(std::vector<int> numbers)
{
    if (numbers.size() != m_rows.size())
        throw std::invalid_argument("one row number per row");
    m_rowNumbers = std::move(numbers);
    if (!m_rows.empty())
        Q_EMIT headerDataChanged(Qt::Vertical, 0, int(m_rows.size()) - 1);
}

void ResultsModel::setRowCount(int count)
{
    count = std::max(count, 0);
    const int old = int(m_rows.size());
    if (count != old)
        m_rowNumbers.clear();
    if (count > old) {
        beginInsertRows({}, old, count - 1);
        m_rows.resize(size_t(count));
        endInsertRows();
    } else if (count < old) {
        beginRemoveRows({}, count, old - 1);
        m_rows.resize(size_t(count));
        m_rows.shrink_to_fit();
        endRemoveRows();
    }
}

void ResultsModel::setRows(std::vector<Row> rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_rowNumbers.clear();
    endResetModel();
}

std::vector<ResultsModel::Row> ResultsModel::takeRows()
{
    beginResetModel();
    std::vector<Row> rows = std::move(m_rows);
    m_rows.clear();
    m_rowNumbers.clear();
    endResetModel();
    return rows;
}

void ResultsModel::clearResults(const std::vector<int>& rows)
{
    int first = rowCount();
    int last = -1;
    for (const int r : rows) {
        setResultQuietly(r, RowResult());
        first = std::min(first, r);
        last = std::max(last, r);
    }
    if (last >= 0)
        notifyCellsChanged(first, last, ColumnMatchesNumber, ColumnMatches);
}

void ResultsModel::clearColumn(int column)
{
    fillColumn(column, QString());
}

void ResultsModel::fillColumn(int column, const QString& text)
{
    if (column < 0 || column >= GridColumnCount || m_rows.empty())
        return;
    if (column < InputColumnCount) {
        for (Row& r : m_rows)
            r.cells[size_t(column)] = text;
    } else {
        // Checked once, then the same value everywhere.
        RowResult shown;
        setResultCell(shown, column, text);
        for (Row& r : m_rows) {
            if (column == ColumnMatches) {
                r.result.values = shown.values;
            } else {
                r.result.phase = shown.phase;
                r.result.count = shown.count;
                if (shown.phase == RowPhase::NotRun)
                    r.result.outcome = {};
            }
        }
    }
    Q_EMIT dataChanged(index(0, column), index(int(m_rows.size()) - 1, column));
}

void ClearGridColumn(ResultsModel& grid, int column)
{
    if (column != 0) {
        grid.clearColumn(column);
        return;
    }
    // Cells first, then the rows, so nothing of this load can reappear in rows of a later one.
    for (int c = 0; c < GridColumnCount; ++c)
        grid.clearColumn(c);
    grid.setRowCount(0);
}

void FillGridFromList(
    ResultsModel& grid, const QStringList& lines, int firstColumn, const QString& separator, int fieldCount)
{
    // Start from the grid's current rows (cells no field reaches are not written), then swap in at once.
    std::vector<ResultsModel::Row> rows(size_t(lines.size()));
    for (qsizetype r = 0; r < lines.size() && r < grid.rowCount(); ++r) {
        for (int c = 0; c < InputColumnCount; ++c)
            rows[size_t(r)].cells[size_t(c)] = grid.cell(int(r), c);
        rows[size_t(r)].result = grid.result(int(r));
    }

    for (qsizetype r = 0; r < lines.size(); ++r) {
        auto& cells = rows[size_t(r)].cells;
        const QString& line = lines[r];
        if (!separator.isEmpty() && line.contains(separator)) {
            const QStringList fields = splitFields(line, separator);
            for (qsizetype i = 0; i < fields.size() && i < fieldCount; ++i) {
                const qsizetype c = firstColumn + i;
                if (c >= 0 && c < InputColumnCount)
                    cells[size_t(c)] = fields[i];
            }
        } else if (firstColumn >= 0 && firstColumn < InputColumnCount) {
            cells[size_t(firstColumn)] = line;
        }
    }
    grid.setRows(std::move(rows));
}
