#pragma once

#include <QString>

#include <functional>

class QWidget;

// What the save dialog does when the chosen file exists: ask before replacing it, or replace it.
enum class ExistingFile { Confirm, Replace };

// Every question and notice a window puts to the user. Windows never open a message box or a file
// dialog themselves: the application gives them the dialog one, tests a scripted one.
// Thread affinity: the UI thread.
class Prompter
{
public:
    virtual ~Prompter();

    // A notice with one OK button.
    virtual void message(const QString& text) = 0;
    // A question with Yes and No (No is the default); true for Yes.
    virtual bool confirm(const QString& text) = 0;
    // The application's error box.
    virtual void error(const QString& text) = 0;
    // The chosen file, or an empty text when cancelled. filter as in QFileDialog ("Text files (*.txt)");
    // folder: where the dialog starts (empty: its own choice).
    virtual QString openFile(const QString& title, const QString& filter, const QString& folder) = 0;
    virtual QString saveFile(
        const QString& title, const QString& filter, const QString& suggestedName, ExistingFile existing)
        = 0;
};

// The real dialogs, modal to parent.
class DialogPrompter : public Prompter
{
public:
    explicit DialogPrompter(QWidget* parent = nullptr);

    void message(const QString& text) override;
    bool confirm(const QString& text) override;
    void error(const QString& text) override;
    QString openFile(const QString& title, const QString& filter, const QString& folder) override;
    QString saveFile(
        const QString& title, const QString& filter, const QString& suggestedName, ExistingFile existing) override;

private:
    QWidget* m_parent;
};

// Runs a command handler; an exception it raises ends the command and its text is shown through
// the prompter's error box, so no exception ever reaches the event loop. Returns false when the
// command failed.
bool runCommand(Prompter& prompter, const std::function<void()>& handler);
