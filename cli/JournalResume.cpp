/*
 * Checks whether a URL file can back a journal, builds the identity a journal is matched against,
 * and moves journaled rows out of the results grid and back again. The identity holds the URL
 * file's hash, the library entry's hash and the options that change results, so a change to any of
 * them gives a different identity. takeRecordedRows and restoreRows are used as a pair around a
 * run, sharing one JournalSplit. The first leaves only the rows still to run in the grid and
 * records where each came from. The second writes the run's results into those places and gives
 * the whole list back to the grid.
 */
#include "cli/JournalResume.h"

#include "cli/CommandLineRun.h"
#include "library/RegexLibraryStore.h"
#include "text/FileUtil.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <utility>

namespace
{

// Streams the whole file through the hash rather than loading it, and returns 64 lowercase hex
// digits. A file that cannot be opened or read part way throws FileError with the path and Qt's
// error text.
QString fileSha256(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        throw FileError(QStringLiteral("Cannot read file \"%1\". %2").arg(path, file.errorString()).toStdString());
    return QString::fromLatin1(hash.result().toHex());
}

// NULL and empty differ: a NULL pattern leaves the file's patterns in place.
QString entrySha256(const RegexLibraryEntry& entry)
{
    // Each field is hashed as a presence flag, its UTF-8 text and a NUL byte. So a NULL field
    // ("0") and an empty one ("1") differ, and the NUL keeps the boundary between pattern and
    // replacement in the hash.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const std::optional<QString>& field : { entry.regex_pattern, entry.regex_replacement }) {
        hash.addData(field ? QByteArrayView("1") : QByteArrayView("0"));
        hash.addData(field.value_or(QString()).toUtf8());
        hash.addData(QByteArrayView("\0", 1));
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

// Only an existing path that is not a regular file is refused, such as a directory, a FIFO or a
// device. QFileInfo follows symbolic links, so a link to a regular file passes.
QString journalUrlFileRefusal(const QString& urlFile)
{
    const QFileInfo info(urlFile);
    // A missing file is the URL file's own error, named when it is read.
    if (!info.exists() || info.isFile())
        return QString();
    return QStringLiteral("--journal needs a URL file that can be read again: \"%1\" is not a regular file")
        .arg(urlFile);
}

RunIdentity commandLineRunIdentity(
    const CommandLineOptions& options, const std::optional<RegexLibraryEntry>& entry)
{
    // Each entry is its key, the option a user would change to alter it, and its value. The two
    // hash entries pass a trailing false that the other entries leave at its default. fileSha256
    // rereads the URL file here and may throw FileError. Without a library entry, the entry hash
    // is an empty text.
    return {
        { QStringLiteral("url_file_sha256"), QStringLiteral("the URL file's content"), fileSha256(options.urlFile),
            false },
        { QStringLiteral("shard"), QStringLiteral("--shard"),
            QStringLiteral("%1/%2").arg(options.shard.index()).arg(options.shard.count()) },
        { QStringLiteral("remove_duplicated"), QStringLiteral("-u/--remove-duplicated"),
            options.removeDuplicated ? QStringLiteral("yes") : QStringLiteral("no") },
        { QStringLiteral("max_page_mb"), QStringLiteral("--max-page-mb"), QString::number(options.maxPageMiB) },
        { QStringLiteral("regex"), QStringLiteral("-r/--regex"),
            options.regexName ? QStringLiteral("\"%1\"").arg(*options.regexName) : QStringLiteral("none") },
        { QStringLiteral("regex_entry_sha256"), QStringLiteral("the library entry's pattern or replacement"),
            entry ? entrySha256(*entry) : QString(), false },
    };
}

// Worked example: a grid has rows numbered 3, 5 and 7, and the journal holds 3 done and 7 stopped.
// Row 3 is taken, so runIndex becomes [1, 2] and the grid keeps rows 5 and 7 with numbers [5, 7].
// The row numbers are read before takeRows moves the rows out of the grid.
JournalSplit takeRecordedRows(ResultsModel& grid, RunJournal& journal, bool retryFailed)
{
    JournalSplit split;
    const int count = grid.rowCount();
    split.numbers.reserve(size_t(count));
    for (int r = 0; r < count; ++r)
        split.numbers.push_back(grid.rowNumber(r));
    split.rows = grid.takeRows();

    RowStore toRun;
    std::vector<int> toRunNumbers;
    std::map<int, JournalRow> recorded = journal.takeRecorded();
    for (int r = 0; r < count; ++r) {
        const auto found = recorded.find(split.numbers[size_t(r)]);
        // A row is taken only when it is recorded, was not stopped, and is not a failure that
        // retryFailed asks to run again.
        const bool take = found != recorded.end() && found->second.result.outcome.kind != OutcomeKind::Stopped
            && !(retryFailed && found->second.result.failed());
        if (take) {
            RowResult result = std::move(found->second.result);
            // The recorded result gets the row's index in the full list, which may differ from its
            // index in the run where it was recorded.
            result.row = r;
            ++split.taken;
            split.takenFailed += result.failed() ? 1 : 0;
            split.takenMatches += result.count;
            split.rows.setResult(r, std::move(result));
        } else {
            split.runIndex.push_back(r);
            toRun.appendRow(split.rows, r);
            toRunNumbers.push_back(split.numbers[size_t(r)]);
        }
    }
    grid.setRows(std::move(toRun));
    grid.setRowNumbers(std::move(toRunNumbers));
    return split;
}

void restoreRows(ResultsModel& grid, JournalSplit& split)
{
    // The i-th row of the run is the row at runIndex[i]; the loop stops at the shorter of the two.
    // A run row without a result gets an empty RowResult.
    const RowStore ran = grid.takeRows();
    for (size_t i = 0; i < size_t(ran.size()) && i < split.runIndex.size(); ++i) {
        const int r = split.runIndex[i];
        // The run changes results only; the rows' texts are those taken out.
        RowResult result = ran.result(int(i)) ? *ran.result(int(i)) : RowResult();
        result.row = r;
        split.rows.setResult(r, std::move(result));
    }
    // The rows and numbers are moved out of split, so split is spent after this call.
    grid.setRows(std::move(split.rows));
    grid.setRowNumbers(std::move(split.numbers));
}
