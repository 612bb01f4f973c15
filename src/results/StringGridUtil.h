#pragma once

#include "results/RowStore.h"
#include "text/RowResult.h"

#include <QAbstractTableModel>
#include <QString>
#include <QStringList>

#include <vector>

// Column 3 of a row whose job has begun.
QString runningRowText();

// The count's tooltip of a failed row: its outcome, then "2 attempts, status 503" (or "no request
// made", "no status") on a line of its own.
QString failureTooltip(const RowOutcome& outcome);

// The results grid's row store: the only place rows live (a RowStore: texts as compact UTF-8,
// patterns and replacements kept once, no result for a row no run reached); data() makes the
// QString of the cells shown only. Columns 3 and 4 and the count's tooltip are derived from the row's result:
// column 3 is empty before a run reaches the row, runningRowText() while it runs and the count once done; column 4
// the match list text (joinedMatches); the tooltip the outcome's text when it failed. Thread affinity: the UI
// thread (the thread of the run controller). Never touch it from a worker thread: a run reads its inputs from a
// view taken at Start and writes back through the controller.
class ResultsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    // data() of any cell of a row: whether its result failed (bool).
    static constexpr int FailedRole = Qt::UserRole + 1;

    explicit ResultsModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Direct cell access for code (not subject to the user-editable rule); the text shown, for
    // every column (empty out of range).
    QString cell(int row, int column) const;
    // Columns 0 to 2 take the text. Column 3 takes what it shows: empty (not run: the count and the
    // outcome go), runningRowText() or a count in decimal (done); anything else throws
    // std::invalid_argument. Column 4 takes a match list text: the values are its pieces at "||".
    void setCell(int row, int column, const QString& text);
    // The same without a change notification, for writing many cells at once; then one
    // notifyCellsChanged over the range.
    void setCellQuietly(int row, int column, const QString& text);
    void notifyCellsChanged(int firstRow, int lastRow, int firstColumn, int lastColumn);

    // Every row, inputs and results.
    const RowStore& store() const { return m_rows; }
    // The row's result (a row no run reached: phase NotRun, no values, kind Fetched).
    const RowResult& result(int row) const;
    // Writes the row's result whole (its row field is set to row); columns 3 and 4 change.
    void setResult(int row, RowResult result);
    void setResultQuietly(int row, RowResult result);
    // A run's job began on the row.
    void setRunningQuietly(int row);

    // The row's number in the URL list it was loaded from (1-based): row + 1 unless the rows were
    // given other numbers, as a shard of a list is.
    int rowNumber(int row) const;
    // One number per row, in row order; any later change of the row count or of all rows drops them.
    void setRowNumbers(std::vector<int> numbers);

    // Grows with empty rows or drops rows from the end.
    void setRowCount(int count);
    // Replaces every row at once (one model reset).
    void setRows(RowStore rows);
    // Hands every row over (results included) and leaves the model without rows (one model reset).
    // With setRows, rows filled in a model of a loading thread move into the grid's model without a
    // copy.
    RowStore takeRows();
    // The rows' results go back to "not run" (a run of these rows starts), one change notification.
    void clearResults(const std::vector<int>& rows);
    // Empties one column in every row with one change notification.
    void clearColumn(int column);
    // Writes the same text into one column of every row (as setCell) with one change notification.
    void fillColumn(int column, const QString& text);

private:
    void checkRow(int row) const;

    RowStore m_rows;
    // Empty: row r is number r + 1.
    std::vector<int> m_rowNumbers;
};

// Index 0 clears the whole grid and drops the rows; any other index empties that column only.
void ClearGridColumn(ResultsModel& grid, int column);

// Sets the row count to lines.size() and fills each row from firstColumn on, splitting each line at
// separator (when not empty and present) and writing at most fieldCount fields; fields past
// column 2 are dropped (the rest of a row is its result, which a list does not give).
void FillGridFromList(
    ResultsModel& grid, const QStringList& lines, int firstColumn, const QString& separator, int fieldCount);
