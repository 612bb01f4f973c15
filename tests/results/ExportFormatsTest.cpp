// The exports that keep each match with its row, read back by readers that are not ours: Python's
// csv module for CSV, Qt's JSON parser for JSON Lines.
#include "results/ResultsExport.h"
#include "results/StringGridUtil.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace
{

// Commas, quotes, bare CR and LF, CRLF, the field separator "||" and its single bars, an empty
// value, surrounding spaces, characters outside the BMP and a leading "=". Each must read back
// exactly as written.
const QStringList TrickyValues = { "plain", "a,b", "say \"hi\", ok", "\"", "cr\rinside", "lf\ninside", "crlf\r\nx",
    "\r\n", "p||q", "||", "|", "", " padded ", "\U0001F600 \u00e9\u4e2d\U00010348", "=1+2" };
// A URL holding a comma and quotes, so that the url field itself needs CSV quoting.
const QString OddUrl = QStringLiteral("http://c/?q=1,2&s=\"x\"");

// Row numbers 3, 6, ... as a shard's rows have them. Row 3: every tricky value, as a run leaves
// them; 6: a failed fetch; 9: two values written as column texts; 12: a page without matches;
// 15: never run.
void fillFixture(ResultsModel& m)
{
    m.setRowCount(5);
    // The row numbers differ from the positions, so the exports have to take them from
    // setRowNumbers and not from position + 1.
    m.setRowNumbers({ 3, 6, 9, 12, 15 });
    const char* const urls[] = { "http://a/", "http://b/", "", "http://d/", "http://e/" };
    for (int r = 0; r < 5; ++r)
        m.setCell(r, ColumnUrl, QString::fromUtf8(urls[r]));
    // Row 2's URL starts empty and is then replaced, so the quoted URL belongs to the row whose
    // matches are written as text.
    m.setCell(2, ColumnUrl, OddUrl);
    RowResult tricky;
    tricky.phase = RowPhase::Done;
    tricky.count = int(TrickyValues.size());
    tricky.values = TrickyValues;
    m.setResult(0, tricky);
    RowResult failed;
    failed.phase = RowPhase::Done;
    failed.outcome.kind = OutcomeKind::HttpStatus;
    failed.outcome.httpStatus = 404;
    failed.outcome.text = QStringLiteral("HTTP 404");
    // A finished row with an HTTP 404 outcome and no values: it adds no CSV records but still gets
    // a JSON line.
    m.setResult(1, failed);
    m.setCell(2, ColumnMatchesNumber, QStringLiteral("2"));
    // The trailing "||" ends the last value, so this row yields the matches "a" and "b" and no
    // empty third one.
    m.setCell(2, ColumnMatches, QStringLiteral("a||b||"));
    // A count of "0" written as text. Row 4 is never touched and stays not run.
    m.setCell(3, ColumnMatchesNumber, QStringLiteral("0"));
}

// The CSV file's records as Python's csv module reads them (strict: bad quoting is an error).
QList<QStringList> readWithPython(const QString& csvPath, const TempDir& dir)
{
    // findExecutable searches PATH. A missing python3 is reported as a failure, not as a skipped
    // test.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty()) {
        ADD_FAILURE() << "python3 not found: the CSV reader of this test";
        return {};
    }
    // newline='' leaves the CR and LF inside quoted fields to the csv module. strict=True makes
    // bad quoting raise an error. The records go to stdout as a JSON array of arrays.
    const QString script = dir.write(QStringLiteral("read.py"),
        "import csv, json, sys\n"
        "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
        "    json.dump(list(csv.reader(f, strict=True)), sys.stdout)\n");
    QProcess p;
    p.start(python, { script, csvPath });
    // After 30 s the process is killed and then waited for, so that it does not keep running past
    // the test.
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "python3 did not end";
        return {};
    }
    const QByteArray err = p.readAllStandardError();
    // A non-zero exit, such as one raised by strict mode, is reported together with Python's
    // stderr.
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString() << err.toStdString();
    QList<QStringList> records;
    // If the output did not parse, doc.array() is empty and no records are returned.
    for (const QJsonValue& record : doc.array()) {
        QStringList fields;
        for (const QJsonValue& field : record.toArray())
            fields.append(field.toString());
        records.append(fields);
    }
    return records;
}

} // namespace

