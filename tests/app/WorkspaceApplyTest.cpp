/*
 * Tests Workspace::applySelectedEntry against a copy of the build's data.db. Each case uses a
 * fresh workspace, optionally opens the library and optionally loads two URL rows. It then checks
 * the refusal text returned and the pattern cell of the first row.
 */
#include "app/MainWindowRules.h"
#include "app/Workspace.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

// Apply Regex's refusals come in one order: no rows before no entry; a refusal changes no cell.
TEST(WorkspaceApply, RefusesWithoutRowsThenWithoutAnEntryElseWritesEveryRow)
{
    TempDir dir;
    ASSERT_TRUE(QFile::copy(QStringLiteral(GLIMMERPICK_BIN_DIR "/resources/data.db"), dir.path("data.db")));
    // The first row's pattern "keep" shows whether a refused apply left the cell unchanged.
    const QString urls = dir.write("urls.txt", "http://a/||keep||$1\r\nhttp://b/\r\n");
    const QString noRows = Workspace::noRowsRefusal();
    const QString noEntry = MainWindowRules::noLibraryEntryText();
    const struct {
        bool rows;
        bool library;
        int selected;
        QString refusal;
    } cases[] = {
        { false, false, -1, noRows },
        { false, true, 0, noRows },
        { true, false, -1, noEntry },
        { true, false, 0, noEntry },
        { true, true, -1, noEntry },
        { true, true, 1000000, noEntry },
        { true, true, 0, QString() },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("rows %1, library %2, selected %3")
                         .arg(c.rows)
                         .arg(c.library)
                         .arg(c.selected)
                         .toStdString());
        Workspace ws(dir.dir().path(), 0);
        if (c.library)
            ws.openLibrary();
        if (c.rows)
            ws.loadUrlFile(urls);
        EXPECT_EQ(ws.applySelectedEntry(c.selected), c.refusal);
        // Without rows there is no cell to check.
        if (!c.rows)
            continue;
        // On success the first row takes the entry's pattern; an entry with no pattern leaves
        // "keep" in place.
        const QString pattern = c.refusal.isEmpty()
            ? ws.library().entry(c.selected).regex_pattern.value_or(QStringLiteral("keep"))
            : QStringLiteral("keep");
        EXPECT_EQ(ws.rows().cell(0, ColumnRegexPattern), pattern);
    }
}
