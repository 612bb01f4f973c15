#pragma once

#include "text/MatchValues.h"

#include <QGroupBox>

class QGridLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class ResultsModel;

// The "Row details" group: the current row's matches one per line in a read-only text area named
// "Matches" (selectable, copyable), its count, outcome and fetch facts in labelled read-only fields,
// and "Copy matches". It follows the row it was given and is refreshed while a run writes that row.
// The texts come from RowDetails; this only shows them.
// Thread affinity: the UI thread.
class RowDetailsPane : public QGroupBox
{
    Q_OBJECT
public:
    explicit RowDetailsPane(ResultsModel& rows, QWidget* parent = nullptr);

    // A row of the store, or -1 for none.
    void showRow(int row);
    int row() const { return m_row; }
    // Copies the shown row's matches, one per line, to the clipboard.
    void copyMatches() const;

private:
    void refresh();
    QLineEdit* addField(const char* name, const QString& caption, int row, int column, int span = 1);

    ResultsModel& m_rows;
    int m_row = -1;
    // What the matches area holds (implicitly shared with the row's result).
    int m_shownRow = -1;
    MatchValues m_shownValues;
    QPlainTextEdit* m_matches;
    QPushButton* m_copy;
    QLineEdit* m_count;
    QLineEdit* m_outcome;
    QLineEdit* m_attempts;
    QLineEdit* m_status;
    QLineEdit* m_finalUrl;
    QLineEdit* m_charset;
    QLineEdit* m_bytes;
    QLineEdit* m_time;
    QGridLayout* m_facts;
};
