// The rows around the grid, driven offscreen: the row details pane, the filter, a dropped URL file,
// the shortcuts, the row's context menu and the Run menu's runs of some rows (against a local
// server).
#include "MainWindowFixture.h"
#include "engine/RunController.h"
#include "results/StringGridUtil.h"
#include "support/TestHttpServer.h"
#include "ui/BrowserUtil.h"
#include "ui/ResultsGrid.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace
{

// The pattern each row carries after "||". It matches every element from <v> to </v> with no "<"
// inside. For example, "<p><v>one</v></p>" gives the single match "<v>one</v>".
const char* const Values = "<v>[^<]*</v>";

// Adds a local HTTP server whose handlers count their requests per path. Tests can then check
// which rows a run actually fetched, and how often.
class MainWindowRows : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        // The base set-up comes first. All routes are registered before server.start().
        MainWindowFixture::SetUp();
        // Line feeds leave a page before matching: the second value is "twolines".
        server.serve("/values.html", "<p><v>left||right</v> and <v>two\nlines</v></p>");
        // Counted, so a test can check how often this page was fetched. For example, eight rows
        // point at it in the failed-rows test.
        server.get("/one.html", [this](const httplib::Request& req, httplib::Response& res) {
            count(req.path);
            res.set_content("<p><v>one</v></p>", "text/html");
        });
        server.serve("/none.html", "<p>nothing here</p>");
        // Not found on the first request of each path, found from then on; counts every request.
        server.get(R"(/flaky/(\w+)\.html)", [this](const httplib::Request& req, httplib::Response& res) {
            // count returns the total after this request. The first request of a path therefore
            // sees 1 and gets the 404, and every later request gets the page.
            if (count(req.path) == 1) {
                res.status = 404;
                res.set_content("gone for now", "text/plain");
                return;
            }
            // The body carries the request path, so the match shows which page answered. For
            // example, /flaky/a.html answers "<v>back /flaky/a.html</v>".
            res.set_content("<v>back " + req.path + "</v>", "text/html");
        });
        // Holds its answer until the test lets it go (bounded, so a failing test still ends).
        server.get("/slow.html", [this](const httplib::Request&, httplib::Response& res) {
            // The deadline lets the handler return even if no test sets release.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // release is atomic because the test thread sets it while a server thread polls it
            // here.
            while (!release && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            res.set_content("<v>slow</v>", "text/html");
        });
        // Keep-alive is cut to one second so that stop() does not wait long on idle connections.
        server.server().set_keep_alive_timeout(1);
        server.start();
    }

    void TearDown() override
    {
        // Releases a held /slow.html handler first, so it does not wait out its 20 seconds while
        // the windows and the server shut down.
        release = true;
        MainWindowFixture::TearDown();
        // The server stops last, after the base fixture has torn down the windows and their run.
        server.stop();
    }

    QString url(const std::string& path) const
    {
        // Builds one URL-file line in the form "<base>/one.html||<v>[^<]*</v>": the address, then
        // the pattern after "||".
        return QString::fromStdString(server.baseUrl() + path) + QStringLiteral("||") + QLatin1String(Values);
    }
    int count(const std::string& path)
    {
        // Handlers run on server threads, so the map is only touched under the mutex.
        const std::lock_guard lock(mutex);
        // Returns the count after this request; the first request of a path returns 1.
        return ++requests[path];
    }
    int requestsOf(const std::string& path)
    {
        const std::lock_guard lock(mutex);
        // operator[] inserts a zero for a path never asked for, so such a path reads as 0
        // requests.
        return requests[path];
    }

    // Loads the lines and runs them all, answering the end message.
    void loadAndRun(const QStringList& lines)
    {
        // The end message is expected before the click, because the scripted prompter has to know
        // it before the run ends and shows it.
        load(urlFile("urls.txt", lines));
        prompter.expectMessage("Extraction terminated");
        form->ButtonStartClick();
        ASSERT_TRUE(ended()) << prompter.asked.join(" | ").toStdString();
    }
    bool ended()
    {
        // Waits up to waitFor's default 20 seconds for the run controller to leave its running
        // state.
        return waitFor([this] { return !ws->run().isRunning(); });
    }
    QString field(const char* name) const { return child<QLineEdit>(name)->text(); }
    QString matchesShown() const { return child<QPlainTextEdit>("MemoMatches")->toPlainText(); }
    // Uses findChild directly, not child, so a missing action gives nullptr without a failed
    // expectation. Callers assert on that themselves.
    QAction* action(const char* name) const { return form->findChild<QAction*>(QLatin1String(name)); }
    QStringList shownUrls() const
    {
        QStringList urls;
        // The grid's model holds only the rows the filter shows, in load order.
        QAbstractItemModel* shown = child<ResultsGrid>("StringGrid1")->model();
        for (int r = 0; r < shown->rowCount(); ++r)
            urls.append(shown->index(r, ColumnUrl).data().toString().section(QLatin1Char('/'), 3));
        return urls;
    }

    TestHttpServer server;
    std::mutex mutex;
    // Requests per path, guarded by mutex.
    std::map<std::string, int> requests;
    // Set by tests or TearDown to let the held /slow.html answer go.
    std::atomic<bool> release { false };
};

