/*
 * Builds the main window, wires its controls to handlers and renders the workspace's row store and
 * run controller. User commands go through command, which wraps runCommand, so a thrown error
 * becomes a message and the window goes on. A run's life arrives as RunController signals:
 * runStarted locks the editing controls and sets up the progress bar, runProgress updates the
 * counters and scrolling per batch, and runFinished restores the controls and may close the
 * window. URL files are read off the UI thread by UrlFileReader, with setLoading locking the
 * controls until the callback adopts the rows. Closing during a run is deferred: closeEvent asks
 * for a stop and runFinished closes the window once the run has ended.
 */
#include "ui/formMain.h"

#include "app/CommonVarsC.h"
#include "app/MainWindowRules.h"
#include "app/ProductConfig.h"
#include "app/Workspace.h"
#include "engine/RunController.h"
#include "engine/UpdateGUIThread.h"
#include "engine/UrlJob.h"
#include "results/ResultsFilterModel.h"
#include "results/StringGridUtil.h"
#include "text/FileUtil.h"
#include "ui/BrowserUtil.h"
#include "ui/ComboTrackBar.h"
#include "ui/FormBuilder.h"
#include "ui/GuiUtil.h"
#include "ui/MainWindowPeers.h"
#include "ui/Prompter.h"
#include "ui/ResultsGrid.h"
#include "ui/SettingsCommands.h"
#include "ui/UrlFileReader.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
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

// m_ownPrompter is declared before m_prompter, so it already exists when the reference binds to
// it; a processors value of 0 or less falls back to QThread::idealThreadCount().
TTFormMain::TTFormMain(Workspace& workspace, Prompter* prompter, int processors, QWidget* parent) :
    QMainWindow(parent),
    m_ws(workspace),
    m_ownPrompter(prompter ? nullptr : std::make_unique<DialogPrompter>(this)),
    m_prompter(prompter ? *prompter : *m_ownPrompter),
    m_processors(processors > 0 ? processors : QThread::idealThreadCount()),
    m_reader(std::make_unique<UrlFileReader>())
{
    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);
    column->setContentsMargins(5, 0, 5, 0);
    column->setSpacing(0);
    QWidget* commands = makePanel("GridPanelLayout1", 97, central);
    buildCommandRows(commands);
    QWidget* runRow = makePanel("GridPanelLayout2", 56, central);
    buildRunRow(runRow);
    QWidget* gridPanel = makePanel("Panel1", 0, central);
    buildRowsArea(gridPanel);
    QWidget* bottom = makePanel("GridPanelLayout3", 76, central);
    buildBottom(bottom);
    column->addWidget(commands);
    column->addWidget(runRow);
    // Only the grid panel gets a stretch factor, so a taller window gives its extra height to the
    // rows alone.
    column->addWidget(gridPanel, 1);
    column->addWidget(bottom);
    setCentralWidget(central);

    statusBar()->setObjectName(QStringLiteral("StatusBarBottom"));
    statusBar()->setSizeGripEnabled(true);
    // Hidden until a run or a file load shows it; both share this one bar.
    ProgressBarRun = named("ProgressBarRun", new QProgressBar(statusBar()));
    ProgressBarRun->setAccessibleName(QStringLiteral("Rows done"));
    ProgressBarRun->setMaximumWidth(220);
    ProgressBarRun->hide();
    statusBar()->addPermanentWidget(ProgressBarRun);
    LabelShowing = named("LabelShowing", new QLabel(statusBar()));
    LabelShowing->hide();
    statusBar()->addPermanentWidget(LabelShowing);

    // FormCreate comes after connectControls, so the value changes InitTrackBars causes already
    // reach the settings through the connected handlers.
    buildMenus();
    connectControls();
    // The menu bar's height is added so the area below it starts 628 pixels tall.
    resize(855, 628 + menuBar()->sizeHint().height());
    FormCreate();
}

