#pragma once

#include "fetch/IdentityLists.h"

#include <QString>

// What the main window asks of the windows composed around it (the Desktop gives them). Without
// peers the main window hides the Edit buttons and has no Settings menu.
// Thread affinity: the UI thread.
class MainWindowPeers
{
public:
    virtual ~MainWindowPeers() = default;

    // Opens the text editor on the file and returns once it has closed.
    virtual void editFile(const QString& path) = 0;
    // Edits an identity list's file, then reloads the list (a whole command of its own).
    virtual void editIdentityList(IdentityKind kind) = 0;
    // Edit RegEx: shows the library window without making it modal.
    virtual void showLibrary() = 0;
    // Asked before the main window closes: false keeps it open (an edit of the library that
    // cannot be saved).
    virtual bool closeLibrary() = 0;
};
