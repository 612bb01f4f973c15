#include "cli/CommandLineRun.h"

#include "app/ApplyRegex.h"
#include "app/Workspace.h"
#include "cli/InterruptSignals.h"
#include "cli/JournalResume.h"
#include "cli/StreamedResults.h"
#include "engine/RunController.h"
#include "engine/UpdateGUIThread.h"
#include "engine/UrlFileRows.h"
#include "engine/UrlJob.h"
#include "results/ResultsExport.h"
#include "results/StringGridUtil.h"
#include "text/FileUtil.h"

#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <map>
#include <new>
#include <system_error>

#include <unistd.h>

namespace
{

// The rows read ahead of the first one not yet written: a fixed part and a part per worker.
constexpr int ReadAheadRows = 2048;
constexpr int ReadAheadRowsPerThread = 64;

void say(std::FILE* err, const QString& text)
{
    // A notice may carry the window's CR LF; on the command line it stays one line.
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    std::fprintf(err, "glimmerpick-cli: %s\n", line.toUtf8().constData());
    std::fflush(err);
}

// The command line's progress: one line on standard error at every tick of the run's clock (on a
// terminal rewritten in place, else once a second), and at once when the run is being stopped.
class ConsoleProgress
{
public:
    ConsoleProgress(std::FILE* err, bool quiet, int rows) :
        m_err(err), m_quiet(quiet), m_terminal(isatty(fileno(err)) != 0), m_rows(rows)
    {
    }

    void show(const RunProgress& batch)
    {
        m_tally = batch.tally;
        if (m_quiet || !batch.elapsed)
            return;
        const QString text = formatElapsedTime(*batch.elapsed);
        const bool changed = text != m_timeText;
        m_timeText = text;
        if (m_terminal || changed)
            print();
    }

    // From now on every line ends in "stopping...", the first one at once.
    void stopping()
    {
        m_stopping = true;
        if (!m_quiet)
            print();
    }

    // Rows a resumed run took from its journal: the line counts them and says how many are left.
    void takenFromJournal(int taken, int failed, qint64 matches)
    {
        m_taken = taken;
        m_takenFailed = failed;
        m_takenMatches = matches;
    }

    // Ends a progress line left open on a terminal.
    void end()
    {
        if (m_terminal && m_progressShown)
            std::fputc('\n', m_err);
        m_progressShown = false;
    }

private:
    void print()
    {
        QString line = m_taken == 0 ? QStringLiteral("%1/%2 rows").arg(m_tally.completed).arg(m_rows)
                                    : QStringLiteral("%1/%2 rows (%3 from the journal, %4 left)")
                                          .arg(m_taken + m_tally.completed)
                                          .arg(m_taken + m_rows)
                                          .arg(m_taken)
                                          .arg(m_rows - m_tally.completed);
        line += QStringLiteral(", %1 matches, %2 failed")
                    .arg(m_takenMatches + m_tally.matches)
                    .arg(m_takenFailed + m_tally.failed);
        if (!m_timeText.isEmpty())
            line += QStringLiteral(", ") + m_timeText;
        if (m_stopping)
            line += QStringLiteral(", stopping...");
        std::fprintf(m_err, m_terminal ? "\r%s\033[K" : "%s\n", line.toUtf8().constData());
        std::fflush(m_err);
        m_progressShown = true;
    }

    std::FILE* m_err;
    const bool m_quiet;
    const bool m_terminal;
    const int m_rows;
    TallySnapshot m_tally;
    QString m_timeText;
    bool m_stopping = false;
    bool m_progressShown = false;
    int m_taken = 0;
    int m_takenFailed = 0;
    qint64 m_takenMatches = 0;
};

// Writes all of bytes and flushes; false when the stream refused any of it.
bool writeAll(std::FILE* out, const QByteArray& bytes)
{
    return std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out) == size_t(bytes.size())
        && std::fflush(out) == 0;
}

