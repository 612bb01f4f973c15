/*
 * Shows the row store through a RowFilter as a flat table. With no filter on, proxy rows are
 * source rows one for one; with one on, m_shown lists the accepted source rows in ascending order
 * and every mapping goes through it. Source inserts and removals pass through unchanged while not
 * filtering, and become a reset plus rebuild() while filtering. Data changes while filtering go
 * through patch(), which re-tests the changed rows and emits row insertions and removals before
 * the dataChanged for the rows still shown. setFilter is always one reset, narrowing from the
 * shown rows when it can.
 */
#include "results/ResultsFilterModel.h"

#include <algorithm>

namespace
{
// Past this many separate changes in one notification a reset is cheaper than the patches.
constexpr int MaxPatches = 64;
} // namespace

ResultsFilterModel::ResultsFilterModel(ResultsModel& rows, QObject* parent) :
    QAbstractProxyModel(parent), m_source(rows)
{
    // This gives QAbstractProxyModel the source for its default data and header forwarding, which
    // calls mapToSource; m_source is the same object, held for direct row access.
    QAbstractProxyModel::setSourceModel(&rows);
    // Without a filter every structural change passes through as it is; with one a reset is simplest
    // (the rows of the store change only on a load, a clear or a resize).
    connect(&rows, &QAbstractItemModel::modelAboutToBeReset, this, [this] { beginResetModel(); });
    // A reset can change every row, so m_shown is rebuilt before the reset ends and views ask
    // again.
    connect(&rows, &QAbstractItemModel::modelReset, this, [this] {
        rebuild();
        endResetModel();
    });
    connect(
        &rows, &QAbstractItemModel::rowsAboutToBeInserted, this, [this](const QModelIndex&, int first, int last) {
            // While filtering, inserted rows shift every stored source number after them, so the
            // proxy resets and rebuilds in rowsInserted; without a filter the insert is mirrored
            // at the same positions.
            if (m_filtering)
                beginResetModel();
            else
                beginInsertRows({}, first, last);
        });
    connect(&rows, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_filtering) {
            rebuild();
            endResetModel();
        } else {
            endInsertRows();
        }
    });
    connect(
        &rows, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int first, int last) {
            // Removals follow the same rule as insertions: a mirrored removal without a filter, a
            // reset and rebuild with one.
            if (m_filtering)
                beginResetModel();
            else
                beginRemoveRows({}, first, last);
        });
    connect(&rows, &QAbstractItemModel::rowsRemoved, this, [this] {
        if (m_filtering) {
            rebuild();
            endResetModel();
        } else {
            endRemoveRows();
        }
    });
    connect(&rows, &QAbstractItemModel::dataChanged, this, &ResultsFilterModel::sourceDataChanged);
    // The change is re-emitted over every shown row, whatever range the source named; nothing is
    // emitted when no row is shown.
    connect(&rows, &QAbstractItemModel::headerDataChanged, this, [this](Qt::Orientation orientation, int, int) {
        if (rowCount() > 0)
            Q_EMIT headerDataChanged(orientation, 0, rowCount() - 1);
    });
}

void ResultsFilterModel::setFilter(RowFilter filter)
{
    // The reset begins before m_filter or m_shown changes, so views stop reading the old mapping
    // first.
    beginResetModel();
    // Typing on into the URL box only takes rows away: look at the rows shown, not at every row.
    const bool narrowing = m_filtering && filter.narrows(m_filter);
    m_filter = std::move(filter);
    if (narrowing)
        m_shown = m_filter.acceptedAmong(m_source, m_shown);
    else
        rebuild();
    endResetModel();
}

// m_filtering follows isOn(); with the filter off the vector is emptied and its memory released,
// so a million-row list is not kept.
void ResultsFilterModel::rebuild()
{
    m_filtering = m_filter.isOn();
    m_shown = m_filtering ? m_filter.acceptedRows(m_source) : std::vector<int>();
    if (!m_filtering)
        m_shown.shrink_to_fit();
}

int ResultsFilterModel::sourceRow(int shownRow) const
{
    // rowCount() is the size of m_shown while filtering, so this bound keeps the vector index in
    // range.
    if (shownRow < 0 || shownRow >= rowCount())
        return -1;
    return m_filtering ? m_shown[size_t(shownRow)] : shownRow;
}

int ResultsFilterModel::shownRow(int sourceRow) const
{
    if (sourceRow < 0 || sourceRow >= m_source.rowCount())
        return -1;
    if (!m_filtering)
        return sourceRow;
    // Binary search relies on m_shown staying ascending; with {2,5,9}, source row 5 gives 1 and
    // source row 6 gives -1.
    const auto at = std::lower_bound(m_shown.begin(), m_shown.end(), sourceRow);
    return at != m_shown.end() && *at == sourceRow ? int(at - m_shown.begin()) : -1;
}

