#include "app/Workspace.h"

#include "app/ApplyRegex.h"
#include "app/MainWindowRules.h"
#include "app/ResourcePaths.h"
#include "engine/RunController.h"
#include "engine/UrlJob.h"
#include "results/ResultsExport.h"
#include "text/FileUtil.h"

#include <QDir>
#include <QtDebug>

#include <new>

Workspace::Workspace(const QString& resourcesDir, int startPauseMs) :
    m_resourcesDir(ResourcePaths().prepare(resourcesDir).dir),
    m_run(std::make_unique<RunController>(m_rows, m_settings, urlJobFactory(m_settings, m_lists), startPauseMs))
{
    m_run->setStartCheck([this] { return proxyRefusal(m_settings, m_lists); });
}

Workspace::~Workspace() = default;

QString Workspace::libraryPath() const
{
    return QDir::toNativeSeparators(m_resourcesDir + QStringLiteral("data.db"));
}

void Workspace::startUp(bool withLibrary)
{
    if (withLibrary)
        openLibrary();
    ReloadSettingsList();
}

void Workspace::openLibrary()
{
    m_library.open(libraryPath());
}

void Workspace::ReloadSettingsList()
{
    m_lists.ReloadSettingsList(m_resourcesDir);
}

Workspace::UrlRows Workspace::readUrlRows(const QString& path, const RowShard& shard)
{
    UrlRows read;
    read.lines = LoadFileToLines(path);
    if (read.lines.isEmpty())
        return read;
    try {
        // Made apart from the grid, so its rows stay whole until the read ones are adopted.
        read.rows = RowStore::fromUrlLines(read.lines, shard, &read.numbers);
    } catch (const std::bad_alloc&) {
        // What was made so far goes with read: no half list is left to run.
        throw FileError(
            QStringLiteral("Cannot load file \"%1\". Not enough memory for its rows").arg(path).toStdString());
    }
    return read;
}

bool Workspace::adoptUrlRows(UrlRows read)
{
    // A file without a line leaves the rows as they were. Otherwise every row is replaced, so no
    // pattern or replacement of the previous rows (or typed into a cell) outlives the reload.
    if (read.lines.isEmpty())
        return false;
    m_rows.setRows(std::move(read.rows));
    if (!read.numbers.empty())
        m_rows.setRowNumbers(std::move(read.numbers));
    return true;
}

void Workspace::loadUrlFile(const QString& path, const RowShard& shard)
{
    adoptUrlRows(readUrlRows(path, shard));
}

QString Workspace::noRowsRefusal()
{
    return QStringLiteral("You must load urls before to apply regex");
}

QString Workspace::applyEntry(const RegexLibraryEntry& entry)
{
    if (m_rows.rowCount() == 0)
        return noRowsRefusal();
    applyLibraryEntry(m_rows, entry);
    return QString();
}

QString Workspace::applySelectedEntry(int selected)
{
    if (m_rows.rowCount() == 0)
        return noRowsRefusal();
    if (selected < 0 || selected >= m_library.count())
        return MainWindowRules::noLibraryEntryText();
    return applyEntry(m_library.entry(selected));
}

void Workspace::exportMatches(const QString& path) const
{
    ExportColumnValuesToTextFile(m_rows, path, ColumnMatches, FieldSeparator);
}

void Workspace::exportCsv(const QString& path) const
{
    ExportResultsToFile(m_rows, path, ExportFormat::Csv);
}

void Workspace::exportJsonLines(const QString& path) const
{
    ExportResultsToFile(m_rows, path, ExportFormat::JsonLines);
}