TTFormMain::~TTFormMain()
{
    RunController& run = m_ws.run();
    // Disconnected before stopping, so signals emitted while the run winds down call none of this
    // window's handlers during destruction.
    disconnect(&run, nullptr, this, nullptr);
    // Normally closeEvent has waited already; this covers a window destroyed without being closed.
    // Prompt: the stop reaches the rows under way.
    run.stopAndWait();
}

QString TTFormMain::urlFilePlaceholder()
{
    return QStringLiteral("Insert urls for extraction");
}

void TTFormMain::connectControls()
{
    connect(ButtonClear1, &QPushButton::clicked, this, &TTFormMain::ButtonClear1Click);
    connect(ButtonEditWebsites, &QPushButton::clicked, this, &TTFormMain::ButtonEditWebsitesClick);
    connect(ButtonLoad1, &QPushButton::clicked, this, &TTFormMain::ButtonLoad1Click);
    connect(ButtonClear2, &QPushButton::clicked, this, &TTFormMain::ButtonClear2Click);
    connect(ButtonEditServices, &QPushButton::clicked, this, &TTFormMain::ButtonEditServicesClick);
    connect(ButtonApplyRegex, &QPushButton::clicked, this, &TTFormMain::ButtonApplyRegexClick);
    connect(ButtonStart, &QPushButton::clicked, this, &TTFormMain::ButtonStartClick);
    connect(ButtonAbort, &QPushButton::clicked, this, &TTFormMain::ButtonAbortClick);
    connect(ButtonExport, &QPushButton::clicked, this, &TTFormMain::ButtonExportClick);
    // Changing the selected entry also resets LabelTime, because RefreshCounters writes 00:00:00.
    connect(ComboBoxRegex, &QComboBox::currentIndexChanged, this, &TTFormMain::RefreshCounters);
    connect(
        ComboTrackBarTimeoutThreads, &ComboTrackBar::Change, this, &TTFormMain::ComboTrackBarTimeoutThreadsChange);

    // The settings workers read are mirrored from their controls as they change, so a change made
    // during a run reaches the rows that start after it.
    RunSettings& settings = m_ws.settings();
    connect(ComboTrackBarNumberThreads, &ComboTrackBar::Change, this,
        [this, &settings] { settings.ThreadCount = ComboTrackBarNumberThreads->value(); });
    connect(ChkEnableProxies, &QCheckBox::toggled, this, [&settings](bool on) { settings.EnableProxies = on; });
    connect(
        ChkRemoveDuplicated, &QCheckBox::toggled, this, [&settings](bool on) { settings.RemoveDuplicated = on; });
    // Set after the connections, so the boxes start from the settings and the handlers write the
    // same values back.
    ChkEnableProxies->setChecked(settings.EnableProxies);
    ChkRemoveDuplicated->setChecked(settings.RemoveDuplicated);

    RunController& run = m_ws.run();
    connect(&run, &RunController::runStarted, this, &TTFormMain::runStarted);
    connect(&run, &RunController::progress, this, &TTFormMain::runProgress);
    connect(&run, &RunController::finished, this, &TTFormMain::runFinished);
    connectRows();
}

void TTFormMain::FormCreate()
{
    // Made here, before anything reads it: the window title now, the support link later.
    GlobalVariables = std::make_unique<CommonVars>();
    setWindowTitle(GlobalVariables->MAINFORMCAPTION);
    // The workspace's folder: the "resources" folder beside the executable unless one was given.
    ResourcesFilesPath = m_ws.ResourcesFilesPath();
    // The grid starts with an empty URL column, matching the placeholder text.
    ClearGridColumn(m_ws.rows(), ColumnUrl);
    InitTrackBars();
    ReloadComboBoxRegex();
    m_ws.ReloadSettingsList();
    CenterFormOnScreen(this);
}

