// The main window's rows: the filter bar, the grid over its filtered view, the row details pane, the
// row's context menu, the Run menu and its runs of some rows, and dropping a URL file.
#include "app/MainWindowRules.h"
#include "app/Workspace.h"
#include "engine/RunController.h"
#include "results/ResultsFilterModel.h"
#include "results/RowDetails.h"
#include "results/RowFilter.h"
#include "results/StringGridUtil.h"
#include "ui/BrowserUtil.h"
#include "ui/FormBuilder.h"
#include "ui/Prompter.h"
#include "ui/ResultsFilterBar.h"
#include "ui/ResultsGrid.h"
#include "ui/RowDetailsPane.h"
#include "ui/formMain.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>

using namespace FormBuilder;
using namespace MainWindowRules;

namespace
{

// The one local file a drag carries, or an empty text.
QString droppedFile(const QMimeData* mime)
{
    // Several files, a remote link or missing MIME data all give an empty text, which both drag
    // handlers treat as a refusal.
    if (!mime || !mime->hasUrls() || mime->urls().size() != 1 || !mime->urls().front().isLocalFile())
        return QString();
    return mime->urls().front().toLocalFile();
}

} // namespace

// The grid reads the filtered model, but the details pane reads the unfiltered rows, so every row
// handed to the pane must first be mapped through sourceRow.
void TTFormMain::buildRowsArea(QWidget* panel)
{
    PanelFilter = new ResultsFilterBar(panel);
    m_shownRows = new ResultsFilterModel(m_ws.rows(), this);
    SplitterRows = named("SplitterRows", new QSplitter(Qt::Vertical, panel));
    // Neither the grid nor the details pane can be dragged down to zero height.
    SplitterRows->setChildrenCollapsible(false);
    StringGrid1 = named("StringGrid1", new ResultsGrid(*m_shownRows, SplitterRows));
    StringGrid1->setAccessibleName(QStringLiteral("Results"));
    GroupBoxRowDetails = new RowDetailsPane(m_ws.rows(), SplitterRows);
    SplitterRows->addWidget(StringGrid1);
    SplitterRows->addWidget(GroupBoxRowDetails);
    // Extra height goes three parts to the grid and one part to the details pane; for example, 400
    // spare pixels split into 300 and 100.
    SplitterRows->setStretchFactor(0, 3);
    SplitterRows->setStretchFactor(1, 1);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(PanelFilter);
    // The splitter stretches to fill the space left over, while the filter bar keeps its own
    // height.
    layout->addWidget(SplitterRows, 1);

    PopupMenuRow = named("PopupMenuRow", new QMenu(this));
    // Each action is returned so it can be stored, and rowMenu then enables or disables it for the
    // clicked row.
    const auto item = [this](const char* name, const QString& text, void (TTFormMain::*handler)()) {
        QAction* a = named(name, PopupMenuRow->addAction(text));
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    MenuItemCopyUrl = item("MenuItemCopyUrl", QStringLiteral("Copy URL"), &TTFormMain::MenuItemCopyUrlClick);
    MenuItemOpenUrl = item("MenuItemOpenUrl", QStringLiteral("Open URL"), &TTFormMain::MenuItemOpenUrlClick);
    MenuItemCopyMatches
        = item("MenuItemCopyMatches", QStringLiteral("Copy matches"), &TTFormMain::MenuItemCopyMatchesClick);
    PopupMenuRow->addSeparator();
    MenuItemRunRowAgain
        = item("MenuItemRunRowAgain", QStringLiteral("Run this row again"), &TTFormMain::MenuItemRunRowAgainClick);
    // Without this, Qt never calls dragEnterEvent or dropEvent on the window.
    setAcceptDrops(true);
}

void TTFormMain::buildRunMenu()
{
    MenuItemRun = named("MenuItemRun", menuBar()->addMenu(QStringLiteral("Run")));
    MenuItemStart = named("MenuItemStart", MenuItemRun->addAction(QStringLiteral("Start")));
    MenuItemStart->setShortcut(QKeySequence(Qt::Key_F5));
    connect(MenuItemStart, &QAction::triggered, this, &TTFormMain::ButtonStartClick);
    MenuItemAbort = named("MenuItemAbort", MenuItemRun->addAction(QStringLiteral("Abort")));
    MenuItemAbort->setShortcut(QKeySequence(Qt::Key_Escape));
    // Abort and the failed-rows rerun start disabled; syncRunActions turns them on once there is a
    // run or there are failed rows.
    MenuItemAbort->setEnabled(false);
    connect(MenuItemAbort, &QAction::triggered, this, &TTFormMain::ButtonAbortClick);
    MenuItemRun->addSeparator();
    MenuItemRunFailed
        = named("MenuItemRunFailed", MenuItemRun->addAction(QStringLiteral("Run failed rows again")));
    MenuItemRunFailed->setToolTip(QStringLiteral("Run only the rows whose fetch failed or was stopped"));
    MenuItemRunFailed->setEnabled(false);
    connect(MenuItemRunFailed, &QAction::triggered, this, &TTFormMain::MenuItemRunFailedClick);
    // The Run items are brought up to date each time the menu opens, so they match the buttons at
    // that moment.
    connect(MenuItemRun, &QMenu::aboutToShow, this, &TTFormMain::syncRunActions);
}

// This uses PanelFilter, StringGrid1 and m_shownRows, so buildRowsArea must run first.
void TTFormMain::connectRows()
{
    connect(PanelFilter, &ResultsFilterBar::filterChanged, this, &TTFormMain::FilterChange);
    connect(StringGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
        [this](const QModelIndex& current) {
            // The current row is a row of the filtered view; it is mapped to its source row for
            // the pane, and -1 clears the pane when nothing is current.
            GroupBoxRowDetails->showRow(current.isValid() ? m_shownRows->sourceRow(current.row()) : -1);
        });
    connect(StringGrid1, &QWidget::customContextMenuRequested, this, &TTFormMain::StringGrid1ContextMenu);
    // The showing label counts rows in both models, so a change in either one can change its text.
    for (QAbstractItemModel* model : std::initializer_list<QAbstractItemModel*> { m_shownRows, &m_ws.rows() }) {
        connect(model, &QAbstractItemModel::rowsInserted, this, &TTFormMain::refreshShowing);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &TTFormMain::refreshShowing);
        connect(model, &QAbstractItemModel::modelReset, this, &TTFormMain::refreshShowing);
    }
    // A new list of rows has no failed rows; a cleared grid neither.
    connect(&m_ws.rows(), &QAbstractItemModel::modelReset, this, &TTFormMain::syncRunActions);
    connect(&m_ws.rows(), &QAbstractItemModel::rowsRemoved, this, &TTFormMain::syncRunActions);
}

