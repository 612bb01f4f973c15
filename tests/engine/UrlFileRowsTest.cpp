// The URL file read a line at a time gives the rows the whole-file loader gives, and the rows of a
// run are kept only within the read-ahead window.
#include "engine/UrlFileRows.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "text/FileUtil.h"

#include <QDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

namespace
{

QStringList readLines(const QString& path)
{
    const UrlFileScan scan = scanUrlFile(path, RowShard(), std::nullopt);
    UrlLineReader reader(path, scan.windows1252, scan.held);
    QStringList lines;
    QString line;
    while (reader.next(line))
        lines.append(line);
    EXPECT_EQ(lines.size(), scan.lines);
    return lines;
}

} // namespace

TEST(UrlFileRows, LinesAreTheLoadersLines)
{
    // A line end exactly where the reader's first chunk ends, and a CR there with its LF after it.
    QByteArray atChunk(1 << 20, 'a');
    atChunk[(1 << 20) - 1] = '\n';
    QByteArray crAtChunk(1 << 20, 'b');
    crAtChunk[(1 << 20) - 1] = '\r';
    crAtChunk += "\nnext";
    const QByteArray cases[] = {
        "",
        "one",
        "one\r\ntwo\nthree\rfour\n\rfive\r\n",
        "\n\n",
        "a||b||c||d\r\n||\r\n",
        "caf\xC3\xA9\r\n\xE2\x82\xAC", // UTF-8
        "caf\xE9\r\n\x80 and \xC3\xA9", // not UTF-8: Windows-1252 throughout, also before the bad byte
        "\xC3\xA9\n\xC3", // a sequence cut by the end
        "\xEF\xBB\xBF\xEF\xBB\xBFmarked\r\n\xEF\xBB\xBFkept\n\xC3\nz", // UTF-8 mark
        QByteArray("\xFF\xFEu\0r\0l\0\r\0\n\0x\0", 14), // UTF-16 LE
        QByteArray("\xFE\xFF\0u\0\r\0v", 8), // UTF-16 BE
        atChunk + "after",
        crAtChunk,
    };
    TempDir dir;
    int i = 0;
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(i);
        const QString path = dir.write(QStringLiteral("f%1.txt").arg(i++), bytes);
        EXPECT_EQ(readLines(path), LoadFileToStringList(path));
    }
}

// A pipe is read once and held for the second pass; errors are the loader's.
TEST(UrlFileRows, PipesAndErrors)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::thread writer([fd = fds[1]] {
        const char text[] = "http://a/1||x\nhttp://a/2\n";
        EXPECT_EQ(::write(fd, text, sizeof text - 1), ssize_t(sizeof text - 1));
        ::close(fd);
    });
    const QString pipe = QStringLiteral("/proc/self/fd/%1").arg(fds[0]);
    const UrlFileScan scan = scanUrlFile(pipe, RowShard(), std::nullopt);
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(scan.lines, 2);
    EXPECT_EQ(scan.firstWithoutPattern, 2);
    UrlFileRows rows(pipe, scan, scan.rows, {});
    EXPECT_EQ(rows.input(1).url, QStringLiteral("http://a/2"));

    TempDir dir;
    for (const QString& path : { dir.path(QStringLiteral("missing")), QDir(dir.dir().path()).absolutePath() }) {
        std::string expected;
        try {
            LoadFileToStringList(path);
        } catch (const FileError& e) {
            expected = e.what();
        }
        try {
            scanUrlFile(path, RowShard(), std::nullopt);
            ADD_FAILURE() << "no error for " << path.toStdString();
        } catch (const FileError& e) {
            EXPECT_EQ(e.what(), expected);
        }
    }
}

// The shard's rows, less those skipped, are the run's; each is kept from its reading until the
// writer takes it, and the horizon stays readAhead rows past the first one not taken.
TEST(UrlFileRows, RunRowsWithinTheWindow)
{
    TempDir dir;
    QByteArray text;
    for (int n = 1; n <= 20; ++n)
        text += "http://h/" + QByteArray::number(n) + (n == 4 ? "" : "||p" + QByteArray::number(n)) + "\n";
    const QString path = dir.write(QStringLiteral("urls.txt"), text);

    const UrlFileScan scan = scanUrlFile(path, RowShard(2, 2), std::nullopt);
    EXPECT_EQ(scan.lines, 20);
    EXPECT_EQ(scan.rows, 10);
    EXPECT_EQ(scan.firstWithoutPattern, 4);
    EXPECT_EQ(scanUrlFile(path, RowShard(1, 2), std::nullopt).firstWithoutPattern, 0);
    EXPECT_EQ(scanUrlFile(path, RowShard(), QStringLiteral("given")).firstWithoutPattern, 0);
    // The check pass's look for a pattern agrees with the split.
    for (const char* line : { "a||", "a||||b", "a|||", "a||b||", "||x", "a||b", "a|b", "a||||" }) {
        const QString one = dir.write(QStringLiteral("one.txt"), line);
        EXPECT_EQ(scanUrlFile(one, RowShard(), std::nullopt).firstWithoutPattern,
            urlLineRow(QString::fromUtf8(line)).pattern.isEmpty() ? 1 : 0)
            << line;
    }

    UrlFileRows::Options options;
    options.shard = RowShard(2, 2);
    options.replacement = QStringLiteral("$1");
    options.skip = [](int line) { return line == 6 || line == 8; };
    options.readAhead = 3;
    UrlFileRows rows(path, scan, 8, options);
    int moved = 0;
    rows.setHorizonMoved([&] { ++moved; });
    EXPECT_EQ(rows.horizon(), 3);
    const RowInput third = rows.input(2);
    EXPECT_EQ(third.url, QStringLiteral("http://h/10"));
    EXPECT_EQ(third.pattern, QStringLiteral("p10"));
    EXPECT_EQ(third.replacement, QStringLiteral("$1"));
    EXPECT_EQ(rows.input(1).pattern, QString());
    EXPECT_EQ(rows.lineNumber(1), 4);

    std::vector<std::pair<int, int>> order;
    while (const std::optional<UrlFileRows::Row> row = rows.peek()) {
        order.push_back({ row->lineNumber, row->m });
        rows.take();
    }
    const std::vector<std::pair<int, int>> expected { { 2, 0 }, { 4, 1 }, { 6, -1 }, { 8, -1 }, { 10, 2 },
        { 12, 3 }, { 14, 4 }, { 16, 5 }, { 18, 6 }, { 20, 7 } };
    EXPECT_EQ(order, expected);
    EXPECT_EQ(moved, 8);
    EXPECT_EQ(rows.horizon(), 11);
    EXPECT_TRUE(rows.error().isEmpty());
}