void TTFormMain::InitTrackBars()
{
    // Minimum first, then maximum, then step: raising the minimum pulls each value up, and the
    // timeout box's change handler runs, so TimeoutThreads is 3 from start-up on.
    const TrackBarRange threads = threadCountRange(m_processors);
    ComboTrackBarNumberThreads->setMinimum(threads.minimum);
    ComboTrackBarNumberThreads->setMaximum(threads.maximum);
    ComboTrackBarNumberThreads->setFrequency(threads.frequency);
    const TrackBarRange timeout = timeoutRange();
    ComboTrackBarTimeoutThreads->setMinimum(timeout.minimum);
    ComboTrackBarTimeoutThreads->setMaximum(timeout.maximum);
    ComboTrackBarTimeoutThreads->setFrequency(timeout.frequency);
}

void TTFormMain::command(const std::function<void()>& handler)
{
    runCommand(m_prompter, handler);
}

void TTFormMain::setAboutWindow(QWidget* about)
{
    m_about = about;
}

QMenu* TTFormMain::settingsMenu()
{
    // Made lazily and inserted before the View menu's action, so MenuItemView must exist, which
    // means buildMenus has to have run before the first call.
    if (!MenuItemSettings) {
        MenuItemSettings = named("MenuItemSettings", new QMenu(QStringLiteral("Settings"), menuBar()));
        menuBar()->insertMenu(MenuItemView->menuAction(), MenuItemSettings);
    }
    return MenuItemSettings;
}

void TTFormMain::setPeers(MainWindowPeers* peers)
{
    m_peers = peers;
    ButtonEditWebsites->setVisible(m_peers != nullptr);
    ButtonEditServices->setVisible(m_peers != nullptr);
    showEditColumn();
    // The three actions are made once: a later call finds MenuItemProxies and adds no duplicates,
    // and setting null leaves them in place.
    if (!m_peers || findChild<QAction*>(QStringLiteral("MenuItemProxies")))
        return;
    QMenu* menu = settingsMenu();
    connect(named("MenuItemProxies", menu->addAction(QStringLiteral("Proxies"))), &QAction::triggered, this,
        &TTFormMain::MenuItemProxiesClick);
    connect(named("MenuItemReferers", menu->addAction(QStringLiteral("Referers"))), &QAction::triggered, this,
        &TTFormMain::MenuItemReferersClick);
    connect(named("MenuItemUserAgents", menu->addAction(QStringLiteral("User Agents"))), &QAction::triggered, this,
        &TTFormMain::MenuItemUserAgentsClick);
}

// The editor commands run inside the error helper themselves.
void TTFormMain::MenuItemProxiesClick()
{
    // The actions survive setPeers(nullptr), so each handler checks the peers again.
    if (m_peers)
        m_peers->editIdentityList(IdentityKind::Proxies);
}

void TTFormMain::MenuItemReferersClick()
{
    if (m_peers)
        m_peers->editIdentityList(IdentityKind::Referers);
}

void TTFormMain::MenuItemUserAgentsClick()
{
    if (m_peers)
        m_peers->editIdentityList(IdentityKind::UserAgents);
}

void TTFormMain::showEditColumn()
{
    // The column of the two Edit buttons takes no room while neither is hooked in.
    const bool shown = !ButtonEditWebsites->isHidden() || !ButtonEditServices->isHidden();
    // Column 1 is 70 wide while either button shows and 0 when both are hidden.
    m_commandGrid->setColumnMinimumWidth(1, shown ? 70 : 0);
}

void TTFormMain::ReloadComboBoxRegex()
{
    QStringList names;
    // An entry without a description still gets an empty item, so combo indices stay equal to
    // library indices for applySelectedEntry.
    for (const RegexLibraryEntry& e : m_ws.library().entries())
        names.append(e.description.value_or(QString()));
    {
        // Blocked so clearing and refilling fire no currentIndexChanged; RefreshCounters runs once
        // after the block.
        const QSignalBlocker quiet(ComboBoxRegex);
        ComboBoxRegex->clear();
        ComboBoxRegex->addItems(names);
        // An empty library leaves nothing selected, so Apply passes -1.
        ComboBoxRegex->setCurrentIndex(names.isEmpty() ? -1 : 0);
    }
    RegexCount = ComboBoxRegex->count();
    RefreshCounters();
}