void TTFormMain::syncRunActions()
{
    // The menu items mirror the buttons; the rerun of failed rows also needs no run going, no file
    // being read and at least one failed row.
    MenuItemStart->setEnabled(ButtonStart->isEnabled());
    MenuItemAbort->setEnabled(ButtonAbort->isEnabled());
    MenuItemLoad->setEnabled(ButtonLoad1->isEnabled());
    MenuItemExportTxt->setEnabled(ButtonExport->isEnabled());
    const bool idle = !m_ws.run().isRunning() && !isLoading();
    MenuItemRunFailed->setEnabled(idle && hasFailedRows(m_ws.rows()));
}

void TTFormMain::refreshShowing()
{
    // The label is shown only while a filter is on, and its text is only rebuilt then, when it
    // would be seen.
    const bool on = m_shownRows->filter().isOn();
    if (on)
        LabelShowing->setText(showingRowsText(m_shownRows->rowCount(), m_ws.rows().rowCount()));
    LabelShowing->setVisible(on);
}

void TTFormMain::rememberFolder(const QString& file)
{
    m_lastFolder = QFileInfo(file).absolutePath();
}

int TTFormMain::currentRow() const
{
    const QModelIndex current = StringGrid1->currentIndex();
    // This returns a source row, or -1 when the grid has no current index.
    return current.isValid() ? m_shownRows->sourceRow(current.row()) : -1;
}