QString accessibleName(QObject* o)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o);
    // Returns the name assistive technology would read, or an empty string when the object has no
    // accessible interface.
    return a ? a->text(QAccessible::Name) : QString();
}

} // namespace

TEST_F(MainWindowRows, PaneFollowsTheCurrentRowWhileARunFillsIt)
{
    // One processor, so the two rows run one at a time.
    makeWindow(1);
    // /gone.html has no route, so that row fails with HTTP 404.
    load(urlFile("urls.txt", { url("/values.html"), url("/gone.html") }));
    // Before any run the pane shows "Not run", and Copy matches is disabled because there is
    // nothing to copy.
    form->setCurrentRow(0);
    EXPECT_EQ(field("EditRowOutcome"), "Not run");
    EXPECT_FALSE(child<QPushButton>("ButtonCopyMatches")->isEnabled());

    prompter.expectMessage("Extraction terminated");
    form->ButtonStartClick();
    ASSERT_TRUE(ended()) << prompter.asked.join(" | ").toStdString();
    // Refreshed by the run, without the row being chosen again: each value whole on a line of its own.
    EXPECT_EQ(matchesShown(), "<v>left||right</v>\n<v>twolines</v>");
    // Two matches: the "||" inside the first value does not split it here, unlike in the text
    // export.
    EXPECT_EQ(field("EditRowCount"), "2");
    EXPECT_EQ(field("EditRowOutcome"), "Page fetched");
    EXPECT_EQ(field("EditRowStatus"), "200");
    EXPECT_EQ(field("EditRowCharset"), "utf-8 (from the HTTP header)");
    // The copy puts the same newline-joined text on the clipboard.
    child<QPushButton>("ButtonCopyMatches")->click();
    EXPECT_EQ(QApplication::clipboard()->text(), "<v>left||right</v>\n<v>twolines</v>");
    auto* memo = child<QPlainTextEdit>("MemoMatches");
    // Read-only but selectable by keyboard, so the matches can be selected and copied without
    // being edited.
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_TRUE(memo->textInteractionFlags() & Qt::TextSelectableByKeyboard);

    // The failed row: its outcome and facts, no matches.
    child<ResultsGrid>("StringGrid1")->setCurrentIndex(child<ResultsGrid>("StringGrid1")->model()->index(1, 0));
    // Choosing a cell through the grid's own index moves the form's current row as well.
    EXPECT_EQ(form->currentRow(), 1);
    EXPECT_EQ(matchesShown(), "");
    EXPECT_EQ(field("EditRowCount"), "0");
    EXPECT_EQ(field("EditRowOutcome"), "HTTP 404");
    // One attempt for the 404 row.
    EXPECT_EQ(field("EditRowAttempts"), "1");
    EXPECT_EQ(field("EditRowStatus"), "404");
    // Only the ending is checked, because the base URL carries the server's port.
    EXPECT_TRUE(field("EditRowFinalUrl").endsWith("/gone.html")) << field("EditRowFinalUrl").toStdString();

    // Names for people and assistive technology; View > Row details hides and shows the pane.
    auto* pane = child<QWidget>("GroupBoxRowDetails");
    EXPECT_EQ(accessibleName(pane), "Row details");
    EXPECT_EQ(accessibleName(memo), "Matches");
    EXPECT_EQ(accessibleName(child<QWidget>("EditRowOutcome")), "Outcome");
    // Checked with ASSERT_NE because action() does not report a missing action.
    QAction* toggle = action("MenuItemRowDetails");
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), "Row details");
    EXPECT_TRUE(toggle->isChecked());
    // The form is never shown, so the test checks isHidden (an explicit hide) rather than
    // isVisible. Each trigger flips the checked state.
    toggle->trigger();
    EXPECT_TRUE(pane->isHidden());
    toggle->trigger();
    EXPECT_FALSE(pane->isHidden());
}

