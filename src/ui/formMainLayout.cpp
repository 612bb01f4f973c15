// The main window's controls and their layout; the handlers are in formMain.cpp.
#include "ui/formMain.h"

#include "app/CommonVarsC.h"
#include "app/MainWindowRules.h"
#include "app/ProductConfig.h"
#include "app/Workspace.h"
#include "engine/RunController.h"
#include "engine/UpdateGUIThread.h"
#include "results/StringGridUtil.h"
#include "text/FileUtil.h"
#include "ui/BrowserUtil.h"
#include "ui/ComboTrackBar.h"
#include "ui/FormBuilder.h"
#include "ui/GuiUtil.h"
#include "ui/Prompter.h"
#include "ui/ResultsGrid.h"
#include "ui/UrlFileReader.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

using namespace FormBuilder;
using namespace MainWindowRules;

void TTFormMain::buildCommandRows(QWidget* panel)
{
    // The file path, Edit and Load buttons, thread count and proxy switch make up row 0 of the
    // grid below; the Clear, Edit RegEx, regex combo, Apply button, timeout and duplicate switch
    // make up row 1.
    ButtonClear1 = makeButton("ButtonClear1", QStringLiteral("Clear"), QStringLiteral("Clear file path"), panel);
    ButtonEditWebsites = makeButton(
        "ButtonEditWebsites", QStringLiteral("Edit"), QStringLiteral("Edit your urls for extraction"), panel);
    TextField1 = named("TextField1", new QLineEdit(urlFilePlaceholder(), panel));
    TextField1->setAccessibleName(QStringLiteral("Url file"));
    ButtonLoad1 = makeButton(
        "ButtonLoad1", QStringLiteral("Load"), QStringLiteral("Load file for websites (Ctrl+O)"), panel);
    LabelNumberThreads = makeLabel("LabelNumberThreads", QStringLiteral("Threads #"), panel);
    ComboTrackBarNumberThreads = named("ComboTrackBarNumberThreads", new ComboTrackBar(panel));
    ComboTrackBarNumberThreads->setToolTip(QStringLiteral("Threads number"));
    ComboTrackBarNumberThreads->setTypingAllowed(false);
    ChkEnableProxies = named("ChkEnableProxies", new QCheckBox(QStringLiteral("Enable proxies"), panel));
    ButtonClear2
        = makeButton("ButtonClear2", QStringLiteral("Clear"), QStringLiteral("Clear indexing sites"), panel);
    ButtonEditServices = makeButton(
        "ButtonEditServices", QStringLiteral("Edit RegEx"), QStringLiteral("Edit RegEx Library"), panel);
    ComboBoxRegex = named("ComboBoxRegex", new QComboBox(panel));
    ComboBoxRegex->setAccessibleName(QStringLiteral("Regex library entry"));
    // The regex combo takes no keyboard focus from Tab or a click, so focus is not pulled out of
    // the other fields, but the mouse can still pick an entry.
    ComboBoxRegex->setFocusPolicy(Qt::NoFocus);
    ButtonApplyRegex = makeButton("ButtonApplyRegex", QStringLiteral("Apply Regex"),
        QStringLiteral("Apply Regex Library record selected"), panel);
    LabelTimeoutThreads = makeLabel("LabelTimeoutThreads", QStringLiteral("Timeout (sec)"), panel);
    ComboTrackBarTimeoutThreads = named("ComboTrackBarTimeoutThreads", new ComboTrackBar(panel));
    ComboTrackBarTimeoutThreads->setToolTip(QStringLiteral("Timeout"));
    // The two track bars differ here: the thread count has typing switched off and the timeout has
    // it switched on.
    ComboTrackBarTimeoutThreads->setTypingAllowed(true);
    ChkRemoveDuplicated
        = named("ChkRemoveDuplicated", new QCheckBox(QStringLiteral("Remove \nduplicated"), panel));
    ChkRemoveDuplicated->setToolTip(QStringLiteral("Remove duplicated matches from a single url"));
    ChkRemoveDuplicated->setAccessibleName(QStringLiteral("Remove duplicated"));
    // They open windows of later work; hidden until those are hooked in.
    ButtonEditWebsites->hide();
    ButtonEditServices->hide();

    // Six columns, the third stretching; every cell keeps 5 pixels free on its right.
    auto* grid = m_commandGrid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(5);
    grid->setVerticalSpacing(0);
    // Nominal column widths, 5 pixels of which are gap: column 0 (70) gets a 65-pixel minimum, and
    // column 2 (0) gets max(-5, 0) = 0 and lives on its stretch alone.
    const int widths[] = { 70, 75, 0, 90, 110, 100 };
    for (int c = 0; c < 6; ++c)
        grid->setColumnMinimumWidth(c, std::max(widths[c] - 5, 0));
    // Column 2 is the only stretching column, so the path field and the regex combo take all the
    // extra width.
    grid->setColumnStretch(2, 1);
    showEditColumn();
    // Each entry of this table sits at the same row and column in the grid, so moving a control
    // means moving it here.
    QWidget* cells[2][6] = {
        { ButtonClear1, ButtonEditWebsites, TextField1, ButtonLoad1,
            trackBarPanel("PanelThreadsNumber", LabelNumberThreads, ComboTrackBarNumberThreads, panel),
            checkBoxPanel("PanelEnableProxies", ChkEnableProxies, panel) },
        { ButtonClear2, ButtonEditServices, ComboBoxRegex, ButtonApplyRegex,
            trackBarPanel("PanelTimeout", LabelTimeoutThreads, ComboTrackBarTimeoutThreads, panel),
            checkBoxPanel("PanelRemoveDuplicates", ChkRemoveDuplicated, panel) },
    };
    for (int r = 0; r < 2; ++r) {
        // Both rows get equal stretch and split the panel's height evenly.
        grid->setRowStretch(r, 1);
        for (int c = 0; c < 6; ++c) {
            // Only push buttons get a fixed size, for example 65x35 in column 0 and 85x35 in
            // column 3; the line edit, the combo and the track bar and check box panels keep their
            // own sizes, because qobject_cast gives null for them.
            if (auto* button = qobject_cast<QPushButton*>(cells[r][c]))
                button->setFixedSize(widths[c] - 5, 35);
            // Only a vertical alignment is given, so each widget still fills its cell's width but
            // keeps its own height, centred in the row.
            grid->addWidget(cells[r][c], r, c, Qt::AlignVCenter);
        }
    }
}