// Runs one write of what (for messages); a failure is named on a line of its own and does not stop
// the next write.
template <typename Write> bool writeOnItsOwn(std::FILE* err, const char* what, Write write)
{
    try {
        write();
        return true;
    } catch (const FileError& e) {
        say(err, QString::fromUtf8(e.what()));
    } catch (const std::bad_alloc&) {
        say(err, QStringLiteral("not enough memory to write %1").arg(QLatin1String(what)));
    }
    return false;
}

} // namespace

int listRegexLibrary(const QString& resourcesDir, std::FILE* out, std::FILE* err)
{
    Workspace workspace(resourcesDir);
    try {
        workspace.openLibrary();
    } catch (const LibraryError& e) {
        say(err, QString::fromUtf8(e.what()));
        return CliExitFailure;
    }
    QByteArray bytes;
    for (const RegexLibraryEntry& e : workspace.library().entries())
        bytes += libraryListLine(e).toUtf8() + '\n';
    if (!writeAll(out, bytes)) {
        say(err,
            QStringLiteral("cannot write the library list to standard output: %1")
                .arg(QString::fromStdString(std::generic_category().message(errno))));
        return CliExitFailure;
    }
    return CliExitCompleted;
}

int runCommandLine(const CommandLineOptions& options, std::FILE* out, std::FILE* err)
{
    // Asked before a long run, not after it.
    for (const QString& target : { options.outputFile, options.reportFile }) {
        if (target.isEmpty())
            continue;
        try {
            checkWritableTarget(target);
        } catch (const FileError& e) {
            say(err, QString::fromUtf8(e.what()));
            return CliExitUsage;
        }
    }

    if (!options.journalFile.isEmpty()) {
        if (const QString refusal = journalUrlFileRefusal(options.urlFile); !refusal.isEmpty()) {
            say(err, refusal);
            return CliExitUsage;
        }
    }

    seedIdentityRandom(QRandomGenerator::system()->generate64());
    // No start pause: nobody is there to press Abort.
    Workspace workspace(options.resourcesDir, 0);
    // The library is opened only when an entry is to be applied.
    try {
        workspace.startUp(options.regexName.has_value());
    } catch (const std::runtime_error& e) {
        say(err, QString::fromUtf8(e.what()));
        return CliExitFailure;
    }
    std::optional<RegexLibraryEntry> libraryEntry;
    if (options.regexName) {
        const RegexLibraryStore& store = workspace.library();
        const std::optional<int> position = store.findByDescription(*options.regexName);
        if (!position) {
            say(err,
                QStringLiteral("no entry \"%1\" in the regex library \"%2\" (--list-regex lists them)")
                    .arg(*options.regexName, store.path()));
            return CliExitUsage;
        }
        libraryEntry = store.entry(*position);
    }

    // One pass before the run: the file reads, the shard's rows are counted, and a row without a
    // pattern refuses the run before any request.
    const std::optional<QString> entryPattern = libraryEntry ? libraryEntry->regex_pattern : std::nullopt;
    UrlFileScan scan;
    try {
        scan = scanUrlFile(options.urlFile, options.shard, entryPattern);
    } catch (const FileError& e) {
        say(err, QString::fromUtf8(e.what()));
        return CliExitUsage;
    }

    RunSettings& settings = workspace.settings();
    settings.ThreadCount = options.threads;
    settings.TimeoutThreads = options.timeoutSeconds;
    settings.EnableProxies = options.enableProxies;
    settings.RemoveDuplicated = options.removeDuplicated;
    settings.MaxPageBytes = std::uint64_t(options.maxPageMiB) * 1024 * 1024;
    settings.Retries = options.retries;
    settings.PerHost = options.perHost;
    settings.ForceHttp11 = options.http11;
    RunController& controller = workspace.run();
    if (scan.firstWithoutPattern > 0) {
        say(err,
            QStringLiteral("row %1: %2").arg(scan.firstWithoutPattern).arg(RunController::noPatternRefusal()));
        return CliExitUsage;
    }
    // The row store is empty: only the extra check is left to refuse.
    if (const QString refusal = controller.startRefusal(); !refusal.isEmpty()) {
        say(err, refusal);
        return CliExitUsage;
    }
    if (const QString warning = proxyWarning(settings, workspace.lists()); !warning.isEmpty())
        say(err, QStringLiteral("warning: %1").arg(warning));

    // Opened before the run, so one that cannot be used costs nothing; the rows it holds are not
    // run, and take their places in the results from it.
    std::unique_ptr<RunJournal> journal;
    std::map<int, JournalRow> recorded;
    int taken = 0;
    int takenFailed = 0;
    qint64 takenMatches = 0;
    // A recorded row is taken unless it was stopped, or failed and --retry-failed runs it again.
    const auto takes = [&](int lineNumber) {
        const auto found = recorded.find(lineNumber);
        return found != recorded.end() && found->second.result.outcome.kind != OutcomeKind::Stopped
            && !(options.retryFailed && found->second.result.failed());
    };
    if (!options.journalFile.isEmpty()) {
        try {
            journal = RunJournal::open(options.journalFile, commandLineRunIdentity(options, libraryEntry));
        } catch (const std::runtime_error& e) {
            say(err, QString::fromUtf8(e.what()));
            return CliExitUsage;
        }
        if (journal->ignoredLines() > 0)
            say(err,
                QStringLiteral(
                    "journal \"%1\": %2 damaged line(s) ignored (a write cut short); their rows run again")
                    .arg(journal->path())
                    .arg(journal->ignoredLines()));
        recorded = journal->takeRecorded();
        for (auto it = recorded.begin(); it != recorded.end();) {
            // Rows of other shards or past the file's end are of no use here.
            if (it->first < 1 || it->first > scan.lines || !options.shard.contains(it->first)) {
                it = recorded.erase(it);
                continue;
            }
            if (takes(it->first)) {
                ++taken;
                takenFailed += it->second.result.failed() ? 1 : 0;
                takenMatches += it->second.result.count;
            }
            ++it;
        }
        if (!options.quiet && taken > 0)
            say(err,
                QStringLiteral("resuming from journal \"%1\": %2 rows taken from it, %3 left to run")
                    .arg(journal->path())
                    .arg(taken)
                    .arg(scan.rows - taken));
    }
    const int runRows = scan.rows - taken;
    UrlFileRows::Options rowOptions;
    rowOptions.shard = options.shard;
    if (libraryEntry) {
        rowOptions.pattern = libraryEntry->regex_pattern;
        rowOptions.replacement = libraryEntry->regex_replacement;
    }
    if (taken > 0)
        rowOptions.skip = takes;
    // Enough rows ahead to keep every worker busy between two deliveries of results.
    rowOptions.readAhead = ReadAheadRows + ReadAheadRowsPerThread * std::max(1, options.threads);
    const auto rows = std::make_shared<UrlFileRows>(options.urlFile, scan, runRows, std::move(rowOptions));
    scan.held.reset();

    StreamedResults::Targets targets;
    targets.format = options.format;
    targets.outputFile = options.outputFile;
    targets.out = out;
    targets.reportFile = options.reportFile;
    StreamedResults results(*rows, targets, &recorded);

    bool journalWritten = true;
    // A journal that fails mid-run is named once; the run and its export go on without it.
    const auto journalStep = [&](auto step) {
        if (!journal || !journalWritten)
            return;
        try {
            step();
        } catch (const std::exception& e) {
            say(err, QString::fromUtf8(e.what()));
            journalWritten = false;
        }
    };

    ConsoleProgress progress(err, options.quiet, runRows);
    progress.takenFromJournal(taken, takenFailed, takenMatches);
    RunSummary summary;
    QEventLoop loop;
    // First, so a row is in the journal before anything else is done with it.
    QObject::connect(&controller, &RunController::progress, &loop, [&](const RunProgress& batch) {
        journalStep([&] {
            for (const RowResult& r : batch.results)
                journal->append(rows->lineNumber(r.row), rows->url(r.row), r);
            journal->flush();
            journal->syncIfDue();
        });
    });
    QTimer journalSync;
    journalSync.setInterval(1000);
    QObject::connect(&journalSync, &QTimer::timeout, &loop, [&] { journalStep([&] { journal->syncIfDue(); }); });
    QObject::connect(&controller, &RunController::progress, &loop, [&](const RunProgress& batch) {
        // After the journal: the rows written are let go by the source.
        results.add(batch.results);
    });
    QObject::connect(&controller, &RunController::progress, &loop, [&](const RunProgress& batch) {
        // Nothing may escape into the event loop; a progress line is not worth ending the run for.
        try {
            progress.show(batch);
        } catch (...) {
        }
    });
    QObject::connect(&controller, &RunController::finished, &loop, [&](const RunSummary& s) {
        summary = s;
        loop.quit();
    });
    // The first signal stops the run, the rows under way too (they end as "stopped" within moments),
    // and the results so far are written; a second one ends the process at once.
    const InterruptSignals interrupts([&](int) {
        controller.requestStop();
        progress.stopping();
    });
    // Every row taken from the journal: nothing to run.
    if (runRows > 0) {
        if (!controller.startStream(rows)) {
            say(err, QStringLiteral("the run could not start"));
            return CliExitFailure;
        }
        if (journal)
            journalSync.start();
        loop.exec();
        journalSync.stop();
    }
    progress.end();
    journalStep([&] { journal->sync(); });

    // The journal's rows count as done, as if this run had fetched them.
    const int ranRows = summary.rows;
    summary.rows += taken;
    summary.started += taken;
    summary.fetched += taken - takenFailed;
    summary.failed += takenFailed;
    summary.matches += takenMatches;
    if (!options.quiet && interrupts.received() == 0) {
        const QString resumed
            = taken == 0 ? QString() : QStringLiteral(" %1 from the journal, %2 run;").arg(taken).arg(ranRows);
        say(err,
            QStringLiteral("%1 rows:%2 %3 fetched, %4 failed, %5 matches, %6 s")
                .arg(summary.rows)
                .arg(resumed)
                .arg(summary.fetched)
                .arg(summary.failed)
                .arg(summary.matches)
                .arg(double(summary.elapsedMs) / 1000.0, 0, 'f', 2));
    }
    if (summary.notRun > 0 && !summary.stopped) {
        // Only when threads could not be made: the export would look complete and not be.
        say(err,
            QStringLiteral("%1 of %2 rows were not run: only %3 of %4 worker threads could be started; "
                           "nothing written")
                .arg(summary.notRun)
                .arg(summary.rows)
                .arg(summary.workersStarted)
                .arg(summary.workers));
        return CliExitFailure;
    }

    // The rows not written yet, then both files completed; one that cannot be written never costs
    // the other.
    bool written = true;
    for (const QString& error : results.finish()) {
        say(err, error);
        written = false;
    }
    if (const QString error = rows->error(); !error.isEmpty()) {
        say(err, error);
        written = false;
    }
    // A row that ran out of memory lost its matches: the export is not whole, so say which rows.
    for (const QString& line : results.lostMatches()) {
        say(err, line);
        written = false;
    }
    written = written && journalWritten;

    // Also a signal that came while the results were being written: they are complete then.
    if (const int stoppedBy = interrupts.received(); stoppedBy != 0) {
        say(err,
            QStringLiteral("interrupted by %1: %2 of %3 rows done (%4 fetched, %5 failed, %6 matches)")
                .arg(InterruptSignals::name(stoppedBy))
                .arg(summary.started)
                .arg(summary.rows)
                .arg(summary.fetched)
                .arg(summary.failed)
                .arg(summary.matches));
        return InterruptSignals::exitStatus(stoppedBy);
    }
    return written ? CliExitCompleted : CliExitFailure;
}
