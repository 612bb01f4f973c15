#include "results/ResultsExport.h"

#include "results/StringGridUtil.h"
#include "text/FileUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>

namespace
{

// One cell's pieces, one per line with CR LF.
void appendPieces(QByteArray& out, const QString& value, const QString& separator)
{
    if (value.isEmpty())
        return;
    // Each cell is converted once and cut in UTF-8, where a whole separator can only match at a
    // character boundary: the pieces of splitFields, without a string per piece. A separator with
    // a surrogate code unit of its own could cut a pair, so it takes the slow path.
    const bool cutInUtf8
        = std::none_of(separator.begin(), separator.end(), [](QChar c) { return c.isSurrogate(); });
    if (!cutInUtf8) {
        for (const QString& piece : splitFields(value, separator)) {
            out += piece.toUtf8();
            out += "\r\n";
        }
        return;
    }
    const QByteArray sep = separator.toUtf8();
    const QByteArray bytes = value.toUtf8();
    qsizetype from = 0;
    if (!sep.isEmpty()) {
        for (qsizetype at; (at = bytes.indexOf(sep, from)) >= 0; from = at + sep.size()) {
            out.append(bytes.constData() + from, at - from);
            out += "\r\n";
        }
    }
    // A separator at the very end ends the last piece instead of starting an empty one.
    if (from == 0 || from < bytes.size()) {
        out.append(bytes.constData() + from, bytes.size() - from);
        out += "\r\n";
    }
}

} // namespace

QByteArray exportColumnValues(const ResultsModel& grid, int column, const QString& separator)
{
    QByteArray out;
    for (int r = 0; r < grid.rowCount(); ++r)
        appendPieces(out, grid.cell(r, column), separator);
    return out;
}

void ExportColumnValuesToTextFile(
    const ResultsModel& grid, const QString& path, int column, const QString& separator)
{
    writeFileWhole(path, exportColumnValues(grid, column, separator));
}

namespace
{

void appendCsvField(QByteArray& out, QStringView field)
{
    const bool quoted = std::any_of(
        field.begin(), field.end(), [](QChar c) { return c == u',' || c == u'"' || c == u'\r' || c == u'\n'; });
    if (!quoted) {
        out += field.toUtf8();
        return;
    }
    out += '"';
    out += field.toUtf8().replace('"', "\"\"");
    out += '"';
}

void appendCsvRecords(QByteArray& out, int rowNumber, const QString& url, const MatchValues& values)
{
    if (values.isEmpty())
        return;
    // Row number and URL are the same on every record of the row.
    QByteArray head = QByteArray::number(rowNumber) + ',';
    appendCsvField(head, url);
    head += ',';
    for (qsizetype i = 0; i < values.size(); ++i) {
        out += head;
        appendCsvField(out, values.at(i));
        out += "\r\n";
    }
}

void appendJsonLine(QByteArray& out, int rowNumber, const QString& url, const RowResult& result)
{
    const MatchValues& values = result.values;
    const QJsonObject row {
        { QStringLiteral("row"), rowNumber },
        { QStringLiteral("url"), url },
        { QStringLiteral("count"), int(values.size()) },
        { QStringLiteral("matches"), QJsonArray::fromStringList(values.toList()) },
        { QStringLiteral("outcome"), result.phase == RowPhase::Done ? result.outcome.text : notRunOutcome() },
        { QStringLiteral("attempts"), result.outcome.attempts },
        { QStringLiteral("status"),
            result.outcome.httpStatus > 0 ? QJsonValue(result.outcome.httpStatus) : QJsonValue() },
        { QStringLiteral("final_url"), result.outcome.finalUrl },
        { QStringLiteral("charset"), result.outcome.charset },
    };
    out += QJsonDocument(row).toJson(QJsonDocument::Compact);
    out += '\n';
}

} // namespace

QByteArray exportCsv(const ResultsModel& grid)
{
    QByteArray out = exportHeader(ExportFormat::Csv);
    for (int r = 0; r < grid.rowCount(); ++r)
        appendCsvRecords(out, grid.rowNumber(r), grid.cell(r, ColumnUrl), grid.result(r).values);
    return out;
}

QString notRunOutcome()
{
    return QStringLiteral("not run");
}

QByteArray exportJsonLines(const ResultsModel& grid)
{
    QByteArray out;
    for (int r = 0; r < grid.rowCount(); ++r)
        appendJsonLine(out, grid.rowNumber(r), grid.cell(r, ColumnUrl), grid.result(r));
    return out;
}

QByteArray exportResults(const ResultsModel& grid, ExportFormat format)
{
    switch (format) {
    case ExportFormat::Csv:
        return exportCsv(grid);
    case ExportFormat::JsonLines:
        return exportJsonLines(grid);
    case ExportFormat::Text:
        break;
    }
    return exportMatchLines(grid);
}

QByteArray exportMatchLines(const ResultsModel& grid)
{
    QByteArray out;
    for (int r = 0; r < grid.rowCount(); ++r)
        appendPieces(out, grid.result(r).values.joined(), FieldSeparator);
    return out;
}

QByteArray exportHeader(ExportFormat format)
{
    return format == ExportFormat::Csv ? QByteArray("row,url,match\r\n") : QByteArray();
}

void appendExportRow(
    QByteArray& out, ExportFormat format, int rowNumber, const QString& url, const RowResult& result)
{
    switch (format) {
    case ExportFormat::Csv:
        appendCsvRecords(out, rowNumber, url, result.values);
        return;
    case ExportFormat::JsonLines:
        appendJsonLine(out, rowNumber, url, result);
        return;
    case ExportFormat::Text:
        appendPieces(out, result.values.joined(), FieldSeparator);
        return;
    }
}

void ExportResultsToFile(const ResultsModel& grid, const QString& path, ExportFormat format)
{
    writeFileWhole(path, exportResults(grid, format));
}