TEST_F(MainWindowRows, FilterShowsItsRowsAndExportStillTakesEveryRow)
{
    // Two processors: rows may finish in any order, but each row keeps its own result.
    makeWindow(2);
    // In order: values (2 matches), none (0), gone (404), one (1), none (0).
    loadAndRun({ url("/values.html"), url("/none.html"), url("/gone.html"), url("/one.html"), url("/none.html") });
    auto* mode = child<QComboBox>("ComboBoxShow");
    auto* text = child<QLineEdit>("EditFilterUrls");
    auto* showing = child<QLabel>("LabelShowing");
    EXPECT_EQ(child<QLabel>("LabelShow")->buddy(), mode);
    EXPECT_EQ(accessibleName(text), "Filter URLs");
    EXPECT_EQ(text->placeholderText(), "Filter URLs");
    QStringList items;
    for (int i = 0; i < mode->count(); ++i)
        items.append(mode->itemText(i));
    // The item order fixes the indices used below: 0 all rows, 1 failed, 2 with matches, 3 without
    // matches.
    EXPECT_EQ(items, (QStringList { "All rows", "Failed rows", "Rows with matches", "Rows without matches" }));
    // The "Showing" label stays hidden while no filter is set.
    EXPECT_TRUE(showing->isHidden());

    // Row 3 (one.html) is made current, so the test can see what happens when the filter hides it.
    form->setCurrentRow(3);
    // Each case pairs a mode with a filter text. Mode 3 with "NONE" keeps both none.html rows and
    // drops gone.html, so the text match ignores case. Mode 0 with "e.h" drops only values.html,
    // whose name has "s.h".
    const struct {
        int mode;
        const char* text;
        QStringList urls;
    } cases[] = {
        { 1, "", { "gone.html" } },
        { 2, "", { "values.html", "one.html" } },
        { 3, "", { "none.html", "gone.html", "none.html" } },
        { 3, "NONE", { "none.html", "none.html" } },
        { 0, "e.h", { "none.html", "gone.html", "one.html", "none.html" } },
    };
    // Each case sets the mode, then the text, and reads the shown rows in load order.
    for (const auto& c : cases) {
        mode->setCurrentIndex(c.mode);
        text->setText(QLatin1String(c.text));
        EXPECT_EQ(shownUrls(), c.urls) << c.mode << " " << c.text;
        EXPECT_FALSE(showing->isHidden());
        // For example, mode 2 shows 2 rows, which reads "Showing 2 of 5 rows".
        EXPECT_EQ(showing->text(), QStringLiteral("Showing %1 of 5 rows").arg(c.urls.size()));
        // The counters count every row.
        EXPECT_EQ(child<QLabel>("LabelTotalUrls")->text(), "5");
    }
    // Row 3 was current; filtered out, the pane shows nothing.
    EXPECT_EQ(form->currentRow(), -1);
    // With no current row left, every pane field is empty.
    EXPECT_EQ(field("EditRowOutcome"), "");

    // The prompter answers the save dialog with this path and replaces the file if it already
    // exists.
    const QString out = dir.path(QStringLiteral("out.txt"));
    prompter.expectSaveFile(out, ExistingFile::Replace);
    prompter.expectMessage("Export completed!");
    // The last case still hides values.html, yet its matches open the file below: the export takes
    // every row, not just the shown ones.
    form->ExportTxtFileClick();
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The text export splits the match lists at "||", as ever.
    EXPECT_EQ(file.readAll(), "<v>left\r\nright</v>\r\n<v>twolines</v>\r\n<v>one</v>\r\n");

    // Clearing both the text and the mode removes the filter, which hides the label again and
    // shows all five rows.
    text->clear();
    mode->setCurrentIndex(0);
    EXPECT_TRUE(showing->isHidden());
    EXPECT_EQ(shownUrls().size(), 5);
}