void TTFormMain::RefreshCounters()
{
    LabelTotalRegex->setText(QString::number(RegexCount));
    LabelTotalUrls->setText(QString::number(m_ws.rows().rowCount()));
    LabelTime->setText(QStringLiteral("00:00:00"));
}

void TTFormMain::EnableDisableOnStart(bool Flag)
{
    // Flag true means a run is going: Start off, Abort on, and the controls that change rows or
    // settings off.
    ButtonStart->setEnabled(!Flag);
    ButtonAbort->setEnabled(Flag);
    for (QWidget* w : std::initializer_list<QWidget*> { ButtonClear1, ButtonClear2, ButtonEditWebsites,
             ButtonEditServices, ButtonLoad1, ComboBoxRegex, ButtonExport, TextField1 })
        w->setEnabled(!Flag);
    syncRunActions();
}

void TTFormMain::LoadWebsitesIntoGrid(Workspace::UrlRows read)
{
    // The rows are adopted only while TextField1 still names an existing file; the counters are
    // refreshed either way.
    if (QFileInfo(TextField1->text()).isFile())
        m_ws.adoptUrlRows(std::move(read));
    RefreshCounters();
}

bool TTFormMain::isLoading() const
{
    return m_reader->isReading();
}

void TTFormMain::loadUrlFile(const QString& path)
{
    // Remembered before reading, so the next dialog starts in this folder even when the read
    // fails.
    rememberFolder(path);
    TextField1->setText(path);
    setLoading(true, path);
    // The callback runs on this window's thread; setLoading(false) comes first so the controls
    // return even when the read failed.
    m_reader->read(path, this, [this](UrlFileReader::Result& result) {
        setLoading(false);
        // The grid, the counters and WebsitesList stay as they were when the file cannot be read.
        command([&] {
            if (!result.error.isEmpty())
                throw FileError(result.error.toStdString());
            // Shared: the lines are not copied.
            WebsitesList = result.read.lines;
            LoadWebsitesIntoGrid(std::move(result.read));
        });
    });
}

void TTFormMain::setLoading(bool on, const QString& path)
{
    for (QWidget* w : std::initializer_list<QWidget*> { ButtonLoad1, ButtonClear1, ButtonEditWebsites, TextField1,
             ButtonStart, ButtonApplyRegex, ButtonExport })
        w->setEnabled(!on);
    // A 0 to 0 range makes the bar a busy indicator; runStarted sets a real range later.
    ProgressBarRun->setRange(0, 0);
    ProgressBarRun->setVisible(on);
    if (on)
        statusBar()->showMessage(QStringLiteral("Loading %1...").arg(QDir::toNativeSeparators(path)));
    else
        statusBar()->clearMessage();
    syncRunActions();
}

void TTFormMain::ButtonStartClick()
{
    startRun([this](QString* refusal) { return m_ws.run().ButtonStartClick(refusal); });
}

void TTFormMain::startRun(const std::function<bool(QString*)>& start)
{
    // Disabled first, inside the handler, so a second click cannot reach the run.
    ButtonStart->setEnabled(false);
    QString refusal;
    bool started = false;
    // A thrown error leaves started false and is shown by runCommand, so the code below runs for
    // refusals and errors alike.
    command([&] { started = start(&refusal); });
    if (started)
        return;
    // Start comes back only when no run is going, in case the controller started one anyway.
    ButtonStart->setEnabled(!m_ws.run().isRunning());
    syncRunActions();
    if (!refusal.isEmpty())
        m_prompter.message(refusal);
}

void TTFormMain::ButtonAbortClick()
{
    m_ws.run().ButtonAbortClick();
}

