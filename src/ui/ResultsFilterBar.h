#pragma once

#include "results/RowFilter.h"

#include <QWidget>

class QComboBox;
class QLineEdit;

// The bar above the grid: "Show" with "All rows", "Failed rows", "Rows with matches" and "Rows
// without matches", and "Filter URLs", a part of the URL to look for. It says what the user chose;
// the grid's filter model does the filtering.
// Thread affinity: the UI thread.
class ResultsFilterBar : public QWidget
{
    Q_OBJECT
public:
    explicit ResultsFilterBar(QWidget* parent = nullptr);

    RowFilter filter() const;
    QComboBox* modeBox() const { return m_mode; }
    QLineEdit* urlBox() const { return m_url; }
    // Ctrl+L: the URL box takes the focus with its text selected.
    void focusUrlFilter();

Q_SIGNALS:
    void filterChanged();

private:
    QComboBox* m_mode;
    QLineEdit* m_url;
};
