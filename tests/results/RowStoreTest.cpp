// The compact row store under the grid's model: rows of a loaded file, texts shared between rows,
// results only where a run wrote one.
#include "results/RowStore.h"
#include "results/RowShard.h"
#include "results/StringGridUtil.h"
#include "support/GridCells.h"
#include "support/QtPrinters.h"
#include "text/FileUtil.h"
#include "text/LooseUtf8.h"
#include "text/TextLines.h"

#include <gtest/gtest.h>

namespace
{

const QString loneHigh(QChar(0xD83D));

// A URL file's lines, some with a lone surrogate (a UTF-16 file can hold one).
TextLines urlLines()
{
    const QString text = QStringLiteral("http://a/||p1||r1\r\n"
                                        "http://b/\r\n"
                                        "http://c/||||r2\r\n"
                                        "http://d/||p1||r1||extra\r\n"
                                        "\r\n"
                                        "http://e/||\r\n"
                                        "a|||b\n"
                                        "||\n"
                                        "|||||\r"
                                        "http://f/||p1\n")
        + QString::fromUtf8("http://\u00fcber.example/\u4e2d||\U0001F600||\u00e9\n") + QStringLiteral("http://g/")
        + loneHigh + QStringLiteral("||x") + loneHigh + QStringLiteral("||") + loneHigh;
    return TextLines(toLooseUtf8(text));
}

RowResult done(const QStringList& values)
{
    RowResult r;
    r.phase = RowPhase::Done;
    r.count = int(values.size());
    r.values = values;
    return r;
}

} // namespace

// The rows made straight from a file's lines are those that filling a grid from its list makes,
// for the whole file and for a shard, with the same line numbers.
TEST(RowStore, RowsOfLinesAreThoseOfTheListFill)
{
    const TextLines lines = urlLines();
    const QStringList list = lines.toStringList();
    for (const RowShard& shard : { RowShard(), RowShard(1, 3), RowShard(3, 3) }) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(shard.index()).arg(shard.count()).toStdString());
        std::vector<int> numbers;
        ResultsModel stored;
        stored.setRows(RowStore::fromUrlLines(lines, shard, &numbers));
        std::vector<int> expectedNumbers;
        ResultsModel filled;
        FillGridFromList(filled, shard.count() == 1 ? list : shard.select(list, expectedNumbers), ColumnUrl,
            FieldSeparator, UrlLineFieldCount);
        EXPECT_EQ(cellsOf(stored), cellsOf(filled));
        EXPECT_EQ(numbers, expectedNumbers);
    }
    ResultsModel m;
    m.setRows(RowStore::fromUrlLines(lines, RowShard(), nullptr));
    ASSERT_EQ(m.rowCount(), 12);
    EXPECT_EQ(m.cell(11, ColumnUrl), QStringLiteral("http://g/") + loneHigh);
    EXPECT_EQ(m.data(m.index(11, ColumnRegexReplace)).toString(), loneHigh);
    EXPECT_EQ(m.cell(3, ColumnRegexReplace), QStringLiteral("r1"));
}

// Rows share the texts they have in common, yet a write changes only the cells written.
TEST(RowStore, AWriteChangesOnlyItsCell)
{
    const TextLines lines = urlLines();
    ResultsModel m;
    m.setRows(RowStore::fromUrlLines(lines, RowShard(), nullptr));
    GridRows expected = cellsOf(m);
    const auto write = [&](int row, int column, const QString& text) {
        m.setCell(row, column, text);
        expected[size_t(row)][size_t(column)] = text;
        EXPECT_EQ(cellsOf(m), expected) << row << " " << column;
    };
    write(3, ColumnRegexPattern, QStringLiteral("p2"));
    write(0, ColumnRegexReplace, QString());
    write(1, ColumnUrl, QStringLiteral("http://edited/") + loneHigh);
    write(9, ColumnRegexPattern, QStringLiteral("p1")); // a text already kept
    // The file's lines stay as read.
    EXPECT_EQ(lines.at(1), QStringLiteral("http://b/"));

    for (int column : { ColumnUrl, ColumnRegexPattern, ColumnRegexReplace }) {
        m.fillColumn(column, QStringLiteral("all"));
        for (auto& row : expected)
            row[size_t(column)] = QStringLiteral("all");
        write(2, column, QStringLiteral("one"));
        write(5, column, loneHigh);
    }
    m.setRowCount(14);
    expected.resize(14);
    EXPECT_EQ(cellsOf(m), expected);
}