void TTFormMain::setCurrentRow(int row)
{
    // The row is a source row; if the filter hides it, nothing changes, not even the details pane.
    const int shown = m_shownRows->shownRow(row);
    if (shown < 0)
        return;
    const QModelIndex at = m_shownRows->index(shown, ColumnUrl);
    StringGrid1->setCurrentIndex(at);
    StringGrid1->scrollTo(at);
    GroupBoxRowDetails->showRow(row);
}

void TTFormMain::FilterChange()
{
    // The current row stays current when the new filter shows it.
    const int current = currentRow();
    m_shownRows->setFilter(PanelFilter->filter());
    if (m_shownRows->shownRow(current) >= 0)
        setCurrentRow(current);
    else
        GroupBoxRowDetails->showRow(-1);
    refreshShowing();
}

void TTFormMain::MenuItemFilterUrlsClick()
{
    PanelFilter->focusUrlFilter();
}

void TTFormMain::MenuItemRowDetailsClick(bool shown)
{
    GroupBoxRowDetails->setVisible(shown);
}

QMenu* TTFormMain::rowMenu(int row)
{
    // The row is stored so that the menu's handlers act on the row the menu opened for, even if
    // the current row changes in the meantime; a row out of range becomes -1 and every item is
    // disabled.
    m_menuRow = row >= 0 && row < m_ws.rows().rowCount() ? row : -1;
    const bool has = m_menuRow >= 0;
    MenuItemCopyUrl->setEnabled(has);
    // Because of the && short-circuit, the cell and result lookups never run with -1.
    MenuItemOpenUrl->setEnabled(has && !browsableUrl(m_ws.rows().cell(m_menuRow, ColumnUrl)).isEmpty());
    MenuItemCopyMatches->setEnabled(has && !m_ws.rows().result(m_menuRow).values.isEmpty());
    MenuItemRunRowAgain->setEnabled(has && !m_ws.run().isRunning() && !isLoading());
    return PopupMenuRow;
}

void TTFormMain::StringGrid1ContextMenu(const QPoint& at)
{
    const QModelIndex index = StringGrid1->indexAt(at);
    if (!index.isValid())
        return;
    // The position comes in viewport coordinates, the same ones indexAt uses, so it is mapped from
    // the viewport to the screen; a click below the last row opens no menu.
    rowMenu(m_shownRows->sourceRow(index.row()))->popup(StringGrid1->viewport()->mapToGlobal(at));
}

void TTFormMain::MenuItemCopyUrlClick()
{
    if (m_menuRow >= 0)
        QApplication::clipboard()->setText(m_ws.rows().cell(m_menuRow, ColumnUrl));
}

void TTFormMain::MenuItemOpenUrlClick()
{
    if (m_menuRow < 0)
        return;
    const QString url = browsableUrl(m_ws.rows().cell(m_menuRow, ColumnUrl));
    if (url.isEmpty())
        return;
    // When no program opens the link, the failure is shown in the status bar and no dialog
    // appears.
    if (!OpenWithShell(url))
        statusBar()->showMessage(QStringLiteral("No program opened %1").arg(url));
}

void TTFormMain::MenuItemCopyMatchesClick()
{
    if (m_menuRow >= 0)
        QApplication::clipboard()->setText(matchLines(m_ws.rows().result(m_menuRow).values));
}

void TTFormMain::MenuItemRunRowAgainClick()
{
    if (m_menuRow >= 0)
        runRows({ m_menuRow });
}

void TTFormMain::MenuItemRunFailedClick()
{
    runRows(failedRows(m_ws.rows()));
}

void TTFormMain::runRows(std::vector<int> rows)
{
    // An empty list starts nothing, so running the failed rows when there are none does nothing.
    if (rows.empty())
        return;
    startRun([&](QString* refusal) { return m_ws.run().startRows(std::move(rows), refusal); });
}

void TTFormMain::dragEnterEvent(QDragEnterEvent* event)
{
    // As Load: not while a run goes or a file is being read.
    if (ButtonLoad1->isEnabled() && !droppedFile(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TTFormMain::dropEvent(QDropEvent* event)
{
    const QString path = droppedFile(event->mimeData());
    // Both checks are made again here, since the Load button can become disabled between the drag
    // entering and the drop.
    if (path.isEmpty() || !ButtonLoad1->isEnabled())
        return;
    event->acceptProposedAction();
    loadUrlFile(path);
}
