#pragma once

#include "ui/MainWindowPeers.h"

#include <memory>

class Prompter;
class TTFormAbout;
class TTFormMain;
class TTFormRegExLibrary;
class TTFormTextEditor;
class Workspace;

// The desktop program's windows, built once over one workspace and one prompter and wired to
// each other: the main window, the regex library window, the About window and the text editor.
// Start-up runs here, in its one order; the secondary windows are children of the main window, so
// none keeps the program running alone and all go with it.
// Thread affinity: the UI thread.
class Desktop : public MainWindowPeers
{
public:
    // Runs the start-up: the library is opened, then the main window is made (its FormCreate loads
    // the identity lists), then the library window, the About window and the text editor. Throws
    // what the loads throw (their text names the file); then no window is left. prompter: null
    // gives the real dialogs. processors: 0 means this machine's.
    explicit Desktop(Workspace& workspace, Prompter* prompter = nullptr, int processors = 0);
    ~Desktop() override;

    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    Workspace& workspace() { return m_workspace; }
    TTFormMain& mainWindow() { return *m_main; }
    TTFormRegExLibrary& libraryWindow() { return *m_library; }
    TTFormAbout& aboutWindow() { return *m_about; }
    TTFormTextEditor& textEditor() { return *m_editor; }
    // The prompter every window asks through.
    Prompter& prompter();

    void editFile(const QString& path) override;
    void editIdentityList(IdentityKind kind) override;
    void showLibrary() override;
    bool closeLibrary() override;

private:
    Workspace& m_workspace;
    std::unique_ptr<TTFormMain> m_main;
    // Children of the main window.
    TTFormRegExLibrary* m_library = nullptr;
    TTFormAbout* m_about = nullptr;
    TTFormTextEditor* m_editor = nullptr;
};
