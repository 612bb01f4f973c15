/*
 * Serves a results grid to Qt views from a RowStore, where columns below InputColumnCount come
 * from the row's stored text and later columns from its RowResult. Reads for missing rows fall
 * back to an empty result. Edits go through setResultCell, which checks the text before anything
 * is stored. The set methods emit dataChanged themselves; the Quietly variants do not, so callers
 * can batch writes and then signal once with notifyCellsChanged. The free functions clear a column
 * or a whole load, or build a new RowStore from split lines and swap it in with one model reset.
 */
#include "results/StringGridUtil.h"

#include "text/FileUtil.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace
{

// One shared default result stands in for rows that are out of range or have no stored result, so
// result() can always return a reference.
const RowResult& notRun()
{
    static const RowResult none;
    return none;
}

// Writes what column 3 or 4 shows into a row's result, as setCell describes.
void setResultCell(RowResult& result, int column, const QString& text)
{
    if (column == ColumnMatches) {
        // Empty text means no values and is not split.
        result.values = text.isEmpty() ? MatchValues() : MatchValues(splitFields(text, FieldSeparator));
        return;
    }
    // Emptying the count column returns the row to not run and drops its count and outcome, so its
    // failure tooltip goes too.
    if (text.isEmpty()) {
        result.phase = RowPhase::NotRun;
        result.count = 0;
        result.outcome = {};
        return;
    }
    // The running text round-trips: resultCell shows it for a running row, and writing it back
    // sets Running and leaves count and outcome as they were.
    if (text == runningRowText()) {
        result.phase = RowPhase::Running;
        return;
    }
    bool ok = false;
    const int count = text.toInt(&ok, 10);
    // Only a plain non-negative decimal passes. "7" is accepted, but "07", "+7" and " 7" fail
    // because QString::number(7) gives "7", and "-1" fails on the sign. The throw comes before the
    // result is changed.
    if (!ok || count < 0 || QString::number(count) != text)
        throw std::invalid_argument("column 3 holds a count");
    result.phase = RowPhase::Done;
    result.count = count;
}

QString resultCell(const RowResult& result, int column)
{
    if (column == ColumnMatches)
        return result.values.joined();
    // A done row shows its count even when it is 0; only a not-run row shows blank.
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
    // Attempts 2 and status 404 give "2 attempts, status 404" under the text; attempts 0 and
    // status 0 give "no request made, no status".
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
    // A flat table: any valid parent has no children.
    return parent.isValid() ? 0 : m_rows.size();
}

int ResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : GridColumnCount;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const int row = index.row();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Input columns come from the stored text, the rest from the row's result.
        if (index.column() < InputColumnCount)
            return m_rows.text(row, index.column());
        return resultCell(result(row), index.column());
    case Qt::TextAlignmentRole:
        if (index.column() == ColumnMatchesNumber)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    case Qt::ToolTipRole:
        // The tooltip appears only on the matches-number column, and only for a failed row.
        if (index.column() == ColumnMatchesNumber && result(row).failed())
            return failureTooltip(result(row).outcome);
        return {};
    case FailedRole:
        return result(row).failed();
    default:
        return {};
    }
}

bool ResultsModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Views can edit only cells that flags() marks editable, which are the columns up to
    // ColumnRegexReplace. setCell called directly still writes the result columns.
    if (role != Qt::EditRole || !index.isValid() || !(flags(index) & Qt::ItemIsEditable))
        return false;
    setCell(index.row(), index.column(), value.toString());
    return true;
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The vertical header shows rowNumber(), so rows can carry line numbers other than their
    // positions.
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
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= GridColumnCount)
        return QString();
    if (column < InputColumnCount)
        return m_rows.text(row, column);
    return resultCell(result(row), column);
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
    checkRow(row);
    if (column < InputColumnCount) {
        m_rows.setText(row, column, text);
        return;
    }
    // Checked before the row gets a result to write into.
    RowResult shown = result(row);
    setResultCell(shown, column, text);
    m_rows.setResult(row, std::move(shown));
}

void ResultsModel::notifyCellsChanged(int firstRow, int lastRow, int firstColumn, int lastColumn)
{
    Q_EMIT dataChanged(index(firstRow, firstColumn), index(lastRow, lastColumn),
        { Qt::DisplayRole, Qt::EditRole, Qt::ToolTipRole, FailedRole });
}

const RowResult& ResultsModel::result(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return notRun();
    const RowResult* kept = m_rows.result(row);
    return kept ? *kept : notRun();
}

void ResultsModel::setResult(int row, RowResult result)
{
    setResultQuietly(row, std::move(result));
    notifyCellsChanged(row, row, ColumnMatchesNumber, ColumnMatches);
}

void ResultsModel::setResultQuietly(int row, RowResult result)
{
    checkRow(row);
    // Stamps the result with the row it is stored at, whatever row it came with.
    result.row = row;
    m_rows.setResult(row, std::move(result));
}

void ResultsModel::setRunningQuietly(int row)
{
    checkRow(row);
    m_rows.resultForWrite(row).phase = RowPhase::Running;
}

