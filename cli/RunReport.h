#pragma once

#include "text/RowResult.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class ResultsModel;

// The per-row report: a header line, then row number (the line's in the URL file, 1-based), URL,
// column-3 text and the outcome's text, tab-separated, LF-ended, UTF-8. Tabs, line breaks and
// backslashes inside a field are written as \t, \n, \r and \\.
QByteArray runReportTsv(const ResultsModel& grid);
// The same a row at a time: the header line, and one row's line appended to out.
QByteArray runReportHeader();
void appendRunReportLine(QByteArray& out, int rowNumber, const QString& url, const RowResult& result);

// One message per row whose matches were lost for want of memory (so the export is not whole):
// "row N: <outcome>; its matches are not in the export".
QStringList lostMatchesLines(const ResultsModel& grid);
QString lostMatchesLine(int rowNumber, const RowOutcome& outcome);
