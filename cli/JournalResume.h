#pragma once

#include "results/RunJournal.h"
#include "results/StringGridUtil.h"

#include <QString>

#include <optional>
#include <vector>

struct CommandLineOptions;
struct RegexLibraryEntry;

// Why a journal cannot serve a run of this URL file (one that cannot be read again on resume, such
// as a pipe), or an empty text. Asked before the file is read.
QString journalUrlFileRefusal(const QString& urlFile);

// What of a run's results depends on, for its journal: the URL file's content and every option
// that changes results. Throws FileError when the URL file cannot be read again.
RunIdentity commandLineRunIdentity(
    const CommandLineOptions& options, const std::optional<RegexLibraryEntry>& entry);

// The rows of a resumed run: every row of the URL file (or shard) in order, those taken from the
// journal holding their recorded results, and where each row left for the run goes back.
struct JournalSplit {
    RowStore rows;
    std::vector<int> numbers;
    // For each row of the run, its index in rows.
    std::vector<int> runIndex;
    int taken = 0;
    int takenFailed = 0;
    qint64 takenMatches = 0;
};

// Takes the rows the journal recorded out of the grid, which keeps only the rows still to run (with
// their line numbers). A recorded row is taken unless it was stopped, or failed and retryFailed.
JournalSplit takeRecordedRows(ResultsModel& grid, RunJournal& journal, bool retryFailed);
// Puts every row back in its order: the grid then holds the whole list, the run's results and the
// journal's side by side.
void restoreRows(ResultsModel& grid, JournalSplit& split);
