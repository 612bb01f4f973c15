#include "results/ResultsExport.h"

#include "results/StringGridUtil.h"
#include "text/FileUtil.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cstring>

namespace
{

// The pieces of UTF-8 bytes cut at sep (not empty), one per line with CR LF; none for no bytes. The output is
// sized for the worst case once and cut back, and the separator is found by its first byte.
void appendUtf8Pieces(QByteArray& out, QByteArrayView bytes, QByteArrayView sep)
{
    const qsizetype n = bytes.size();
    if (n == 0)
        return;
    const qsizetype start = out.size();
    out.resize(start + n + 2 * (n / sep.size() + 1));
    char* o = out.data() + start;
    const char* const p = bytes.data();
    const auto first = static_cast<unsigned char>(sep.front());
    qsizetype from = 0;
    for (qsizetype at = 0; at + sep.size() <= n;) {
        const void* hit = std::memchr(p + at, first, std::size_t(n - sep.size() + 1 - at));
        if (!hit)
            break;
        at = static_cast<const char*>(hit) - p;
        if (std::memcmp(p + at, sep.data(), std::size_t(sep.size())) != 0) {
            ++at;
            continue;
        }
        std::memcpy(o, p + from, std::size_t(at - from));
        o += at - from;
        *o++ = '\r';
        *o++ = '\n';
        at += sep.size();
        from = at;
    }
    // A separator at the very end ends the last piece instead of starting an empty one.
    if (from == 0 || from < n) {
        std::memcpy(o, p + from, std::size_t(n - from));
        o += n - from;
        *o++ = '\r';
        *o++ = '\n';
    }
    out.truncate(o - out.constData());
}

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
    if (!cutInUtf8 || separator.isEmpty()) {
        for (const QString& piece : splitFields(value, separator)) {
            out += piece.toUtf8();
            out += "\r\n";
        }
        return;
    }
    appendUtf8Pieces(out, value.toUtf8(), separator.toUtf8());
}

// The text export of a row's values: its match list text cut at "||".
void appendMatchPieces(QByteArray& out, const MatchValues& values)
{
    if (values.isEmpty())
        return;
    if (!values.isPlainUtf8()) {
        appendPieces(out, values.joined(), FieldSeparator);
        return;
    }
    appendUtf8Pieces(out, values.joinedUtf8(), "||");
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

void appendCsvField(QByteArray& out, QByteArrayView field)
{
    const bool quoted = std::any_of(
        field.begin(), field.end(), [](char c) { return c == ',' || c == '"' || c == '\r' || c == '\n'; });
    if (!quoted) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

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
        if (values.isPlainUtf8())
            appendCsvField(out, values.utf8At(i));
        else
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
        appendMatchPieces(out, grid.result(r).values);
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
        appendMatchPieces(out, result.values);
        return;
    }
}

void ExportResultsToFile(const ResultsModel& grid, const QString& path, ExportFormat format)
{
    writeFileWhole(path, exportResults(grid, format));
}
