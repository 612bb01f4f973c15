#include "ui/Desktop.h"

#include "app/Workspace.h"
#include "ui/Prompter.h"
#include "ui/SettingsCommands.h"
#include "ui/formAbout.h"
#include "ui/formMain.h"
#include "ui/formRegExLibrary.h"
#include "ui/formTextEditor.h"

Desktop::Desktop(Workspace& workspace, Prompter* prompter, int processors) : m_workspace(workspace)
{
    // The library first (the store the selector and the library window work on).
    m_workspace.openLibrary();
    m_main = std::make_unique<TTFormMain>(m_workspace, prompter, processors);
    m_library = new TTFormRegExLibrary(m_workspace, m_main->prompter(), m_main.get());
    m_about = new TTFormAbout(m_main.get());
    m_editor = new TTFormTextEditor(m_main->prompter(), m_main.get());

    // Closing the library window refills the selector; each write keeps the chosen entry chosen.
    TTFormMain* form = m_main.get();
    QObject::connect(m_library, &TTFormRegExLibrary::closed, form, [form] {
        form->ReloadComboBoxRegex();
        form->RefreshCounters();
    });
    QObject::connect(m_library, &TTFormRegExLibrary::libraryChanged, form, &TTFormMain::libraryEdited);
    m_main->setAboutWindow(m_about);
    m_main->setPeers(this);
}

// The main window takes its children with it; while it goes (it may wait for a run) it asks nothing of them.
Desktop::~Desktop()
{
    if (m_main)
        m_main->setPeers(nullptr);
}

Prompter& Desktop::prompter()
{
    return m_main->prompter();
}

void Desktop::editFile(const QString& path)
{
    m_editor->editFile(path);
}

void Desktop::editIdentityList(IdentityKind kind)
{
    ::editIdentityList(m_workspace, prompter(), *m_editor, kind);
}

void Desktop::showLibrary()
{
    m_library->showModeless();
}

bool Desktop::closeLibrary()
{
    return !m_library->isVisible() || m_library->close();
}