QModelIndex ResultsFilterModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid())
        return {};
    const int r = sourceRow(proxyIndex.row());
    return r < 0 ? QModelIndex() : m_source.index(r, proxyIndex.column());
}

QModelIndex ResultsFilterModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid())
        return {};
    const int r = shownRow(sourceIndex.row());
    return r < 0 ? QModelIndex() : createIndex(r, sourceIndex.column());
}

QModelIndex ResultsFilterModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex ResultsFilterModel::parent(const QModelIndex&) const
{
    return {};
}

int ResultsFilterModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return m_filtering ? int(m_shown.size()) : m_source.rowCount();
}

int ResultsFilterModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_source.columnCount();
}

void ResultsFilterModel::sourceDataChanged(
    const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    // Without a filter, proxy and source rows coincide, so the range is forwarded as is.
    if (!m_filtering) {
        Q_EMIT dataChanged(
            index(topLeft.row(), topLeft.column()), index(bottomRight.row(), bottomRight.column()), roles);
        return;
    }
    // patch runs first so m_shown matches the filter before the range is mapped.
    patch(topLeft.row(), bottomRight.row());
    // With m_shown {1,4,7,12} and source rows 3..8 changed, lo is at 4 and hi at 12, so proxy rows
    // 1..2 are reported.
    const auto lo = std::lower_bound(m_shown.begin(), m_shown.end(), topLeft.row());
    const auto hi = std::upper_bound(m_shown.begin(), m_shown.end(), bottomRight.row());
    if (lo < hi)
        Q_EMIT dataChanged(index(int(lo - m_shown.begin()), topLeft.column()),
            index(int(hi - m_shown.begin()) - 1, bottomRight.column()), roles);
}

void ResultsFilterModel::patch(int first, int last)
{
    // wanted holds the rows in first..last that the filter accepts now; had holds those m_shown
    // holds now; if they are equal, nothing moves.
    std::vector<int> wanted;
    for (int r = first; r <= last; ++r)
        if (m_filter.accepts(m_source, r))
            wanted.push_back(r);
    const auto lo = std::lower_bound(m_shown.begin(), m_shown.end(), first);
    const auto hi = std::upper_bound(m_shown.begin(), m_shown.end(), last);
    const std::vector<int> had(lo, hi);
    if (had == wanted)
        return;

    // The changes as runs of removals and insertions, found by merging the two sorted lists.
    struct Change {
        bool insert;
        std::vector<int> rows;
    };
    std::vector<Change> changes;
    size_t i = 0;
    size_t j = 0;
    const auto add = [&changes](bool insert, int row) {
        if (changes.empty() || changes.back().insert != insert)
            changes.push_back({ insert, {} });
        changes.back().rows.push_back(row);
    };
    // Merging had {3,5,6} with wanted {4,5,7} gives: remove 3, insert 4, then 5 is kept, remove 6,
    // insert 7.
    while (i < had.size() || j < wanted.size()) {
        if (j == wanted.size() || (i < had.size() && had[i] < wanted[j])) {
            add(false, had[i++]);
        } else if (i == had.size() || wanted[j] < had[i]) {
            add(true, wanted[j++]);
        } else {
            // The marker is a removal run, so a removal right after a kept row joins it; a marker
            // left empty is dropped below.
            changes.push_back({ false, {} }); // a row kept splits the runs
            ++i;
            ++j;
        }
    }
    std::erase_if(changes, [](const Change& c) { return c.rows.empty(); });
    // Past MaxPatches runs, one reset is emitted instead of many begin/end pairs.
    if (int(changes.size()) > MaxPatches) {
        beginResetModel();
        rebuild();
        endResetModel();
        return;
    }
    // Runs are applied in ascending order against m_shown as changed so far. A removal run is
    // consecutive entries, and an insertion run lands between the same two neighbours, so each is
    // one contiguous range.
    for (const Change& c : changes) {
        const auto at = std::lower_bound(m_shown.begin(), m_shown.end(), c.rows.front());
        const int pos = int(at - m_shown.begin());
        const int n = int(c.rows.size());
        if (c.insert) {
            beginInsertRows({}, pos, pos + n - 1);
            m_shown.insert(at, c.rows.begin(), c.rows.end());
            endInsertRows();
        } else {
            beginRemoveRows({}, pos, pos + n - 1);
            m_shown.erase(at, at + n);
            endRemoveRows();
        }
    }
}
