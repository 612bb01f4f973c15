#pragma once

#include "results/RunJournal.h"

#include <QString>

#include <optional>

struct CommandLineOptions;
struct RegexLibraryEntry;

// Why a journal cannot serve a run of this URL file (one that cannot be read again on resume, such
// as a pipe), or an empty text. Asked before the file is read.
QString journalUrlFileRefusal(const QString& urlFile);

// What of a run's results depends on, for its journal: the URL file's content and every option
// that changes results. Throws FileError when the URL file cannot be read again.
RunIdentity commandLineRunIdentity(
    const CommandLineOptions& options, const std::optional<RegexLibraryEntry>& entry);
