/*
 * Gives the Prompter interface its real form through Qt's static message boxes and file dialogs,
 * each titled with the application display name and parented to the given widget, and runs command
 * handlers so that their exceptions end in the prompter's error box.
 */
#include "ui/Prompter.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QtDebug>

#include <exception>

Prompter::~Prompter() = default;

DialogPrompter::DialogPrompter(QWidget* parent) : m_parent(parent) { }

void DialogPrompter::message(const QString& text)
{
    QMessageBox::information(m_parent, QApplication::applicationDisplayName(), text);
}

bool DialogPrompter::confirm(const QString& text)
{
    return QMessageBox::question(m_parent, QApplication::applicationDisplayName(), text,
               QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        == QMessageBox::Yes;
}

void DialogPrompter::error(const QString& text)
{
    QMessageBox::critical(m_parent, QApplication::applicationDisplayName(), text);
}

QString DialogPrompter::openFile(const QString& title, const QString& filter, const QString& folder)
{
    return QFileDialog::getOpenFileName(m_parent, title, folder, filter);
}

QString DialogPrompter::saveFile(
    const QString& title, const QString& filter, const QString& suggestedName, ExistingFile existing)
{
    // Replace passes DontConfirmOverwrite so the dialog does not ask; Confirm leaves the options
    // empty.
    const QFileDialog::Options options
        = existing == ExistingFile::Replace ? QFileDialog::DontConfirmOverwrite : QFileDialog::Options();
    return QFileDialog::getSaveFileName(m_parent, title, suggestedName, filter, nullptr, options);
}

bool runCommand(Prompter& prompter, const std::function<void()>& handler)
{
    // The text is kept so the error box is shown after the catch blocks have ended.
    QString failure;
    try {
        handler();
        return true;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("Unknown error");
    }
    // The error box itself must not throw into the event loop either.
    try {
        prompter.error(failure);
    } catch (...) {
        // Only a log line is left when showing the error throws as well.
        qWarning("cannot show the error: %s", qPrintable(failure));
    }
    return false;
}
