// The merge of shard outputs against the exports of one whole run: sharded exports of a list whose
// matches hold every character that could end or split a record, merged back, must give the whole
// run's bytes; parts that cannot be merged are refused with their file named.
#include "results/ShardMerge.h"
#include "results/ResultsExport.h"
#include "results/RowShard.h"
#include "results/StringGridUtil.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{

// Each value can end or split a record somewhere: a comma or quote in CSV, a bare CR, LF or CRLF,
// the "||" of a URL line, an empty match, text that looks like a JSON Lines record, and characters
// outside ASCII.
const QStringList TrickyValues = { "plain", "a,b", "say \"hi\", ok", "\"", "cr\rinside", "lf\ninside", "crlf\r\nx",
    "\r\n", "\n", "p||q", "||", "", "{\"row\":1}", "\U0001F600 \u00e9" };

// Row r's values: a rotating slice of the tricky ones, none for every fourth row, a failure for
// every seventh (its outcome is in the JSON Lines).
RowResult resultOfRow(int r)
{
    RowResult result;
    result.phase = RowPhase::Done;
    // Row numbers begin at 1, so rows 7, 14, 21, 28 and 35 fail here with no values and a count of
    // 0; row 28 takes this branch before the every-fourth-row rule below.
    if (r % 7 == 0) {
        result.outcome.kind = OutcomeKind::HttpStatus;
        result.outcome.httpStatus = 404;
        result.outcome.text = QStringLiteral("HTTP 404");
        return result;
    }
    QStringList values;
    // Row 6, for instance, takes 1 + 6 % 5 = 2 values from index 6 on: "crlf\r\nx" and "\r\n". Row
    // 8 takes none, so it holds a Done result with a count of 0.
    if (r % 4 != 0)
        for (int i = 0; i < 1 + r % 5; ++i)
            values.append(TrickyValues[(r + i) % TrickyValues.size()]);
    result.values = values;
    result.count = int(result.values.size());
    return result;
}

// The rows of a list of rows lines that shard holds, as a shard's run leaves them.
void fillShard(ResultsModel& m, int lines, const RowShard& shard)
{
    // The shard's 1-based line numbers in ascending order; since a row's URL and result depend
    // only on n, a line gets the same cells in the whole run and in whichever shard holds it.
    std::vector<int> numbers;
    for (int n = 1; n <= lines; ++n)
        if (shard.contains(n))
            numbers.push_back(n);
    m.setRowCount(int(numbers.size()));
    for (int r = 0; r < int(numbers.size()); ++r) {
        const int n = numbers[size_t(r)];
        // Every third line's URL holds a comma and quotes, so the URL field of its CSV record must
        // be quoted too.
        m.setCell(r, ColumnUrl,
            n % 3 ? QStringLiteral("http://h/p%1").arg(n) : QStringLiteral("http://h/?a=%1,\"b\"").arg(n));
        m.setResult(r, resultOfRow(n));
    }
    // The rows are numbered by their lines in the file, not by their place in the shard, so the
    // records of the parts can be put back in the whole run's order.
    m.setRowNumbers(std::move(numbers));
}

// The format is read before run() and reported through the pointer; run() hands the output over in
// pieces, which are appended in order. A refusal from either step leaves as a ShardMergeError.
QByteArray merged(const QStringList& parts, ShardPartFormat* format = nullptr)
{
    ShardMerge merge(parts);
    if (format)
        *format = merge.format();
    QByteArray out;
    merge.run([&](QByteArrayView bytes) { out.append(bytes.data(), bytes.size()); });
    return out;
}

// The message of the refusal of merging the parts (empty when it merged).
std::string refusal(const QStringList& parts)
{
    try {
        merged(parts);
    } catch (const ShardMergeError& e) {
        return e.what();
    }
    return {};
}

} // namespace

TEST(ShardMerge, ShardedExportsMergeIntoTheWholeRunsBytes)
{
    constexpr int Lines = 40;
    for (const ExportFormat format : { ExportFormat::Csv, ExportFormat::JsonLines }) {
        ResultsModel whole;
        fillShard(whole, Lines, RowShard());
        // The bytes every merge below must reproduce, made from all 40 rows with no shard.
        const QByteArray expected = exportResults(whole, format);
        // 45 shards of 40 lines: five parts have no rows at all.
        for (const int count : { 1, 2, 3, 7, 45 }) {
            SCOPED_TRACE(testing::Message()
                << (format == ExportFormat::Csv ? "csv" : "jsonl") << ", " << count << " shards");
            TempDir dir;
            QStringList parts;
            for (int k = 1; k <= count; ++k) {
                ResultsModel shard;
                fillShard(shard, Lines, RowShard(k, count));
                parts.append(dir.write(QStringLiteral("part-%1").arg(k), exportResults(shard, format)));
            }
            // The order the parts are named in does not matter.
            std::shuffle(parts.begin(), parts.end(), *QRandomGenerator::global());
            // Value-initialized, so the check below shows that the merge told the format from the
            // parts' content alone.
            ShardPartFormat detected {};
            EXPECT_EQ(merged(parts, &detected), expected);
            EXPECT_EQ(detected, format == ExportFormat::Csv ? ShardPartFormat::Csv : ShardPartFormat::JsonLines);
        }
    }
}

