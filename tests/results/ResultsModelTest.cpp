/*
 * Tests ResultsModel, a five-column grid of URL, pattern, replacement, match count and match text,
 * together with the functions that fill, clear and export it. Each row holds a RowResult: the
 * count and match columns are derived from it, and text written into those columns is read back
 * into it, so the tests check both directions. takeRows and setRows move rows between models
 * together with their results. The exports split the match text at the field separator into UTF-8
 * lines ended by CRLF, and are checked against splitFields and joinedMatches.
 */
#include "results/ResultsExport.h"
#include "results/StringGridUtil.h"
#include "support/GridCells.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "text/FileUtil.h"

#include <gtest/gtest.h>

#include <iterator>

namespace
{

// A finished row whose count equals the number of values.
RowResult doneRow(const QStringList& values)
{
    RowResult r;
    r.phase = RowPhase::Done;
    r.count = int(values.size());
    r.values = values;
    return r;
}

// A finished row with an HTTP 404 outcome carrying the given text and no values.
RowResult failedRow(const QString& text)
{
    RowResult r;
    r.phase = RowPhase::Done;
    r.outcome.kind = OutcomeKind::HttpStatus;
    r.outcome.httpStatus = 404;
    r.outcome.text = text;
    return r;
}

} // namespace

TEST(ResultsModel, FixedColumnsHeadersAndEditability)
{
    ResultsModel m;
    m.setRowCount(1);
    EXPECT_EQ(m.columnCount(), 5);
    const char* headers[] = { "Urls", "Regex Pattern", "Regex Replace", "Matches #", "" };
    for (int c = 0; c < 5; ++c) {
        EXPECT_EQ(m.headerData(c, Qt::Horizontal).toString(), QString::fromUtf8(headers[c]));
        // Only columns 0 to 2 are editable. setData on column 3 returns false and leaves the cell
        // empty.
        EXPECT_EQ(bool(m.flags(m.index(0, c)) & Qt::ItemIsEditable), c <= 2) << c;
    }
    EXPECT_FALSE(m.setData(m.index(0, 3), QStringLiteral("7")));
    EXPECT_TRUE(m.cell(0, 3).isEmpty());
    EXPECT_TRUE(m.setData(m.index(0, 1), QStringLiteral("\\d+")));
    EXPECT_EQ(m.cell(0, 1), QStringLiteral("\\d+"));
}

TEST(ClearGridColumn, OtherColumnsAndRowsStay)
{
    for (int column : { 3, 4 }) {
        ResultsModel m;
        fillAll(m, 3);
        GridRows expected = cellsOf(m);
        // The expected grid is a snapshot of every cell with only the cleared column emptied.
        for (auto& row : expected)
            row[size_t(column)].clear();
        ClearGridColumn(m, column);
        EXPECT_EQ(cellsOf(m), expected) << column;
    }
}

TEST(ClearGridColumn, ZeroClearsEverythingAndDropsRows)
{
    ResultsModel m;
    fillAll(m, 4);
    m.setResult(2, failedRow(QStringLiteral("HTTP 404")));
    // Clearing column 0 removes every row, results included. Clearing it again on an empty model
    // changes nothing.
    ClearGridColumn(m, 0);
    EXPECT_EQ(m.rowCount(), 0);
    ClearGridColumn(m, 0); // already empty
    EXPECT_EQ(m.rowCount(), 0);
    // New rows never bring back old values.
    m.setRowCount(4);
    for (const auto& row : cellsOf(m))
        for (const auto& cell : row)
            EXPECT_TRUE(cell.isEmpty());
    // The fresh row 2 does not bring back the failed outcome set before the clear, and its phase
    // is NotRun.
    EXPECT_TRUE(m.result(2).outcome.text.isEmpty());
    EXPECT_EQ(m.result(2).phase, RowPhase::NotRun);
}