void TTFormMain::runStarted()
{
    EnableDisableOnStart(true);
    LabelCompleted->setText(QStringLiteral("0"));
    // At least 1, so a run of no rows still gets a determinate range; 0 to 0 would show the busy
    // indicator.
    ProgressBarRun->setRange(0, std::max(m_ws.run().runRowCount(), 1));
    ProgressBarRun->setValue(0);
    ProgressBarRun->show();
    // Host-less lines among the proxies mean direct connections: said where the run is watched.
    statusBar()->showMessage(proxyWarning(m_ws.settings(), m_ws.lists()));
}

void TTFormMain::runProgress(const RunProgress& batch)
{
    if (!batch.started.empty()) {
        // m is the last row of the store started in this batch.
        const int m = batch.started.back();
        // Under a filter the rule follows the rows shown.
        if (const std::optional<int> top = topRowWhenStarted(m_shownRows->shownRow(m)))
            StringGrid1->scrollRowToTop(*top);
        // A run of some rows counts its own rows; a whole run names the row, as ever.
        const bool whole = m_ws.run().runRowCount() == m_ws.rows().rowCount();
        // For example a whole run whose last started row is 41 shows 42, while a run of three
        // chosen rows shows how many of its own rows have started.
        LabelCompleted->setText(QString::number(whole ? m + 1 : batch.tally.started));
    }
    if (batch.elapsed)
        LabelTime->setText(formatElapsedTime(*batch.elapsed));
    // The bar counts completed rows, not started ones.
    ProgressBarRun->setValue(batch.tally.completed);
}

