#pragma once

#include "text/RowResult.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class RowShard;
class TextLines;

// Column indices of the results grid; every caller addresses cells by these.
enum GridColumn : int {
    ColumnUrl = 0,
    ColumnRegexPattern = 1,
    ColumnRegexReplace = 2,
    ColumnMatchesNumber = 3,
    ColumnMatches = 4,
    GridColumnCount = 5,
    // Columns 0 to 2 are the row's inputs, held as text; 3 and 4 are derived from its RowResult.
    InputColumnCount = 3
};

// The rows of the results grid, compactly: 24 bytes a row beside its texts. Texts are loose UTF-8
// (LooseUtf8.h), so any QString comes back exactly. A URL lies in one buffer: the loaded file's
// own (shared with its TextLines) or the texts written since. Patterns and replacements are kept
// once per distinct text, so the rows of a list that share one cost nothing more. A row no run has
// reached holds no result; results live beside the rows, made on the first write.
// Not thread-safe: one thread at a time (the loading thread, then the grid's).
class RowStore
{
public:
    RowStore() = default;

    // The rows of a URL file's lines (URL||PATTERN||REPLACEMENT, fields past the third ignored), or
    // of its shard's lines; then numbers gets each row's line number (1-based). The URLs stay in the
    // lines' buffer.
    static RowStore fromUrlLines(const TextLines& lines, const RowShard& shard, std::vector<int>* numbers);

    int size() const { return int(m_rows.size()); }
    // Grows with empty rows or drops rows from the end; 0 rows release every buffer.
    void resize(int count);

    // Columns 0 to 2; row and column must exist.
    QString text(int row, int column) const;
    QByteArrayView textBytes(int row, int column) const;
    bool isTextEmpty(int row, int column) const { return textBytes(row, column).isEmpty(); }
    void setText(int row, int column, QStringView text);
    // The same text in every row; what the column held before is released.
    void fillText(int column, QStringView text);

    // Null for a row no result was written to (not run).
    const RowResult* result(int row) const;
    // The same two without a check of the row, for loops over every row (the filter).
    const RowResult* resultAt(int row) const
    {
        const quint32 slot = m_rows[size_t(row)].result;
        return slot == 0 ? nullptr : &m_results[slot - 1];
    }
    QByteArrayView urlAt(int row) const { return urlBytes(m_rows[size_t(row)]); }
    // The row's result to change in place, made (not run) when it has none.
    RowResult& resultForWrite(int row);
    // Writes the row's result whole; one that says nothing (not run, no values, no outcome) is dropped.
    void setResult(int row, RowResult result);
    // Drops the row's result when it says nothing, after a change through resultForWrite.
    void dropBlankResult(int row);

    // Appends a copy of a row of another store (texts and result).
    void appendRow(const RowStore& from, int row);

private:
    struct Row {
        // Where the URL lies: in m_base below its size, else in m_added.
        qsizetype urlAt = 0;
        quint32 urlSize = 0;
        // Texts of the pools; 0 is the empty text.
        quint32 pattern = 0;
        quint32 replace = 0;
        // 1 + its index in m_results; 0 for none.
        quint32 result = 0;
    };

    // Distinct texts, each kept once.
    class Pool
    {
    public:
        Pool() = default;
        Pool(const Pool& other);
        Pool& operator=(const Pool& other);
        Pool(Pool&&) noexcept = default;
        Pool& operator=(Pool&&) noexcept = default;
        ~Pool() = default;

        quint32 intern(std::string_view bytes);
        std::string_view bytes(quint32 id) const;
        QString text(quint32 id) const;
        void clear();

    private:
        struct Entry {
            std::string bytes;
            // Made when first shown: a list of distinct patterns is never decoded whole.
            mutable QString text;
            mutable bool decoded = false;
        };
        void index();

        // A deque: the map's keys point into its entries, which never move.
        std::deque<Entry> m_entries;
        std::unordered_map<std::string_view, quint32> m_ids;
        quint32 m_last = 0;
    };

    Row& rowAt(int row);
    const Row& rowAt(int row) const;
    Pool& pool(int column) { return column == ColumnRegexPattern ? m_patterns : m_replacements; }
    const Pool& pool(int column) const { return column == ColumnRegexPattern ? m_patterns : m_replacements; }
    QByteArrayView urlBytes(const Row& row) const
    {
        if (row.urlSize == 0)
            return {};
        if (row.urlAt < m_base.size())
            return { m_base.constData() + row.urlAt, qsizetype(row.urlSize) };
        return { m_added.constData() + (row.urlAt - m_base.size()), qsizetype(row.urlSize) };
    }
    // Appends the bytes to m_added; returns where they lie.
    qsizetype addUrl(QByteArrayView bytes);
    void dropResult(Row& row);

    std::vector<Row> m_rows;
    QByteArray m_base;
    QByteArray m_added;
    Pool m_patterns;
    Pool m_replacements;
    // Moved as they grow, like the rows: hold no reference across a write.
    std::vector<RowResult> m_results;
    std::vector<quint32> m_freeResults;
};