TEST(FillGridFromList, FieldsToColumns)
{
    const QStringList lines = {
        "http://a/", // URL only
        "http://b/||p", // URL and pattern
        "http://c/||||r", // empty pattern, replacement
        "http://d/||p||r||extra", // a fourth field is dropped
        "", // empty line: empty row
        "http://e/||", // trailing separator
    };
    ResultsModel m;
    // Fields go to columns 0 to 2, starting at column 0, at most three per line. A fourth field is
    // dropped, an empty middle field leaves its column empty, and an empty line still makes a row.
    FillGridFromList(m, lines, 0, QStringLiteral("||"), 3);
    const GridRows expected = {
        { "http://a/", "", "", "", "" },
        { "http://b/", "p", "", "", "" },
        { "http://c/", "", "r", "", "" },
        { "http://d/", "p", "r", "", "" },
        { "", "", "", "", "" },
        { "http://e/", "", "", "", "" },
    };
    EXPECT_EQ(cellsOf(m), expected);
}

TEST(FillGridFromList, UrlOnlyLoadAfterALoadWithPatternsLeavesThemEmpty)
{
    ResultsModel m;
    FillGridFromList(m, { "u||p||r", "v||q||s" }, 0, QStringLiteral("||"), 3);
    ClearGridColumn(m, 0);
    // The patterns and replacements of the first load do not carry over into the rows of the
    // second.
    FillGridFromList(m, { "x", "y" }, 0, QStringLiteral("||"), 3);
    const GridRows expected = { { "x", "", "", "", "" }, { "y", "", "", "", "" } };
    EXPECT_EQ(cellsOf(m), expected);
}

TEST(FillGridFromList, EmptySeparatorWritesWholeLine)
{
    ResultsModel m;
    // With an empty separator the whole line goes into the start column, here 1, and column 0
    // stays empty.
    FillGridFromList(m, { "a||b" }, 1, QString(), 3);
    EXPECT_EQ(m.cell(0, 1), QStringLiteral("a||b"));
    EXPECT_TRUE(m.cell(0, 0).isEmpty());
}

TEST(FillGridFromList, RowsFilledElsewhereMoveInWhole)
{
    ResultsModel loading;
    FillGridFromList(loading, { "u1||p1||r1", "u2" }, 0, QStringLiteral("||"), 3);
    const GridRows filled = cellsOf(loading);
    ResultsModel grid;
    fillAll(grid, 5);
    grid.setResult(4, failedRow(QStringLiteral("HTTP 404")));
    // setRows replaces all five rows of grid with the two loaded ones and leaves loading with no
    // rows.
    grid.setRows(loading.takeRows());
    EXPECT_EQ(loading.rowCount(), 0);
    EXPECT_EQ(cellsOf(grid), filled);
    // Nothing of the replaced rows survives, outcomes included.
    EXPECT_TRUE(grid.result(1).outcome.text.isEmpty());
    // Row 1 has no outcome, so the count column has no tooltip.
    EXPECT_FALSE(grid.data(grid.index(1, 3), Qt::ToolTipRole).isValid());
}

TEST(Export, OneLinePerMatchWithCrLf)
{
    ResultsModel m;
    m.setRowCount(4);
    m.setCell(0, ColumnMatches, QStringLiteral("a||b||"));
    // row 1: no matches
    m.setCell(2, ColumnMatches, QString::fromUtf8("c\u00e9\u4e2d\U0001F600"));
    // "x\ry||||z||" gives the lines "x\ry", "" and "z". A bare CR is kept inside its line, the
    // empty middle piece is written as an empty line, and the trailing "||" adds nothing.
    m.setCell(3, ColumnMatches, QStringLiteral("x\ry||||z||"));
    TempDir dir;
    const QString p = dir.path(QStringLiteral("out.txt"));
    ExportColumnValuesToTextFile(m, p, ColumnMatches, QStringLiteral("||"));
    // Row 1 has no matches and writes nothing, and every line, the last one included, ends in
    // CRLF.
    EXPECT_EQ(dir.read("out.txt"),
        QByteArray("a\r\nb\r\n") + QString::fromUtf8("c\u00e9\u4e2d\U0001F600").toUtf8()
            + QByteArray("\r\nx\ry\r\n\r\nz\r\n"));
}