TEST(ExportCsv, EveryMatchReadsBackExactlyWithItsRowAndUrl)
{
    ResultsModel m;
    fillFixture(m);
    TempDir dir;
    const QString path = dir.path(QStringLiteral("out.csv"));
    ExportResultsToFile(m, path, ExportFormat::Csv);
    const QByteArray bytes = dir.read(QStringLiteral("out.csv"));
    // The file written to disk must hold exactly the bytes exportCsv returns.
    EXPECT_EQ(bytes, exportCsv(m));

    // One record follows the header per match. Rows 6, 12 and 15 have no matches and add none, and
    // row 9's text "a||b||" adds two.
    QList<QStringList> expected = { { "row", "url", "match" } };
    for (const QString& v : TrickyValues)
        expected.append({ "3", "http://a/", v });
    expected.append({ "9", OddUrl, "a" });
    expected.append({ "9", OddUrl, "b" });
    EXPECT_EQ(readWithPython(path, dir), expected);

    // Quoted only where needed, quotes doubled, CR LF after every record, no byte-order mark.
    EXPECT_TRUE(bytes.startsWith("row,url,match\r\n3,http://a/,plain\r\n3,http://a/,\"a,b\"\r\n"))
        << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\r\n3,http://a/,\"say \"\"hi\"\", ok\"\r\n")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("\r\n3,http://a/,\"lf\ninside\"\r\n3,http://a/,\"crlf\r\nx\"\r\n"))
        << bytes.toStdString();
    // An empty match leaves nothing after the last comma, and " padded " is written unquoted with
    // its spaces.
    EXPECT_TRUE(bytes.contains("\r\n3,http://a/,\r\n3,http://a/, padded \r\n")) << bytes.toStdString();
    EXPECT_TRUE(
        bytes.endsWith("\r\n9,\"http://c/?q=1,2&s=\"\"x\"\"\",a\r\n9,\"http://c/?q=1,2&s=\"\"x\"\"\",b\r\n"))
        << bytes.toStdString();

    // An empty model still gets the header record.
    EXPECT_EQ(exportCsv(ResultsModel()), QByteArray("row,url,match\r\n"));
}

TEST(ExportJsonLines, OneObjectPerRowWithItsMatchesAndOutcome)
{
    ResultsModel m;
    fillFixture(m);
    const QByteArray bytes = exportJsonLines(m);
    ASSERT_TRUE(bytes.endsWith('\n'));
    // chopped(1) drops the final newline so that split gives one entry per row and no empty last
    // entry.
    const QList<QByteArray> lines = bytes.chopped(1).split('\n');

    // The fixture leaves the fetch's facts neutral but for the 404's status.
    const auto row = [](int number, const QString& url, const QStringList& matches, const QString& outcome) {
        // count is the number of matches, attempts is 0, status is null except for the 404, and
        // final_url and charset are empty.
        return QJsonObject { { "row", number }, { "url", url }, { "count", int(matches.size()) },
            { "matches", QJsonArray::fromStringList(matches) }, { "outcome", outcome }, { "attempts", 0 },
            { "status", outcome == "HTTP 404" ? QJsonValue(404) : QJsonValue() }, { "final_url", "" },
            { "charset", "" } };
    };
    // Every row gets a line, including rows without matches. Row 12's count was written as "0" yet
    // its outcome is empty, while row 15, never run, carries notRunOutcome().
    const QJsonObject expected[] = {
        row(3, "http://a/", TrickyValues, ""),
        row(6, "http://b/", {}, "HTTP 404"),
        row(9, OddUrl, { "a", "b" }, ""),
        row(12, "http://d/", {}, ""),
        row(15, "http://e/", {}, notRunOutcome()),
    };
    ASSERT_EQ(lines.size(), std::size(expected)) << bytes.toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i].toStdString());
        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(lines[i], &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
        // Comparing whole objects fails on any key that is extra, missing or different.
        EXPECT_EQ(doc.object(), expected[i]);
    }
    // Unlike the CSV export, an empty model gives no bytes at all.
    EXPECT_TRUE(exportJsonLines(ResultsModel()).isEmpty());
}
