/*
 * Formats the per-row TSV report, either for a whole grid or a line at a time, and the messages
 * for rows whose matches were lost. runReportTsv is runReportHeader followed by
 * appendRunReportLine for each grid row, so a streamed report and a whole one come out the same.
 */
#include "cli/RunReport.h"

#include "results/StringGridUtil.h"

namespace
{

// Works on UTF-8 bytes. Bytes of multi-byte sequences are never tab, LF, CR or backslash, so they
// pass through unchanged. Example: "a<TAB>b\c" becomes "a\tb\\c".
QByteArray tsvField(const QString& text)
{
    QByteArray out;
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

QByteArray runReportHeader()
{
    return "row\turl\tresult\toutcome\tattempts\tstatus\tfinal_url\tcharset\n";
}

void appendRunReportLine(QByteArray& out, int rowNumber, const QString& url, const RowResult& result)
{
    // Column 3 as the grid shows it.
    QString shown;
    // Only running and done rows show text in column 3; any other phase leaves it empty.
    if (result.phase == RowPhase::Running)
        shown = runningRowText();
    else if (result.phase == RowPhase::Done)
        shown = QString::number(result.count);
    const RowOutcome& outcome = result.outcome;
    // The status column stays empty when there is no positive HTTP status.
    out += QByteArray::number(rowNumber) + '\t' + tsvField(url) + '\t' + tsvField(shown) + '\t'
        + tsvField(outcome.text) + '\t' + QByteArray::number(outcome.attempts) + '\t'
        + (outcome.httpStatus > 0 ? QByteArray::number(outcome.httpStatus) : QByteArray()) + '\t'
        + tsvField(outcome.finalUrl) + '\t' + tsvField(outcome.charset) + '\n';
}

QByteArray runReportTsv(const ResultsModel& grid)
{
    QByteArray out = runReportHeader();
    for (int r = 0; r < grid.rowCount(); ++r)
        appendRunReportLine(out, grid.rowNumber(r), grid.cell(r, ColumnUrl), grid.result(r));
    return out;
}

QString lostMatchesLine(int rowNumber, const RowOutcome& outcome)
{
    return QStringLiteral("row %1: %2; its matches are not in the export").arg(rowNumber).arg(outcome.text);
}

QStringList lostMatchesLines(const ResultsModel& grid)
{
    QStringList lines;
    for (int r = 0; r < grid.rowCount(); ++r) {
        const RowOutcome& outcome = grid.result(r).outcome;
        if (outcome.kind == OutcomeKind::MatchesLost)
            lines.append(lostMatchesLine(grid.rowNumber(r), outcome));
    }
    return lines;
}