TEST(ShardMerge, ReportPartsKeepOneHeader)
{
    TempDir dir;
    // The header each report part starts with; the merge writes it once and interleaves the rows
    // of all parts by their first field, so "none.tsv", which holds only the header, adds nothing.
    const QByteArray header = "row\turl\tresult\toutcome\n";
    const QString a = dir.write("a.tsv", header + "1\thttp://a/\t2\t\n3\thttp://c/\\tx\t0\tHTTP 404\n");
    const QString b = dir.write("b.tsv", header + "2\thttp://b/\t1\t\n");
    const QString none = dir.write("none.tsv", header);
    ShardPartFormat format {};
    EXPECT_EQ(merged({ b, none, a }, &format),
        header + "1\thttp://a/\t2\t\n2\thttp://b/\t1\t\n3\thttp://c/\\tx\t0\tHTTP 404\n");
    EXPECT_EQ(format, ShardPartFormat::Report);
}

TEST(ShardMerge, LargeRecordsCrossTheReadBuffer)
{
    // A match far larger than a part's read buffer, with line breaks and quotes all through it.
    QString big;
    // 40000 repetitions of six characters give a 240000-character match, each repetition holding a
    // comma, a quote, a CRLF and a bar.
    for (int i = 0; i < 40000; ++i)
        big += QStringLiteral("x,\"\r\n|");
    ResultsModel whole;
    whole.setRowCount(3);
    RowResult result;
    result.phase = RowPhase::Done;
    result.values = QStringList { big, "y" };
    result.count = 2;
    for (int r = 0; r < 3; ++r) {
        whole.setCell(r, ColumnUrl, QStringLiteral("http://h/%1").arg(r));
        whole.setResult(r, result);
    }
    for (const ExportFormat format : { ExportFormat::Csv, ExportFormat::JsonLines }) {
        TempDir dir;
        QStringList parts;
        for (int k = 1; k <= 2; ++k) {
            ResultsModel shard;
            shard.setRowCount(k == 1 ? 2 : 1);
            for (int r = 0; r < shard.rowCount(); ++r) {
                // Part 1 takes cells 0 and 2 of whole and part 2 takes cell 1; the numbers set
                // below, 1 and 3 then 2, put them back in whole's order.
                shard.setCell(r, ColumnUrl, whole.cell(k - 1 + 2 * r, ColumnUrl));
                shard.setResult(r, result);
            }
            shard.setRowNumbers(k == 1 ? std::vector<int> { 1, 3 } : std::vector<int> { 2 });
            parts.append(dir.write(QStringLiteral("part-%1").arg(k), exportResults(shard, format)));
        }
        EXPECT_EQ(merged(parts), exportResults(whole, format));
    }
}