void ResultsModel::checkRow(int row) const
{
    if (row < 0 || row >= m_rows.size())
        throw std::out_of_range("grid row out of range");
}

int ResultsModel::rowNumber(int row) const
{
    // With no numbers set, row 0 is shown as 1.
    if (row >= 0 && size_t(row) < m_rowNumbers.size())
        return m_rowNumbers[size_t(row)];
    return row + 1;
}

void ResultsModel::setRowNumbers(std::vector<int> numbers)
{
    // The numbers must match the current row count. They are set after setRowCount or setRows,
    // because both clear them.
    if (numbers.size() != size_t(m_rows.size()))
        throw std::invalid_argument("one row number per row");
    m_rowNumbers = std::move(numbers);
    if (m_rows.size() > 0)
        Q_EMIT headerDataChanged(Qt::Vertical, 0, m_rows.size() - 1);
}

void ResultsModel::setRowCount(int count)
{
    count = std::max(count, 0);
    const int old = m_rows.size();
    // Changing the row count drops any set numbers, since they would no longer line up with the
    // rows.
    if (count != old)
        m_rowNumbers.clear();
    if (count > old) {
        beginInsertRows({}, old, count - 1);
        m_rows.resize(count);
        endInsertRows();
    } else if (count < old) {
        beginRemoveRows({}, count, old - 1);
        m_rows.resize(count);
        endRemoveRows();
    }
}

void ResultsModel::setRows(RowStore rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_rowNumbers.clear();
    endResetModel();
}

RowStore ResultsModel::takeRows()
{
    beginResetModel();
    RowStore rows = std::exchange(m_rows, RowStore());
    m_rowNumbers.clear();
    endResetModel();
    return rows;
}

void ResultsModel::clearResults(const std::vector<int>& rows)
{
    // first starts past the last row and last at -1, so an empty list emits no signal. Otherwise
    // one signal spans the lowest to the highest cleared row.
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
    if (column < 0 || column >= GridColumnCount || m_rows.size() == 0)
        return;
    if (column < InputColumnCount) {
        m_rows.fillText(column, text);
    } else {
        // Checked once, then the same value everywhere.
        RowResult shown;
        setResultCell(shown, column, text);
        // The column counts as blank when emptied matches leave no values, or an emptied count
        // column leaves the row not run.
        const bool blank = column == ColumnMatches ? shown.values.isEmpty() : shown.phase == RowPhase::NotRun;
        for (int r = 0; r < m_rows.size(); ++r) {
            // A row without a result keeps none when the column is emptied.
            if (blank && !m_rows.result(r))
                continue;
            RowResult& kept = m_rows.resultForWrite(r);
            if (column == ColumnMatches) {
                kept.values = shown.values;
            } else {
                kept.phase = shown.phase;
                kept.count = shown.count;
                // As in setResultCell, a not-run row loses its outcome.
                if (shown.phase == RowPhase::NotRun)
                    kept.outcome = {};
            }
            m_rows.dropBlankResult(r);
        }
    }
    // One signal covers the whole column. No role list is given, so views refresh every role.
    Q_EMIT dataChanged(index(0, column), index(m_rows.size() - 1, column));
}

void ClearGridColumn(ResultsModel& grid, int column)
{
    // Clearing column 0 clears the whole load, not just that column.
    if (column != 0) {
        grid.clearColumn(column);
        return;
    }
    // Cells first, then the rows, so nothing of this load can reappear in rows of a later one.
    for (int c = 0; c < GridColumnCount; ++c)
        grid.clearColumn(c);
    // The rows are removed after their cells are cleared.
    grid.setRowCount(0);
}

void FillGridFromList(
    ResultsModel& grid, const QStringList& lines, int firstColumn, const QString& separator, int fieldCount)
{
    // Start from the grid's current rows (cells no field reaches are not written), then swap in at once.
    RowStore rows = grid.store();
    // The grid takes one row per line: extra rows are dropped and missing ones added.
    rows.resize(int(lines.size()));
    for (qsizetype r = 0; r < lines.size(); ++r) {
        const QString& line = lines[r];
        // A line without the separator, or any line when the separator is empty, goes whole into
        // firstColumn. With separator "\t" and fieldCount 2, "a\tb\tc" writes "a" and "b" into
        // firstColumn and the column after it, and drops "c". Fields that fall outside the input
        // columns are skipped.
        if (!separator.isEmpty() && line.contains(separator)) {
            const QStringList fields = splitFields(line, separator);
            for (qsizetype i = 0; i < fields.size() && i < fieldCount; ++i) {
                const qsizetype c = firstColumn + i;
                if (c >= 0 && c < InputColumnCount)
                    rows.setText(int(r), int(c), fields[i]);
            }
        } else if (firstColumn >= 0 && firstColumn < InputColumnCount) {
            rows.setText(int(r), firstColumn, line);
        }
    }
    // One model reset for the whole load instead of a signal per cell. It also clears any row
    // numbers that were set.
    grid.setRows(std::move(rows));
}