TEST(Export, PiecesAreThoseOfFieldSplittingForAnySeparator)
{
    // The values and separators include unpaired surrogates, a two-byte UTF-8 character and an
    // empty separator. For each separator the export must still agree with splitFields.
    const QString values[] = { QStringLiteral("a||b"), QStringLiteral("||"), QStringLiteral("||||x||"),
        QString::fromUtf8("\u00e9\u00b7\u00e9\u00b7"), QStringLiteral("plain"),
        QString(QChar(0xD83D)) + QStringLiteral("||") + QChar(0xDE00) + QStringLiteral("|") };
    const QString separators[] = { QStringLiteral("||"), QStringLiteral("|"), QString(),
        QString::fromUtf8("\u00b7"), QString(QChar(0xDE00)) };
    // Any text, so a column that holds its text as written.
    ResultsModel m;
    m.setRowCount(int(std::size(values)));
    for (int r = 0; r < m.rowCount(); ++r)
        m.setCell(r, ColumnUrl, values[r]);
    for (const QString& separator : separators) {
        SCOPED_TRACE(separator.toStdString());
        QByteArray expected;
        for (const QString& value : values) {
            for (const QString& piece : splitFields(value, separator))
                expected += piece.toUtf8() + "\r\n";
        }
        // The export is compared as a whole: for each row in order, that row's pieces followed by
        // CRLF.
        EXPECT_EQ(exportColumnValues(m, ColumnUrl, separator), expected);
    }
}

// The match lines are made from the values; they stay those of the match list text cut at "||",
// also where a value holds "|" or is empty and the pieces differ from the values.
TEST(Export, MatchLinesAreThoseOfTheTextCutAtTheSeparator)
{
    // With values { "x||y", "z" } the cell text is "x||y||z||", as a later test checks, so the
    // lines are x, y and z, not the two values.
    const QStringList lists[] = { {}, { "" }, { "", "" }, { "a" }, { "a", "b" }, { "a|", "b" }, { "|" },
        { "|", "|" }, { "a||b" }, { "x||y", "z" }, { "", "x" }, { "x", "" }, { "||" }, { "|a|", "" },
        { "c\u00e9\U0001F600", "\r\n" }, { QString(QChar(0xD83D)), QString(QChar(0xDE00)) },
        { QString(QChar(0xD83D)) + "|", QString(QChar(0xDE00)) } };
    ResultsModel m;
    m.setRowCount(int(std::size(lists)));
    for (int r = 0; r < m.rowCount(); ++r)
        m.setResult(r, doneRow(lists[r]));
    QByteArray expected;
    for (const QStringList& values : lists) {
        const QString text = joinedMatches(values);
        // A list with no text writes nothing. This includes { "" }, whose cell is empty, as a
        // later test shows.
        if (text.isEmpty())
            continue;
        for (const QString& piece : splitFields(text, FieldSeparator))
            expected += piece.toUtf8() + "\r\n";
    }
    EXPECT_EQ(exportMatchLines(m), expected);
    EXPECT_EQ(exportColumnValues(m, ColumnMatches, FieldSeparator), expected);
    // The match-line export, the column export of column 4 and the text export must give the same
    // bytes.
    EXPECT_EQ(exportResults(m, ExportFormat::Text), expected);
}

TEST(Export, EmptyGridGivesEmptyFileAndSecondExportReplacesFirst)
{
    TempDir dir;
    const QString p = dir.path(QStringLiteral("out.txt"));
    ResultsModel m;
    m.setRowCount(2);
    m.setCell(0, ColumnMatches, QStringLiteral("first||second||"));
    ExportColumnValuesToTextFile(m, p, ColumnMatches, QStringLiteral("||"));
    m.setCell(0, ColumnMatches, QStringLiteral("only"));
    // The second export replaces the file instead of appending to it.
    ExportColumnValuesToTextFile(m, p, ColumnMatches, QStringLiteral("||"));
    EXPECT_EQ(dir.read("out.txt"), QByteArray("only\r\n"));

    ResultsModel empty;
    ExportColumnValuesToTextFile(empty, p, ColumnMatches, QStringLiteral("||"));
    // An empty grid writes a file that exists but is empty.
    EXPECT_EQ(dir.read("out.txt"), QByteArray());
}

