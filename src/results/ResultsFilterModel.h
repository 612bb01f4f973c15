#pragma once

#include "results/RowFilter.h"

#include <QAbstractProxyModel>

#include <vector>

// The grid's view of the row store under a RowFilter. While no filter is on it is the store itself,
// row for row; with one it keeps the source rows it shows in a sorted vector, rebuilt with a plain
// loop when the filter changes (a million rows in a few tens of milliseconds) and patched when rows
// change, so rows a run finishes move in or out without disturbing the others.
// Thread affinity: the thread of the row store (the UI thread).
class ResultsFilterModel : public QAbstractProxyModel
{
    Q_OBJECT
public:
    explicit ResultsFilterModel(ResultsModel& rows, QObject* parent = nullptr);

    const RowFilter& filter() const { return m_filter; }
    // One model reset.
    void setFilter(RowFilter filter);

    // The source row of a shown row, or -1.
    int sourceRow(int shownRow) const;
    // The shown row of a source row, or -1 when the filter hides it.
    int shownRow(int sourceRow) const;

    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;

private:
    void rebuild();
    void sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);
    // Brings the shown rows of source rows first..last up to date with the fewest insertions and removals.
    void patch(int first, int last);

    ResultsModel& m_source;
    RowFilter m_filter;
    bool m_filtering = false;
    // While filtering: the source rows shown, ascending.
    std::vector<int> m_shown;
};