void TTFormMain::buildRunRow(QWidget* panel)
{
    ButtonStart
        = makeButton("ButtonStart", QStringLiteral("Start"), QStringLiteral("Start extraction (F5)"), panel);
    ButtonStart->setFixedSize(175, 30);
    ButtonAbort = makeButton("ButtonAbort", QStringLiteral("Abort"), QStringLiteral("Abort the run (Esc)"), panel);
    ButtonAbort->setFixedSize(150, 30);
    // No run exists while the window is built; syncRunActions later copies this button's state to
    // the Run menu's Abort item.
    ButtonAbort->setEnabled(false);
    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    // Each button is centred in one of two equally stretched columns, so both halves of the row
    // stay the same width.
    grid->addWidget(ButtonStart, 0, 0, Qt::AlignCenter);
    grid->addWidget(ButtonAbort, 0, 1, Qt::AlignCenter);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
}

void TTFormMain::buildBottom(QWidget* panel)
{
    // The counters start at zero and the clock at 00:00:00 until a run changes them.
    LabelTotalUrls = makeLabel("LabelTotalUrls", QStringLiteral("0"), panel);
    LabelTotalRegex = makeLabel("LabelTotalRegex", QStringLiteral("0"), panel);
    LabelCompleted = makeLabel("LabelCompleted", QStringLiteral("0"), panel);
    LabelTime = makeLabel("LabelTime", QStringLiteral("00:00:00"), panel);
    ButtonExport = makeButton("ButtonExport", QStringLiteral("Export"),
        QStringLiteral("Export pinged list (Ctrl+E: as txt file)"), panel);
    ButtonExport->setFixedSize(149, 26);
    // The export menu is owned by the window and not by the panel; each of its three actions calls
    // its own export handler.
    PopupMenuExport = named("PopupMenuExport", new QMenu(this));
    QAction* exportTxt
        = named("ExportTxtFile", PopupMenuExport->addAction(QStringLiteral("Export results as txt file")));
    connect(exportTxt, &QAction::triggered, this, &TTFormMain::ExportTxtFileClick);
    connect(named("ExportCsvFile", PopupMenuExport->addAction(QStringLiteral("Export results as CSV file"))),
        &QAction::triggered, this, &TTFormMain::ExportCsvFileClick);
    connect(named("ExportJsonLinesFile",
                PopupMenuExport->addAction(QStringLiteral("Export results as JSON Lines file"))),
        &QAction::triggered, this, &TTFormMain::ExportJsonLinesFileClick);

    auto* grid = new QGridLayout(panel);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(counterBlock("GridPanelLayout4", QStringLiteral("Url loaded"), LabelTotalUrls,
                        QStringLiteral("RegEx in library"), LabelTotalRegex, panel),
        0, 0);
    grid->addWidget(counterBlock("GridPanelLayout5", QStringLiteral("Urls processed"), LabelCompleted,
                        QStringLiteral("Time"), LabelTime, panel),
        0, 1);
    grid->addWidget(ButtonExport, 0, 2, Qt::AlignCenter);
    // Extra width is shared in proportion 395:395:210, so about 1000 spare pixels go roughly 395,
    // 395 and 210 to the two counter blocks and the Export column.
    grid->setColumnStretch(0, 395);
    grid->setColumnStretch(1, 395);
    grid->setColumnStretch(2, 210);
}

