/*
 * Writes a run's export and report in URL-file order while results arrive out of order. add()
 * parks each result in m_waiting under its run row number. It then walks UrlFileRows with peek and
 * take, writing journal rows (m < 0) from the recorded map and run rows once their result has
 * come. Bytes build up in two buffers that are written to each Sink after every add. Each Sink
 * turns FileError or bad_alloc into a kept message and then stops writing. finish() writes the
 * remaining rows, flushing every 64 KiB, commits both files, and returns the kept messages.
 */
#include "cli/StreamedResults.h"

#include "cli/RunReport.h"
#include "engine/UrlFileRows.h"
#include "text/FileUtil.h"
#include "text/WholeFileWriter.h"

#include <cerrno>
#include <new>
#include <system_error>

// One target: a file (WholeFileWriter) or the caller's stream; once it fails, its message is kept
// and nothing more goes to it.
struct StreamedResults::Sink {
    std::unique_ptr<WholeFileWriter> file;
    std::FILE* stream = nullptr;
    // Names the target in the out-of-memory message.
    const char* what = "";
    QString error;

    bool failed() const { return !error.isEmpty(); }

    // Once a message is kept, later steps are skipped. On a new failure the file writer is
    // destroyed, which drops its temporary.
    template <typename Step> void guard(Step step)
    {
        if (failed())
            return;
        try {
            step();
        } catch (const FileError& e) {
            error = QString::fromUtf8(e.what());
        } catch (const std::bad_alloc&) {
            error = QStringLiteral("not enough memory to write %1").arg(QLatin1String(what));
        }
        if (failed())
            file.reset();
    }

    void write(const QByteArray& bytes, bool flush)
    {
        guard([&] {
            if (file) {
                file->write(bytes);
                if (flush)
                    file->flush();
                return;
            }
            if (!stream)
                return;
            // A short fwrite, or a failed fflush when flushing, is turned into a FileError
            // carrying errno's text, so guard records it like a file failure.
            if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream) != size_t(bytes.size())
                || (flush && std::fflush(stream) != 0))
                throw FileError(QStringLiteral("cannot write the export to standard output: %1")
                                    .arg(QString::fromStdString(std::generic_category().message(errno)))
                                    .toStdString());
        });
    }
};

StreamedResults::StreamedResults(
    UrlFileRows& rows, const Targets& targets, const std::map<int, JournalRow>* recorded) :
    m_rows(rows),
    m_targets(targets),
    m_recorded(recorded),
    m_export(std::make_unique<Sink>()),
    m_report(std::make_unique<Sink>())
{
    m_export->what = "the export";
    m_report->what = "the report";
    // Failures while opening files are kept as messages rather than thrown, and are reported by
    // finish().
    if (targets.outputFile.isEmpty())
        m_export->stream = targets.out;
    else
        m_export->guard([&] { m_export->file = std::make_unique<WholeFileWriter>(targets.outputFile); });
    if (!targets.reportFile.isEmpty())
        m_report->guard([&] { m_report->file = std::make_unique<WholeFileWriter>(targets.reportFile); });
    // The headers are only buffered here; they reach the targets with the first flush.
    m_exportBytes = exportHeader(targets.format);
    if (!targets.reportFile.isEmpty())
        m_reportBytes = runReportHeader();
}

// An unfinished writer drops its temporaries: the earlier files stay as they were.
StreamedResults::~StreamedResults() = default;

void StreamedResults::writeRow(int lineNumber, const QString& url, const RowResult& result)
{
    // A failed target gets no more bytes, so its buffer does not grow for nothing.
    if (!m_export->failed())
        appendExportRow(m_exportBytes, m_targets.format, lineNumber, url, result);
    if (!m_targets.reportFile.isEmpty() && !m_report->failed())
        appendRunReportLine(m_reportBytes, lineNumber, url, result);
    // Lost-match lines are collected whatever the state of the targets.
    if (result.outcome.kind == OutcomeKind::MatchesLost)
        m_lostMatches.append(lostMatchesLine(lineNumber, result.outcome));
}

void StreamedResults::flush()
{
    if (!m_exportBytes.isEmpty())
        m_export->write(m_exportBytes, true);
    if (!m_reportBytes.isEmpty())
        m_report->write(m_reportBytes, true);
    // Keeps the capacity for the next rows.
    m_exportBytes.truncate(0);
    m_reportBytes.truncate(0);
}

void StreamedResults::add(const std::vector<RowResult>& results)
{
    // Called from the event loop: nothing may escape into it.
    try {
        addRows(results);
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
}

void StreamedResults::outOfMemory()
{
    // A message already kept is not overwritten. The stream is dropped too, so neither target is
    // written again.
    for (Sink* sink : { m_export.get(), m_report.get() }) {
        if (!sink->failed())
            sink->error = QStringLiteral("not enough memory to write %1").arg(QLatin1String(sink->what));
        sink->file.reset();
        sink->stream = nullptr;
    }
    // Assigning empty arrays, unlike truncate, frees the buffers' memory.
    m_exportBytes = QByteArray();
    m_reportBytes = QByteArray();
}

void StreamedResults::addRows(const std::vector<RowResult>& results)
{
    // A second result for the same run row replaces the first.
    for (const RowResult& r : results)
        m_waiting[r.row] = r;
    while (const std::optional<UrlFileRows::Row> row = m_rows.peek()) {
        if (row->m < 0) {
            writeRow(row->lineNumber, row->url, m_recorded->at(row->lineNumber).result);
        } else {
            const auto found = m_waiting.find(row->m);
            // This row's result has not come yet, so it and every later row wait for a later add.
            if (found == m_waiting.end())
                break;
            writeRow(row->lineNumber, row->url, found->second);
            m_waiting.erase(found);
        }
        m_rows.take();
    }
    flush();
}

QStringList StreamedResults::finish()
{
    try {
        writeRest();
    } catch (const std::bad_alloc&) {
        outOfMemory();
    }
    QStringList errors;
    for (const Sink* sink : { m_export.get(), m_report.get() })
        if (sink->failed())
            errors.append(sink->error);
    return errors;
}

void StreamedResults::writeRest()
{
    // A run row that never got a result is written with a default RowResult.
    static const RowResult notRun;
    while (const std::optional<UrlFileRows::Row> row = m_rows.peek()) {
        if (row->m < 0) {
            writeRow(row->lineNumber, row->url, m_recorded->at(row->lineNumber).result);
        } else {
            const auto found = m_waiting.find(row->m);
            writeRow(row->lineNumber, row->url, found == m_waiting.end() ? notRun : found->second);
            if (found != m_waiting.end())
                m_waiting.erase(found);
        }
        m_rows.take();
        // Flushes once the two buffers together reach 64 KiB, which bounds memory over a long tail
        // of rows.
        if (m_exportBytes.size() + m_reportBytes.size() >= (qsizetype(1) << 16))
            flush();
    }
    flush();
    // Commit runs inside guard, so a failed commit becomes that target's message. A target that
    // failed earlier has no file left to commit.
    m_export->guard([&] {
        if (m_export->file)
            m_export->file->commit();
    });
    m_report->guard([&] {
        if (m_report->file)
            m_report->file->commit();
    });
}
