#pragma once

#include "results/ResultsExport.h"
#include "results/RunJournal.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

class UrlFileRows;
class WholeFileWriter;

// A run's export and report written in the URL file's row order as its rows end: a row waits here
// only for the rows before it that are still under way (the run reads no further ahead than its
// source's window, which bounds the wait). A regular output file is a temporary until finish();
// standard output, devices and FIFOs get each row as its turn comes. A target that fails is named
// at finish() and written no more; the other goes on. Thread affinity: the run's front end.
class StreamedResults
{
public:
    struct Targets {
        ExportFormat format = ExportFormat::Text;
        // Empty: the export goes to out.
        QString outputFile;
        std::FILE* out = nullptr;
        // Empty: no report.
        QString reportFile;
    };

    // recorded: the journal's rows, for the rows the source leaves out of the run (by line number).
    StreamedResults(UrlFileRows& rows, const Targets& targets, const std::map<int, JournalRow>* recorded);
    ~StreamedResults();
    StreamedResults(const StreamedResults&) = delete;
    StreamedResults& operator=(const StreamedResults&) = delete;

    // Results of the run's rows (RowResult::row: the row's number in the run), in any order; the
    // rows whose turn has come are written at once.
    void add(const std::vector<RowResult>& results);
    // Writes every row left, a row of the run without a result as not run, and completes both
    // targets. Returns the messages of what could not be written (export first), one each.
    QStringList finish();
    // A line per row whose matches were lost for want of memory (lostMatchesLines).
    const QStringList& lostMatches() const { return m_lostMatches; }

private:
    struct Sink;
    void addRows(const std::vector<RowResult>& results);
    void writeRest();
    // Both targets fail with the memory message; their temporaries go.
    void outOfMemory();
    void writeRow(int lineNumber, const QString& url, const RowResult& result);
    void flush();

    UrlFileRows& m_rows;
    const Targets m_targets;
    const std::map<int, JournalRow>* m_recorded;
    std::map<int, RowResult> m_waiting;
    std::unique_ptr<Sink> m_export;
    std::unique_ptr<Sink> m_report;
    QByteArray m_exportBytes;
    QByteArray m_reportBytes;
    QStringList m_lostMatches;
};