// The order of the addMenu calls sets the menu bar's order: File, then Run from buildRunMenu, then
// View and Help.
void TTFormMain::buildMenus()
{
    menuBar()->setObjectName(QStringLiteral("MainMenu1"));
    // This helper serves the items that need no stored pointer: it names the action, adds it to
    // the menu and connects it in one step.
    const auto item = [this](QMenu* menu, const char* name, const QString& text, void (TTFormMain::*handler)()) {
        connect(named(name, menu->addAction(text)), &QAction::triggered, this, handler);
    };
    MenuItemFile = named("MenuItemFile", menuBar()->addMenu(QStringLiteral("File")));
    MenuItemLoad = named("MenuItemLoad", MenuItemFile->addAction(QStringLiteral("Load...")));
    // Ctrl+O runs the same handler as the Load button; syncRunActions keeps this item enabled only
    // while that button is enabled.
    MenuItemLoad->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(MenuItemLoad, &QAction::triggered, this, &TTFormMain::ButtonLoad1Click);
    MenuItemExportTxt
        = named("MenuItemExportTxt", MenuItemFile->addAction(QStringLiteral("Export results as txt file...")));
    // Ctrl+E exports as txt, like the first entry of the export popup; syncRunActions makes its
    // enabled state follow the Export button.
    MenuItemExportTxt->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(MenuItemExportTxt, &QAction::triggered, this, &TTFormMain::ExportTxtFileClick);
    MenuItemFile->addSeparator();
    item(MenuItemFile, "MenuItemExit", QStringLiteral("Exit"), &TTFormMain::MenuItemExitClick);
    // Called here so that Run sits between File and View.
    buildRunMenu();
    MenuItemView = named("MenuItemView", menuBar()->addMenu(QStringLiteral("View")));
    MenuItemRowDetails = named("MenuItemRowDetails", MenuItemView->addAction(QStringLiteral("Row details")));
    MenuItemRowDetails->setCheckable(true);
    // It is checked before the toggled connection is made, so the handler does not run while the
    // window is built; the pane starts visible to match.
    MenuItemRowDetails->setChecked(true);
    connect(MenuItemRowDetails, &QAction::toggled, this, &TTFormMain::MenuItemRowDetailsClick);
    MenuItemFilterUrls = named("MenuItemFilterUrls", MenuItemView->addAction(QStringLiteral("Filter URLs")));
    // Ctrl+L sends keyboard focus to the filter bar's URL field.
    MenuItemFilterUrls->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(MenuItemFilterUrls, &QAction::triggered, this, &TTFormMain::MenuItemFilterUrlsClick);
    MenuItemHelp = named("MenuItemHelp", menuBar()->addMenu(QStringLiteral("Help")));
    item(MenuItemHelp, "MenuItemAbout", QStringLiteral("About"), &TTFormMain::MenuItemAboutClick);
    item(MenuItemHelp, "MenuItemOnlineManual", QStringLiteral("Online manual"),
        &TTFormMain::MenuItemOnlineManualClick);
    item(MenuItemHelp, "MenuItemSupport", QStringLiteral("Support request"), &TTFormMain::MenuItemSupportClick);
}