void TTFormMain::runFinished(const RunSummary& summary)
{
    EnableDisableOnStart(false);
    ProgressBarRun->hide();
    // refreshShowing runs only after the run, so the shown-rows label reflects the final results.
    refreshShowing();
    statusBar()->showMessage(runSummaryText(summary));
    if (m_closeWhenStopped) {
        // Closed once the controller's end handler has returned.
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    // A stopped run shows only the status bar summary, without a message box.
    if (!summary.stopped)
        m_prompter.message(summary.message);
}

void TTFormMain::ButtonLoad1Click()
{
    command([this] {
        const QString path
            = m_prompter.openFile(QStringLiteral("Load urls"), QStringLiteral("Text files (*.txt)"), m_lastFolder);
        // An empty path means the dialog was cancelled; nothing changes.
        if (path.isEmpty())
            return;
        loadUrlFile(path);
    });
}

void TTFormMain::ButtonClear1Click()
{
    TextField1->setText(urlFilePlaceholder());
    // WebsitesList is cleared as well, so no lines outlive the grid's URLs.
    ClearGridColumn(m_ws.rows(), ColumnUrl);
    WebsitesList.clear();
    RefreshCounters();
}

void TTFormMain::libraryEdited()
{
    const QString selected = ComboBoxRegex->currentText();
    ReloadComboBoxRegex();
    // findText returns the first of several equal descriptions; a description no longer found
    // leaves the first entry selected.
    if (const int at = ComboBoxRegex->findText(selected, Qt::MatchExactly); at >= 0)
        ComboBoxRegex->setCurrentIndex(at);
    RefreshCounters();
}

void TTFormMain::ButtonEditWebsitesClick()
{
    if (!m_peers)
        return;
    // The reload reads off the UI thread, like Load.
    editUrlFile(
        m_prompter, TextField1->text(), [this](const QString& path) { m_peers->editFile(path); },
        [this](const QString& path) { loadUrlFile(path); });
}

void TTFormMain::ButtonEditServicesClick()
{
    if (m_peers)
        command([this] { m_peers->showLibrary(); });
}

void TTFormMain::ButtonClear2Click()
{
    // This fires currentIndexChanged, and so RefreshCounters, only when the index actually
    // changes.
    ComboBoxRegex->setCurrentIndex(0);
    RefreshCounters();
}

void TTFormMain::ButtonApplyRegexClick()
{
    command([this] {
        // A refusal is a message, while a thrown error goes to runCommand's error box.
        if (const QString refusal = m_ws.applySelectedEntry(ComboBoxRegex->currentIndex()); !refusal.isEmpty())
            m_prompter.message(refusal);
    });
}

void TTFormMain::ButtonExportClick()
{
    PopupMenuBelowButton(ButtonExport, PopupMenuExport);
}

void TTFormMain::exportAs(
    const QString& filter, const QString& extension, void (Workspace::*write)(const QString&) const)
{
    // The lambda captures by reference, which is safe because command calls it before exportAs
    // returns.
    command([&] {
        // An existing file is replaced without a question.
        const QString chosen
            = m_prompter.saveFile(QStringLiteral("Export results"), filter, m_lastFolder, ExistingFile::Replace);
        if (chosen.isEmpty())
            return;
        // The extension from the chosen filter is applied by withDefaultExtension before writing.
        const QString path = withDefaultExtension(chosen, extension);
        (m_ws.*write)(path);
        // Reached only after the write returned, so a failed export does not move the dialogs'
        // folder.
        rememberFolder(path);
        m_prompter.message(QStringLiteral("Export completed!"));
    });
}

void TTFormMain::ExportTxtFileClick()
{
    exportAs(QStringLiteral("Text file (*.txt)"), QStringLiteral(".txt"), &Workspace::exportMatches);
}

void TTFormMain::ExportCsvFileClick()
{
    exportAs(QStringLiteral("CSV file (*.csv)"), QStringLiteral(".csv"), &Workspace::exportCsv);
}

void TTFormMain::ExportJsonLinesFileClick()
{
    exportAs(QStringLiteral("JSON Lines file (*.jsonl)"), QStringLiteral(".jsonl"), &Workspace::exportJsonLines);
}

void TTFormMain::MenuItemExitClick()
{
    // Goes through closeEvent, so exiting during a run waits for the stop.
    close();
}

void TTFormMain::MenuItemAboutClick()
{
    if (!m_about)
        return;
    m_about->show();
    m_about->raise();
    m_about->activateWindow();
}

void TTFormMain::MenuItemOnlineManualClick()
{
    OpenWithShell(QString::fromUtf8(ProductConfig::OnlineManualUrl));
}

void TTFormMain::MenuItemSupportClick()
{
    // GlobalVariables supplies the address and the software name.
    OpenWithShell(supportMailLink(GlobalVariables->SUPPORTMAIL, GlobalVariables->SOFTWARENAME));
}

void TTFormMain::ComboTrackBarTimeoutThreadsChange()
{
    // Text that toWholeNumber cannot convert throws, and the error box shows it while the setting
    // keeps its previous value.
    command([this] { m_ws.settings().TimeoutThreads = toWholeNumber(ComboTrackBarTimeoutThreads->text()); });
}

void TTFormMain::closeEvent(QCloseEvent* event)
{
    RunController& run = m_ws.run();
    if (run.isRunning()) {
        // The workers read the rows and settings this window renders: stop the run, keep the event
        // loop going until its rows under way have ended (each within the timeout), then close.
        event->ignore();
        m_closeWhenStopped = true;
        // A second close during the stop requests nothing again and only shows the message once
        // more.
        if (!run.isStopping())
            run.requestStop();
        statusBar()->showMessage(stoppingText());
        return;
    }
    // An open edit of the library is saved first; when that fails the window stays with the error.
    if (m_peers && !m_peers->closeLibrary()) {
        event->ignore();
        return;
    }
    // A file being read is bounded by its size: let it end so no thread outlives the window.
    m_reader->wait();
    // The About window is a separate top-level window, so it is closed with this one.
    if (m_about)
        m_about->close();
    QMainWindow::closeEvent(event);
}

void TTFormMain::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The base handler runs first, then the client area is held at least 733 by 618.
    EnsureMinClientSize(this, MinClientWidth, MinClientHeight);
}