TEST(Export, UncreatablePathNamesFileAndLeavesNothing)
{
    TempDir dir;
    const QString p = dir.path(QStringLiteral("no-such-folder/out.txt"));
    ResultsModel m;
    m.setRowCount(1);
    m.setCell(0, ColumnMatches, QStringLiteral("a"));
    try {
        ExportColumnValuesToTextFile(m, p, ColumnMatches, QStringLiteral("||"));
        FAIL() << "no error";
    } catch (const FileError& e) {
        // The error's message must name the path that could not be created.
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(p)) << e.what();
    }
    // No file is left at the path after the failure.
    EXPECT_FALSE(QFile::exists(p));
}

TEST(ResultsModel, MatchValuesAreTheResultsOrTheTextsPieces)
{
    ResultsModel m;
    m.setRowCount(4);
    m.setCell(0, ColumnMatches, QStringLiteral("a||b||"));
    m.setResult(1, doneRow({ "x||y", "z" }));
    m.setCell(2, ColumnMatches, QStringLiteral("one"));
    // Values written as text are read from their pieces, so "a||b||" gives a and b.
    EXPECT_EQ(m.result(0).values, (QStringList { "a", "b" }));
    // Values set as a result are kept as they are, even though the text "x||y||z||" would split
    // into three.
    EXPECT_EQ(m.result(1).values, (QStringList { "x||y", "z" }));
    EXPECT_EQ(m.result(2).values, QStringList { "one" });
    EXPECT_EQ(m.result(3).values, QStringList());
    // Column 4 is the values' text, whatever they hold.
    EXPECT_EQ(m.cell(1, ColumnMatches), QStringLiteral("x||y||z||"));
    // A text written later stands for its own values.
    m.setCell(1, ColumnMatches, QStringLiteral("p||q||"));
    EXPECT_EQ(m.result(1).values, (QStringList { "p", "q" }));
    m.setResult(1, doneRow({ "" }));
    EXPECT_EQ(m.result(1).values, QStringList { "" });
    // A single empty match gives an empty cell but a count of 1.
    EXPECT_EQ(m.cell(1, ColumnMatches), QString());
    EXPECT_EQ(m.cell(1, ColumnMatchesNumber), QStringLiteral("1"));
    // Growing the row count keeps row 1's values, and the new row 5 starts with none.
    m.setRowCount(6);
    EXPECT_EQ(m.result(1).values, QStringList { "" });
    EXPECT_EQ(m.result(5).values, QStringList());
    ClearGridColumn(m, ColumnMatches);
    EXPECT_EQ(m.result(1).values, QStringList());
}

// Columns 3 and 4 and the count's tooltip come from the row's result alone.
TEST(ResultsModel, ResultColumnsAreDerivedFromTheRowsResult)
{
    ResultsModel m;
    m.setRowCount(4);
    // Marks row 1 as running without emitting change signals.
    m.setRunningQuietly(1);
    m.setResult(2, doneRow({ "a", "b" }));
    m.setResult(3, failedRow(QStringLiteral("HTTP 404")));
    const auto shown = [&](int r, int c, int role = Qt::DisplayRole) { return m.data(m.index(r, c), role); };
    EXPECT_EQ(shown(0, ColumnMatchesNumber).toString(), QString());
    EXPECT_EQ(shown(1, ColumnMatchesNumber).toString(), QStringLiteral("Fetching page..."));
    EXPECT_EQ(shown(2, ColumnMatchesNumber).toString(), QStringLiteral("2"));
    EXPECT_EQ(shown(2, ColumnMatches).toString(), QStringLiteral("a||b||"));
    EXPECT_EQ(shown(3, ColumnMatchesNumber).toString(), QStringLiteral("0"));
    for (int r = 0; r < 3; ++r) {
        EXPECT_FALSE(shown(r, ColumnMatchesNumber, Qt::ToolTipRole).isValid()) << r;
        // Rows not run, running and fetched have no tooltip and are not marked failed.
        EXPECT_FALSE(shown(r, ColumnMatchesNumber, ResultsModel::FailedRole).toBool()) << r;
    }
    EXPECT_EQ(shown(3, ColumnMatchesNumber, Qt::ToolTipRole).toString(),
        QStringLiteral("HTTP 404\nno request made, status 404"));
    EXPECT_TRUE(shown(3, ColumnMatchesNumber, ResultsModel::FailedRole).toBool());
    // The result's row field equals the index passed in, 3, not the 1-based number rowNumber would
    // give for that row.
    EXPECT_EQ(m.result(3).row, 3);

    // Column 3 written as text: what it shows, nothing else.
    m.setCell(0, ColumnMatchesNumber, QStringLiteral("7"));
    EXPECT_EQ(m.result(0).phase, RowPhase::Done);
    EXPECT_EQ(m.result(0).count, 7);
    m.setCell(0, ColumnMatchesNumber, QStringLiteral("Fetching page..."));
    EXPECT_EQ(m.result(0).phase, RowPhase::Running);
    for (const char* text : { "stale", "07", "-1", " 1", "1.0" })
        EXPECT_THROW(m.setCell(0, ColumnMatchesNumber, QString::fromUtf8(text)), std::invalid_argument) << text;
    // Clearing the count clears its outcome too; the values stay with column 4.
    m.setResult(3, failedRow(QStringLiteral("HTTP 404")));
    m.setCell(3, ColumnMatches, QStringLiteral("v"));
    // Clearing the count column resets row 3 to NotRun and drops its failure, while column 4 keeps
    // "v".
    ClearGridColumn(m, ColumnMatchesNumber);
    EXPECT_EQ(m.result(3).phase, RowPhase::NotRun);
    EXPECT_FALSE(m.result(3).failed());
    EXPECT_EQ(m.cell(3, ColumnMatches), QStringLiteral("v"));
}