TEST_F(MainWindowRows, DroppedFileLoadsAndTheDialogsStartInTheLastFolder)
{
    // The default of four processors.
    makeWindow();
    const QString path = urlFile("dropped.txt", { url("/one.html"), url("/none.html") });
    QMimeData mime;
    // One local file URL is what the form takes from a drop.
    mime.setUrls({ QUrl::fromLocalFile(path) });
    // The events are sent straight to the form, so the window need not be shown.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form, &drop);
    // Loading a dropped file finishes asynchronously, so the test waits for isLoading to clear
    // before reading the rows.
    ASSERT_TRUE(waitFor([this] { return !form->isLoading(); }));
    EXPECT_EQ(ws->rows().rowCount(), 2);
    EXPECT_EQ(child<QLabel>("LabelTotalUrls")->text(), "2");
    // The path field shows the dropped file, as after a Load.
    EXPECT_EQ(child<QLineEdit>("TextField1")->text(), path);

    // Two files, or something that is no file, are not taken.
    QMimeData two;
    // The same file twice still counts as two files and is refused.
    two.setUrls({ QUrl::fromLocalFile(path), QUrl::fromLocalFile(path) });
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &two, Qt::LeftButton, Qt::NoModifier);
    // A new event starts out accepted, so acceptance is cleared first. Otherwise the check could
    // pass without the form refusing anything.
    refused.setAccepted(false);
    QApplication::sendEvent(form, &refused);
    EXPECT_FALSE(refused.isAccepted());

    // Load and Export start where the last file was.
    prompter.expectOpenFile(QString());
    // The open dialog is answered with an empty path; only the folder it opened in is checked.
    form->ButtonLoad1Click();
    // The last folder is the dropped file's folder, the temporary directory.
    EXPECT_EQ(prompter.lastFolder, dir.dir().path());
    const QString elsewhere = dir.path(QStringLiteral("sub"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // Saving the export into "sub" makes it the last folder.
    prompter.expectSaveFile(elsewhere + QStringLiteral("/out.txt"), ExistingFile::Replace);
    prompter.expectMessage("Export completed!");
    form->ExportTxtFileClick();
    prompter.expectOpenFile(QString());
    form->ButtonLoad1Click();
    // The next Load opens where the export was saved.
    EXPECT_EQ(prompter.lastFolder, elsewhere);
}

TEST_F(MainWindowRows, ShortcutsReachTheirCommands)
{
    makeWindow(1);
    // Shown in the menus (the actions carry them) and in the tooltips.
    const std::pair<const char*, QKeySequence> keys[] = { { "MenuItemLoad", QKeySequence("Ctrl+O") },
        { "MenuItemExportTxt", QKeySequence("Ctrl+E") }, { "MenuItemFilterUrls", QKeySequence("Ctrl+L") },
        { "MenuItemStart", QKeySequence("F5") }, { "MenuItemAbort", QKeySequence("Esc") } };
    // Each action carries its shortcut, which is what puts it in the menus.
    for (const auto& [name, key] : keys) {
        ASSERT_NE(action(name), nullptr) << name;
        EXPECT_EQ(action(name)->shortcut(), key) << name;
    }
    // Each tooltip also names its key.
    EXPECT_TRUE(child<QWidget>("ButtonLoad1")->toolTip().contains("Ctrl+O"));
    EXPECT_TRUE(child<QWidget>("ButtonStart")->toolTip().contains("F5"));
    EXPECT_TRUE(child<QWidget>("ButtonAbort")->toolTip().contains("Esc"));
    EXPECT_TRUE(child<QWidget>("ButtonExport")->toolTip().contains("Ctrl+E"));
    EXPECT_TRUE(child<QWidget>("EditFilterUrls")->toolTip().contains("Ctrl+L"));

    // Shortcuts reach only an active window, so the form is shown and activated before any key
    // press.
    form->show();
    QApplication::setActiveWindow(form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    const auto press = [this](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Keys go to the grid, so they must work from the window and not from one focused button.
        QTest::keyClick(child<QWidget>("StringGrid1"), Qt::Key(key), modifiers);
    };
    prompter.expectOpenFile(QString());
    press(Qt::Key_O, Qt::ControlModifier);
    // The open dialog's expectation was used, so Ctrl+O reached Load.
    EXPECT_TRUE(prompter.allUsed());
    prompter.expectSaveFile(QString(), ExistingFile::Replace);
    // Ctrl+E reaches the export's save dialog even with no rows loaded.
    press(Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(prompter.allUsed());
    press(Qt::Key_L, Qt::ControlModifier);
    // Ctrl+L moves focus to the filter field.
    EXPECT_EQ(QApplication::focusWidget(), child<QWidget>("EditFilterUrls"));

    // F5 starts, Esc aborts the run under way: the slow first row holds the second back.
    load(urlFile("urls.txt", { url("/slow.html"), url("/one.html") }));
    // Focus goes back to the grid because Ctrl+L left it in the filter field.
    child<QWidget>("StringGrid1")->setFocus();
    press(Qt::Key_F5);
    // F5 starts the run synchronously, so it is already running right after the key press.
    ASSERT_TRUE(ws->run().isRunning());
    EXPECT_TRUE(action("MenuItemAbort")->isEnabled());
    EXPECT_FALSE(action("MenuItemStart")->isEnabled());
    // LabelCompleted counts rows started. It reads 1 once the held slow row is under way and the
    // second row is waiting.
    ASSERT_TRUE(waitFor([this] { return child<QLabel>("LabelCompleted")->text() == "1"; }));
    // As Load, a dropped file waits for the run's end.
    QMimeData mime;
    mime.setUrls({ QUrl::fromLocalFile(urlFile("other.txt", { url("/one.html") })) });
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Acceptance is cleared first, so the check below proves the form refused the drop during the
    // run.
    enter.setAccepted(false);
    QApplication::sendEvent(form, &enter);
    EXPECT_FALSE(enter.isAccepted());
    prompter.expectMessage("Extraction aborted");
    press(Qt::Key_Escape);
    // Esc sets the stop flag in the workspace settings.
    EXPECT_TRUE(ws->settings().StopThreadingFlag);
    // The held page is let go, so row 0 ends with its one match. Row 1 never started.
    release = true;
    ASSERT_TRUE(ended());
    EXPECT_EQ(ws->rows().cell(0, ColumnMatchesNumber), "1");
    EXPECT_EQ(ws->rows().cell(1, ColumnMatchesNumber), "");
}

TEST_F(MainWindowRows, ContextMenuCopiesOpensAndRunsTheRowAgain)
{
    makeWindow(1);
    loadAndRun({ url("/values.html"), url("/flaky/a.html"), url("/flaky/b.html") });
    ASSERT_EQ(ws->rows().cell(1, ColumnMatchesNumber), "0");
    // rowMenu aims the shared actions at a row; the menu is never shown, and its actions are
    // triggered directly.
    QMenu* menu = form->rowMenu(0);
    QStringList items;
    // Separators are skipped, leaving only the commands.
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            items.append(a->text());
    EXPECT_EQ(items, (QStringList { "Copy URL", "Open URL", "Copy matches", "Run this row again" }));

    action("MenuItemCopyUrl")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromStdString(server.baseUrl()) + "/values.html");
    action("MenuItemCopyMatches")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "<v>left||right</v>\n<v>twolines</v>");
    QStringList opened;
    // The opener is replaced so no browser starts. It is reset to nullptr right after.
    setUrlOpener([&](const QUrl& u) {
        opened.append(u.toString());
        return true;
    });
    action("MenuItemOpenUrl")->trigger();
    setUrlOpener(nullptr);
    EXPECT_EQ(opened, QStringList { QString::fromStdString(server.baseUrl()) + "/values.html" });

    // A row without matches has nothing to copy; running row 1 again leaves rows 0 and 2 as they were.
    form->rowMenu(1);
    // After rowMenu(1) the actions target row 1, which has no matches.
    EXPECT_FALSE(action("MenuItemCopyMatches")->isEnabled());
    // Row 0's result and row 2's tooltip are snapshotted to compare after the rerun.
    const RowResult row0 = ws->rows().result(0);
    const QVariant tip2 = ws->rows().index(2, ColumnMatchesNumber).data(Qt::ToolTipRole);
    prompter.expectMessage("Extraction terminated");
    // Only row 1 runs again; its second request to /flaky/a.html is found.
    action("MenuItemRunRowAgain")->trigger();
    ASSERT_TRUE(ended());
    EXPECT_EQ(ws->rows().cell(1, ColumnMatchesNumber), "1");
    EXPECT_EQ(ws->rows().cell(1, ColumnMatches), "<v>back /flaky/a.html</v>");
    EXPECT_EQ(ws->rows().result(0).values, row0.values);
    EXPECT_EQ(ws->rows().result(0).outcome.text, row0.outcome.text);
    EXPECT_EQ(ws->rows().cell(2, ColumnMatchesNumber), "0");
    EXPECT_EQ(ws->rows().index(2, ColumnMatchesNumber).data(Qt::ToolTipRole), tip2);
    // Row 2's page was not fetched again.
    EXPECT_EQ(requestsOf("/flaky/b.html"), 1);
}

TEST_F(MainWindowRows, RunFailedRowsAgainRunsExactlyTheFailedRows)
{
    // Two processors.
    makeWindow(2);
    QAction* again = action("MenuItemRunFailed");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->text(), "Run failed rows again");
    QStringList menus;
    for (QAction* a : form->menuBar()->actions())
        menus.append(a->text());
    EXPECT_EQ(menus, (QStringList { "File", "Run", "Settings", "View", "Help" }));
    // Disabled before any run, as no row has failed yet.
    EXPECT_FALSE(again->isEnabled());

    QStringList lines;
    // r % 3 == 1 picks rows 1, 4, 7 and 10 for the flaky pages; the other eight rows fetch
    // /one.html.
    for (int r = 0; r < 12; ++r)
        lines.append(r % 3 == 1 ? url("/flaky/r" + std::to_string(r) + ".html") : url("/one.html"));
    loadAndRun(lines);
    const int onePages = requestsOf("/one.html");
    EXPECT_EQ(onePages, 8);
    EXPECT_TRUE(again->isEnabled());
    // Every row's result is kept to compare with after the second run.
    std::vector<RowResult> before;
    for (int r = 0; r < 12; ++r)
        before.push_back(ws->rows().result(r));

    prompter.expectMessage("Extraction terminated");
    again->trigger();
    // The trigger starts the run synchronously, and the action is disabled while it runs.
    EXPECT_TRUE(ws->run().isRunning());
    EXPECT_FALSE(again->isEnabled());
    ASSERT_TRUE(ended()) << prompter.asked.join(" | ").toStdString();

    // The failed rows were fetched a second time, the others not at all and unchanged.
    EXPECT_EQ(requestsOf("/one.html"), onePages);
    for (int r = 0; r < 12; ++r) {
        if (r % 3 == 1) {
            // Each flaky path is requested twice: the first answer is the 404, the second is
            // found.
            EXPECT_EQ(requestsOf("/flaky/r" + std::to_string(r) + ".html"), 2) << r;
            EXPECT_EQ(ws->rows().cell(r, ColumnMatchesNumber), "1") << r;
            EXPECT_FALSE(ws->rows().result(r).failed()) << r;
        } else {
            EXPECT_EQ(ws->rows().result(r).values, before[size_t(r)].values) << r;
            // An unchanged elapsed time shows the row was not run again.
            EXPECT_EQ(ws->rows().result(r).outcome.elapsedMs, before[size_t(r)].outcome.elapsedMs) << r;
        }
    }
    // The summary counts the rows of this run; nothing failed is left.
    EXPECT_TRUE(form->statusBar()->currentMessage().startsWith("4 pages, 0 failed, 4 matches"))
        << form->statusBar()->currentMessage().toStdString();
    // LabelCompleted counts only this run's four rows.
    EXPECT_EQ(child<QLabel>("LabelCompleted")->text(), "4");
    // Nothing failed is left, so the action is disabled again.
    EXPECT_FALSE(again->isEnabled());
}
