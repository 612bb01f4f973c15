/*
 * Tests how Workspace turns a URL file into rows of its ResultsModel. Each line splits on "||"
 * into an address, a pattern and a replacement. A RowShard keeps only some lines, and each kept
 * row still carries its line number in the file. A load replaces every earlier row, results
 * included. readUrlRows only reads the file and touches no row. adoptUrlRows then replaces the
 * rows, and it refuses a read with no lines.
 */
#include "app/Workspace.h"
#include "results/RowShard.h"
#include "support/GridCells.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "text/FileUtil.h"

#include <gtest/gtest.h>

namespace
{

// One column's cells, top row first.
QStringList column(const ResultsModel& m, int c)
{
    QStringList cells;
    for (int r = 0; r < m.rowCount(); ++r)
        cells << m.cell(r, c);
    return cells;
}

std::vector<int> numbers(const ResultsModel& m)
{
    std::vector<int> n;
    for (int r = 0; r < m.rowCount(); ++r)
        n.push_back(m.rowNumber(r));
    return n;
}

} // namespace

// Every load replaces every row of the previous one (typed cells, outcomes, numbers of a shard).
TEST(WorkspaceUrlFile, ReplacesEveryRowWithTheFileOrItsShard)
{
    TempDir dir;
    const QString path
        = dir.write("urls.txt", "http://a/||a+||$0\r\nhttp://b/||b\r\n\r\nhttp://d/\r\nhttp://e/||e||x||y\r\n");
    const struct {
        RowShard shard;
        QStringList urls, patterns, replacements;
        std::vector<int> numbers;
    } cases[] = {
        { RowShard(), { "http://a/", "http://b/", "", "http://d/", "http://e/" }, { "a+", "b", "", "", "e" },
            { "$0", "", "", "", "x" }, { 1, 2, 3, 4, 5 } },
        { RowShard(2, 2), { "http://b/", "http://d/" }, { "b", "" }, { "", "" }, { 2, 4 } },
        { RowShard(2, 3), { "http://b/", "http://e/" }, { "b", "e" }, { "", "x" }, { 2, 5 } },
        { RowShard(3, 3), { "" }, { "" }, { "" }, { 3 } },
        { RowShard(6, 6), {}, {}, {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2").arg(c.shard.index()).arg(c.shard.count()).toStdString());
        Workspace ws(dir.dir().path());
        // Seven filled rows, numbers 10 to 70 and a failed result on row 0, so any leftover from
        // them would show after the load.
        fillAll(ws.rows(), 7);
        ws.rows().setRowNumbers({ 10, 20, 30, 40, 50, 60, 70 });
        RowResult failed;
        failed.phase = RowPhase::Done;
        failed.outcome.kind = OutcomeKind::HttpStatus;
        failed.outcome.text = QStringLiteral("HTTP 404");
        ws.rows().setResult(0, failed);
        ws.loadUrlFile(path, c.shard);
        EXPECT_EQ(column(ws.rows(), ColumnUrl), c.urls);
        EXPECT_EQ(column(ws.rows(), ColumnRegexPattern), c.patterns);
        EXPECT_EQ(column(ws.rows(), ColumnRegexReplace), c.replacements);
        for (int col : { ColumnMatchesNumber, ColumnMatches })
            EXPECT_EQ(column(ws.rows(), col), QStringList(c.urls.size(), QString())) << col;
        // Row numbers are the file's line numbers, not the earlier 10, 20 and so on.
        EXPECT_EQ(numbers(ws.rows()), c.numbers);
        if (ws.rows().rowCount() > 0) {
            // The new first row carries no result from the old one.
            EXPECT_EQ(ws.rows().result(0).outcome.text, QString());
            EXPECT_FALSE(ws.rows().result(0).failed());
        }
    }
}

// A file without a line, or one that cannot be read, leaves the rows; the read alone touches none.
TEST(WorkspaceUrlFile, AnEmptyOrUnreadableFileKeepsTheRows)
{
    TempDir dir;
    Workspace ws(dir.dir().path());
    fillAll(ws.rows(), 3);
    const GridRows before = cellsOf(ws.rows());

    // An empty file and a file of only these three bytes both read as no lines.
    for (const QByteArray& bytes : { QByteArray(), QByteArray("\xEF\xBB\xBF") }) {
        const Workspace::UrlRows read = Workspace::readUrlRows(dir.write("empty.txt", bytes));
        EXPECT_TRUE(read.lines.isEmpty());
        EXPECT_FALSE(ws.adoptUrlRows(read));
        EXPECT_EQ(cellsOf(ws.rows()), before);
    }

    const QString missing = dir.path("missing.txt");
    // A missing file throws a FileError whose text names the path, and the rows stay as they were.
    try {
        ws.loadUrlFile(missing);
        ADD_FAILURE() << "no error for a missing file";
    } catch (const FileError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(missing)) << e.what();
    }
    EXPECT_EQ(cellsOf(ws.rows()), before);

    // The read alone changes no row; adopting it replaces them all.
    Workspace::UrlRows read = Workspace::readUrlRows(dir.write("one.txt", "http://x/\n"));
    EXPECT_EQ(read.lines.toStringList(), QStringList { "http://x/" });
    EXPECT_EQ(cellsOf(ws.rows()), before);
    EXPECT_TRUE(ws.adoptUrlRows(std::move(read)));
    EXPECT_EQ(column(ws.rows(), ColumnUrl), QStringList { "http://x/" });
}