// Only a row a run reached holds a result; one written back to "not run" holds none again, and a
// result given up leaves nothing for the row that takes its place.
TEST(RowStore, OnlyRowsARunReachedHoldAResult)
{
    ResultsModel m;
    m.setRows(RowStore::fromUrlLines(urlLines(), RowShard(), nullptr));
    const auto held = [&] {
        std::vector<int> rows;
        for (int r = 0; r < m.rowCount(); ++r)
            if (m.store().result(r))
                rows.push_back(r);
        return rows;
    };
    EXPECT_EQ(held(), std::vector<int>());
    m.setRunningQuietly(1);
    m.setResult(2, done({ "a", "b" }));
    m.setResult(3, done({}));
    EXPECT_EQ(held(), (std::vector<int> { 1, 2, 3 }));
    m.clearResults({ 1, 2 });
    EXPECT_EQ(held(), std::vector<int> { 3 });
    m.setResult(4, done({ "c" }));
    EXPECT_EQ(m.cell(4, ColumnMatches), QStringLiteral("c"));
    EXPECT_EQ(m.cell(2, ColumnMatches), QString());
    EXPECT_EQ(m.cell(2, ColumnMatchesNumber), QString());

    // The count cleared: a row with values keeps them, the others hold nothing.
    ClearGridColumn(m, ColumnMatchesNumber);
    EXPECT_EQ(held(), std::vector<int> { 4 });
    EXPECT_EQ(m.result(4).values, QStringList { "c" });
    ClearGridColumn(m, ColumnMatches);
    EXPECT_EQ(held(), std::vector<int>());
    m.setCell(6, ColumnMatchesNumber, QStringLiteral("0"));
    EXPECT_EQ(held(), std::vector<int> { 6 });
    m.setRowCount(6);
    m.setRowCount(8);
    EXPECT_EQ(held(), std::vector<int>());
}

// Rows copied into another store (a resumed run's rows to run) keep their texts and results,
// whichever buffer their texts lie in.
TEST(RowStore, CopiedRowsKeepTextsAndResults)
{
    ResultsModel source;
    source.setRows(RowStore::fromUrlLines(urlLines(), RowShard(), nullptr));
    source.setCell(1, ColumnUrl, QStringLiteral("http://edited/"));
    source.setResult(3, done({ "x||y", "z" }));
    const GridRows cells = cellsOf(source);

    RowStore copy;
    copy.resize(1);
    copy.setText(0, ColumnUrl, QStringLiteral("first"));
    for (int r : { 11, 1, 3, 0 })
        copy.appendRow(source.store(), r);
    ResultsModel m;
    m.setRows(std::move(copy));
    ASSERT_EQ(m.rowCount(), 5);
    EXPECT_EQ(m.cell(0, ColumnUrl), QStringLiteral("first"));
    const int from[] = { 11, 1, 3, 0 };
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < GridColumnCount; ++c)
            EXPECT_EQ(m.cell(i + 1, c), cells[size_t(from[i])][size_t(c)]) << i << " " << c;
    EXPECT_EQ(m.result(3).values, (QStringList { "x||y", "z" }));
    EXPECT_EQ(m.store().result(4), nullptr);

    // Into an empty store: the rows of the file point into its buffer, the edited one is copied.
    RowStore shared;
    for (int r : { 11, 1 })
        shared.appendRow(source.store(), r);
    EXPECT_EQ(shared.text(0, ColumnUrl), cells[11][ColumnUrl]);
    EXPECT_EQ(shared.text(0, ColumnRegexReplace), cells[11][ColumnRegexReplace]);
    EXPECT_EQ(shared.text(1, ColumnUrl), QStringLiteral("http://edited/"));
}
