#pragma once

#include "cli/RunReport.h"
#include "engine/RunLimits.h"
#include "results/ResultsExport.h"
#include "results/RowShard.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

class ResultsModel;

// Exit status of glimmerpick-cli.
enum CliExit : int {
    // The run completed (pages may have failed).
    CliExitCompleted = 0,
    // An identity file missing or unreadable, or a result that could not be written.
    CliExitFailure = 1,
    // Usage error, unreadable URL file, an output or report file that cannot be written, a refused start.
    CliExitUsage = 2
    // 128 + the signal (130 SIGINT, 143 SIGTERM): the run was stopped and what it did was written
    // (InterruptSignals).
};

struct CommandLineOptions {
    QString urlFile;
    // Empty: the export goes to standard output.
    QString outputFile;
    ExportFormat format = ExportFormat::Text;
    // Only this shard's lines of the URL file are run; exports and report keep the lines' numbers.
    RowShard shard;
    // Empty: no report.
    QString reportFile;
    // Empty: the resources folder beside the executable.
    QString resourcesDir;
    // Set: the library entry with this description is applied to every row before the run.
    std::optional<QString> regexName;
    int threads = 1;
    int timeoutSeconds = RunLimits::DefaultCliTimeoutSeconds;
    bool enableProxies = false;
    // The largest page taken, in MiB (--max-page-mb).
    int maxPageMiB = 128;
    bool removeDuplicated = false;
    bool quiet = false;
    // Further attempts after a transient failure (--retries), fetches in flight per origin (--per-host,
    // 0 = no cap), HTTP/1.1 only (--http1.1).
    int retries = 2;
    int perHost = 8;
    bool http11 = false;
    // Set: every finished row is appended to this journal, and the rows it holds are not run again.
    QString journalFile;
    // With a journal: its failed rows run again too (stopped rows always do).
    bool retryFailed = false;
};

// One extraction run without a window, on the GUI's workspace (engine, identity lists, library):
// checks that the output and report files can be written, loads the identity lists, checks the
// URL file in one pass (it reads, every row has a pattern, its rows are counted), refuses what
// Start would refuse, then runs with no start pause over the rows read from the file as the run
// goes, and writes the export (to the output file or to out) and the report in row order as rows
// end, each on its own. The first SIGINT or
// SIGTERM stops the run and the rows done are written. With a journal, the rows it records are taken
// from it instead of being fetched, and each row that ends is appended to it at once. Progress and
// messages go to err, one line each. Returns a CliExit value or 128 + the signal.
// Needs a QCoreApplication on this thread; its event loop runs here while the run goes.
int runCommandLine(const CommandLineOptions& options, std::FILE* out, std::FILE* err);

// `--list-regex`: the library's entries, one line each, on out. Returns a CliExit value.
int listRegexLibrary(const QString& resourcesDir, std::FILE* out, std::FILE* err);
