#pragma once

#include "app/Workspace.h"
#include "fetch/IdentityLists.h"
#include "text/TextLines.h"

#include <QMainWindow>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class CommonVars;
class ComboTrackBar;
class MainWindowPeers;
class Prompter;
class QAction;
class QDragEnterEvent;
class QDropEvent;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class ResultsFilterBar;
class ResultsFilterModel;
class ResultsGrid;
class RowDetailsPane;
class UrlFileReader;
struct RunProgress;
struct RunSummary;

// The main window: the URL file, the library selector, the run settings, Start and Abort, the
// results grid over the workspace's row store, the counters, Export and the menus. It renders what
// the workspace and its run controller do; the rules live in MainWindowRules and the core.
// Every command handler runs inside runCommand, so an error shows in the error box and the program
// goes on; every dialog goes through the Prompter.
// Thread affinity: the UI thread.
class TTFormMain : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int MinClientWidth = 733;
    static constexpr int MinClientHeight = 618;

    // Builds the controls and runs FormCreate, which loads the identity lists: it throws what they
    // throw (FileError naming the file), so a failed start-up shows no window. The library is opened
    // by the caller before. prompter: null gives the real dialogs. processors: 0 means this machine's.
    explicit TTFormMain(
        Workspace& workspace, Prompter* prompter = nullptr, int processors = 0, QWidget* parent = nullptr);
    // A run still going is stopped and waited for: no thread of it outlives the window.
    ~TTFormMain() override;

    static QString urlFilePlaceholder();

    std::unique_ptr<CommonVars> GlobalVariables;
    QString ResourcesFilesPath;
    // The lines of the last file loaded; they share their buffer with the grid's URLs.
    TextLines WebsitesList;
    int RegexCount = 0;

    // The windows around this one (the Desktop sets them). Each control that needs them exists
    // already and stays hidden (or absent, for the Settings menu) until they are set.
    void setAboutWindow(QWidget* about);
    // Shows ButtonEditWebsites (the editor opens on the file, which is read again once it has
    // closed) and ButtonEditServices, and makes Settings > Proxies / Referers / User Agents. Null
    // hides the buttons again.
    void setPeers(MainWindowPeers* peers);
    // The "Settings" menu, made between File and Help on the first call.
    QMenu* settingsMenu();
    // The prompter every window of the program asks through.
    Prompter& prompter() { return m_prompter; }

    void ReloadComboBoxRegex();
    // After an edit in the library window: the list is read again and the selected entry stays
    // selected (by its description), so Apply never takes an entry that has moved.
    void libraryEdited();
    void RefreshCounters();
    void EnableDisableOnStart(bool Flag);
    // read: the file of WebsitesList as grid rows, made while it was read off the UI thread. The
    // workspace adopts them unless the file had no line.
    void LoadWebsitesIntoGrid(Workspace::UrlRows read);
    // Load without the dialog: the path goes into TextField1 and the file is read off the UI thread.
    void loadUrlFile(const QString& path);
    // A URL file is being read (Load, or after the editor); the controls that would use it wait.
    bool isLoading() const;

    // The grid's current row as a row of the store (-1 for none), and making a row current.
    int currentRow() const;
    void setCurrentRow(int row);
    // The row's context menu, made ready for that row of the store (not shown).
    QMenu* rowMenu(int row);
    // Runs these rows of the store again, as Start runs them all; the other rows keep their results.
    void runRows(std::vector<int> rows);

    // Command handlers, wired to their controls.
    void ButtonStartClick();
    void ButtonAbortClick();
    void ButtonLoad1Click();
    void ButtonClear1Click();
    void ButtonEditWebsitesClick();
    void ButtonEditServicesClick();
    void ButtonClear2Click();
    void ButtonApplyRegexClick();
    void ButtonExportClick();
    void ExportTxtFileClick();
    void ExportCsvFileClick();
    void ExportJsonLinesFileClick();
    void MenuItemProxiesClick();
    void MenuItemReferersClick();
    void MenuItemUserAgentsClick();
    void MenuItemExitClick();
    void MenuItemAboutClick();
    void MenuItemOnlineManualClick();
    void MenuItemSupportClick();
    void ComboTrackBarTimeoutThreadsChange();
    void MenuItemRunFailedClick();
    void MenuItemRowDetailsClick(bool shown);
    void MenuItemFilterUrlsClick();
    void FilterChange();
    void StringGrid1ContextMenu(const QPoint& at);
    void MenuItemCopyUrlClick();
    void MenuItemOpenUrlClick();
    void MenuItemCopyMatchesClick();
    void MenuItemRunRowAgainClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildCommandRows(QWidget* panel);
    void buildRunRow(QWidget* panel);
    void buildBottom(QWidget* panel);
    void buildMenus();
    void buildRunMenu();
    void buildRowsArea(QWidget* panel);
    void connectRows();
    // The Run menu's items follow the buttons and the rows.
    void syncRunActions();
    void refreshShowing();
    void rememberFolder(const QString& file);
    void showEditColumn();
    void connectControls();
    void FormCreate();
    void InitTrackBars();
    void runStarted();
    void runProgress(const RunProgress& batch);
    void runFinished(const RunSummary& summary);
    void command(const std::function<void()>& handler);
    // Start and the runs of some rows: start returns whether the run started, else the refusal.
    void startRun(const std::function<bool(QString*)>& start);
    void exportAs(const QString& filter, const QString& extension, void (Workspace::*write)(const QString&) const);
    void setLoading(bool on, const QString& path = QString());

    Workspace& m_ws;
    std::unique_ptr<Prompter> m_ownPrompter;
    Prompter& m_prompter;
    const int m_processors;
    QWidget* m_about = nullptr;
    MainWindowPeers* m_peers = nullptr;
    std::unique_ptr<UrlFileReader> m_reader;
    // Close was asked during a run: the run is stopping and the window closes when it has ended.
    bool m_closeWhenStopped = false;
    // The folder of the last file loaded or exported in this session; the dialogs start there.
    QString m_lastFolder;
    // The row of the store the context menu was made for.
    int m_menuRow = -1;

    // Components, owned by their Qt parents.
    QPushButton* ButtonClear1;
    QPushButton* ButtonEditWebsites;
    QLineEdit* TextField1;
    QPushButton* ButtonLoad1;
    QLabel* LabelNumberThreads;
    ComboTrackBar* ComboTrackBarNumberThreads;
    QCheckBox* ChkEnableProxies;
    QPushButton* ButtonClear2;
    QPushButton* ButtonEditServices;
    QComboBox* ComboBoxRegex;
    QPushButton* ButtonApplyRegex;
    QLabel* LabelTimeoutThreads;
    ComboTrackBar* ComboTrackBarTimeoutThreads;
    QCheckBox* ChkRemoveDuplicated;
    QPushButton* ButtonStart;
    QPushButton* ButtonAbort;
    ResultsGrid* StringGrid1;
    QLabel* LabelTotalUrls;
    QLabel* LabelTotalRegex;
    QLabel* LabelCompleted;
    QLabel* LabelTime;
    QPushButton* ButtonExport;
    QMenu* PopupMenuExport;
    QGridLayout* m_commandGrid;
    QMenu* MenuItemFile;
    QMenu* MenuItemSettings = nullptr;
    QMenu* MenuItemHelp;
    QProgressBar* ProgressBarRun;
    ResultsFilterModel* m_shownRows;
    ResultsFilterBar* PanelFilter;
    QSplitter* SplitterRows;
    RowDetailsPane* GroupBoxRowDetails;
    QLabel* LabelShowing;
    QMenu* MenuItemRun;
    QMenu* MenuItemView;
    QAction* MenuItemLoad;
    QAction* MenuItemExportTxt;
    QAction* MenuItemStart;
    QAction* MenuItemAbort;
    QAction* MenuItemRunFailed;
    QAction* MenuItemRowDetails;
    QAction* MenuItemFilterUrls;
    QMenu* PopupMenuRow;
    QAction* MenuItemCopyUrl;
    QAction* MenuItemOpenUrl;
    QAction* MenuItemCopyMatches;
    QAction* MenuItemRunRowAgain;
};