TEST(ShardMerge, RefusesPartsThatCannotMergeNamingTheFile)
{
    TempDir dir;
    const QByteArray csvHeader = "row,url,match\r\n";
    // Row 1 comes twice in a row here, its second match quoted across a CRLF; one CSV part may do
    // this, since each match is a record of its own, and so csv1 is never the file a case below
    // names.
    const QString csv1
        = dir.write("one.csv", csvHeader + "1,http://a/,x\r\n1,http://a/,\"y\r\n\"\r\n3,http://c/,z\r\n");
    const QString csv2 = dir.write("two.csv", csvHeader + "2,http://b/,w\r\n");
    const QString jsonl = dir.write("one.jsonl", "{\"row\":1,\"url\":\"http://a/\"}\n");
    const QString tsv = dir.write("one.tsv", "row\turl\tresult\toutcome\n1\thttp://a/\t1\t\n");
    struct Case {
        const char* name;
        QStringList parts;
        // The file the message must name, and words it must hold.
        QString file;
        const char* words;
    };
    // The CSV case of a row twice in one part is allowed, while the JSON Lines one is refused,
    // since a JSON Lines part carries one record for each row.
    const Case cases[] = {
        { "overlapping CSV parts", { csv1, csv2, dir.write("over.csv", csvHeader + "3,http://c/,z\r\n") },
            dir.path("over.csv"), "row 3 is also in" },
        { "a CSV part out of row order", { csv2, dir.write("back.csv", csvHeader + "3,u,a\r\n1,u,b\r\n") },
            dir.path("back.csv"), "row 1 comes after row 3" },
        { "a JSON Lines part out of row order", { jsonl, dir.write("back.jsonl", "{\"row\":4}\n{\"row\":2}\n") },
            dir.path("back.jsonl"), "not in row order" },
        { "a JSON Lines row twice in one part", { dir.write("twice.jsonl", "{\"row\":4}\n{\"row\":4}\n") },
            dir.path("twice.jsonl"), "row 4 comes twice" },
        { "a report row twice across parts", { tsv, tsv }, tsv, "row 1 is also in" },
        { "CSV and JSON Lines", { csv1, jsonl }, jsonl, "of one format" },
        { "CSV and a report", { tsv, csv2 }, csv2, "of one format" },
        { "a txt export", { dir.write("one.txt", "anna@example.com\r\nbob@example.com\r\n") }, dir.path("one.txt"),
            "--format csv or --format jsonl" },
        { "an empty part among CSV parts", { csv1, dir.write("empty.csv", "") }, dir.path("empty.csv"),
            "of one format" },
        { "a CSV header of another kind", { csv2, dir.write("hdr.csv", "row,url,match,extra\r\n") },
            dir.path("hdr.csv"), "header differs" },
        { "a CSV part cut inside a quoted match", { dir.write("cut.csv", csvHeader + "1,u,\"a\r\nb") },
            dir.path("cut.csv"), "cut short" },
        { "a JSON Lines part cut before its line feed", { dir.write("cut.jsonl", "{\"row\":1}\n{\"row\":2}") },
            dir.path("cut.jsonl"), "cut short" },
        { "a JSON Lines line without a row", { dir.write("norow.jsonl", "{\"row\":1}\n{\"url\":\"x\"}\n") },
            dir.path("norow.jsonl"), "record 2 has no row number" },
        { "a CSV record without a row", { dir.write("norow.csv", csvHeader + "x,u,a\r\n") }, dir.path("norow.csv"),
            "has no row number" },
        { "a CSV record ending in a bare LF", { dir.write("lf.csv", csvHeader + "1,u,a\n") }, dir.path("lf.csv"),
            "LF without CR" },
        { "a missing part", { csv1, dir.path("missing.csv") }, dir.path("missing.csv"), "cannot read" },
        { "a folder", { csv1, dir.dir().path() }, dir.dir().path(), "folder" },
    };
    // A refusal must begin with the path of the offending part and a colon; a merge that succeeds
    // gives an empty message, which fails both checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = refusal(c.parts);
        EXPECT_TRUE(QString::fromStdString(message).startsWith(c.file + ": ")) << message;
        EXPECT_NE(message.find(c.words), std::string::npos) << message;
    }
}

// An empty CSV part is refused as of another format, yet an empty JSON Lines part is taken as a
// shard that held no rows; the same empty part may be named twice because it brings no row that
// could overlap.
TEST(ShardMerge, EmptyJsonLinesPartsAreShardsWithoutRows)
{
    TempDir dir;
    const QString empty = dir.write("empty.jsonl", "");
    const QString one = dir.write("one.jsonl", "{\"row\":2}\n");
    EXPECT_EQ(merged({ empty, one, empty }), QByteArray("{\"row\":2}\n"));
    EXPECT_EQ(merged({ empty }), QByteArray());
}

TEST(ShardMerge, TakesTheRowOfTheOuterObjectOnly)
{
    TempDir dir;
    // The row key of the outer object, wherever it stands and however the rest is spaced.
    const QString good = dir.write("good.jsonl",
        "{\"a\":\"\\\"row\\\":9\",\"row\":1}\n"
        "{\"m\":[\"row\",{\"row\":8}], \"row\" : 2 ,\"x\":\"\\\\\"}\n"
        "{\"row\":3,\"url\":\"row\"}\n");
    // The three lines come back byte for byte, their spacing and key order untouched.
    EXPECT_EQ(merged({ good }), dir.read("good.jsonl"));
    // None of these gives a usable row: zero, a string, a fraction, a negative number, a row only
    // in a nested object, another key, a leading zero, an object left open, text after the object,
    // and a number too large to hold.
    for (const char* line :
        { "{\"row\":0}", "{\"row\":\"3\"}", "{\"row\":1.5}", "{\"row\":-1}", "{\"a\":{\"row\":2}}", "{\"rows\":2}",
            "{\"row\":02}", "{\"row\":2", "{\"row\":2} x", "{\"row\":99999999999999999999}" }) {
        SCOPED_TRACE(line);
        const QString part = dir.write("bad.jsonl", QByteArray(line) + '\n');
        EXPECT_NE(refusal({ part }).find("record 1 has no row number"), std::string::npos) << refusal({ part });
    }
}