// Rows handed over take their results with them; nothing of them stays behind to reappear in
// rows added later.
TEST(ResultsModel, TakenRowsLeaveNoResultBehind)
{
    ResultsModel m;
    m.setRowCount(2);
    m.setResult(0, doneRow({ "x|y", "z" }));
    m.setResult(1, failedRow(QStringLiteral("HTTP 404")));
    // The taken rows hold the results. The values come back through RowStore::result as a pointer.
    RowStore rows = m.takeRows();
    ASSERT_EQ(rows.size(), 2);
    ASSERT_NE(rows.result(0), nullptr);
    EXPECT_EQ(rows.result(0)->values, (QStringList { "x|y", "z" }));
    // The model's new rows start without values, failure or match text.
    m.setRowCount(2);
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(m.result(r).values, QStringList()) << r;
        EXPECT_FALSE(m.result(r).failed()) << r;
        EXPECT_EQ(m.cell(r, ColumnMatches), QString()) << r;
    }
    // With no matches left, the CSV export holds only the header.
    EXPECT_EQ(exportCsv(m), QByteArray("row,url,match\r\n"));
    ResultsModel other;
    other.setRows(std::move(rows));
    // The moved values { "x|y", "z" } are shown as "x|y||z||" in the other model, and its row 1 is
    // still failed.
    EXPECT_EQ(other.cell(0, ColumnMatches), QStringLiteral("x|y||z||"));
    EXPECT_TRUE(other.result(1).failed());
}

TEST(ResultsModel, RowNumbersFollowTheRowsUntilTheyChange)
{
    ResultsModel m;
    m.setRowCount(3);
    // Without setRowNumbers, each row's number is its index + 1.
    EXPECT_EQ(m.rowNumber(0), 1);
    EXPECT_EQ(m.rowNumber(2), 3);
    m.setRowNumbers({ 2, 5, 8 });
    EXPECT_EQ(m.rowNumber(1), 5);
    // The numbers set appear in the vertical header.
    EXPECT_EQ(m.headerData(2, Qt::Vertical).toInt(), 8);
    // Editing cells keeps them; a new set of rows does not.
    m.setCell(1, ColumnUrl, QStringLiteral("u"));
    EXPECT_EQ(m.rowNumber(2), 8);
    m.setRowCount(4);
    // setRowCount brings back the default numbers, so index 2 is 3 again.
    EXPECT_EQ(m.rowNumber(2), 3);
    m.setRowNumbers({ 7, 8, 9, 10 });
    RowStore two;
    two.resize(2);
    m.setRows(std::move(two));
    // setRows also resets the numbers: index 1 becomes 2, not the 8 set before.
    EXPECT_EQ(m.rowNumber(1), 2);
    // The model has two rows here, so a list of one number is rejected.
    EXPECT_THROW(m.setRowNumbers({ 1 }), std::invalid_argument);
}
