/*
 * Stands in for the user in widget tests by answering each prompt from a queue of expectations
 * that the test fills beforehand with the expect methods. Every prompt goes through take, which
 * logs it in asked, compares it with the front of the queue and, if it fits, pops it and hands
 * back its answer or path. A prompt that does not fit raises a test failure and gets No or an
 * empty path. Whatever is still queued when the prompter is destroyed fails the test.
 */
#include "ScriptedPrompter.h"

#include <gtest/gtest.h>

namespace
{

const char* kindName(ScriptedPrompter::Kind k)
{
    switch (k) {
    case ScriptedPrompter::Kind::Message:
        return "message";
    case ScriptedPrompter::Kind::Confirm:
        return "confirm";
    case ScriptedPrompter::Kind::Error:
        return "error";
    case ScriptedPrompter::Kind::OpenFile:
        return "open file";
    case ScriptedPrompter::Kind::SaveFile:
        return "save file";
    }
    // Reached only for a value outside the five enumerators.
    return "?";
}

} // namespace

ScriptedPrompter::~ScriptedPrompter()
{
    // Each unused expectation is reported on its own, and each report carries the whole asked log
    // so the test output shows what came instead.
    for (const Expected& e : m_expected)
        ADD_FAILURE() << "expected " << kindName(e.kind) << " \"" << e.text.toStdString()
                      << "\" was never asked; asked: " << asked.join(QStringLiteral(" | ")).toStdString();
}

void ScriptedPrompter::expectMessage(const QString& text)
{
    // Fields a kind does not use are filled with neutral values so every Expected is fully set.
    m_expected.push_back({ Kind::Message, text, false, QString(), ExistingFile::Confirm });
}

void ScriptedPrompter::expectConfirm(bool answer, const QString& text)
{
    m_expected.push_back({ Kind::Confirm, text, answer, QString(), ExistingFile::Confirm });
}

void ScriptedPrompter::expectError(const QString& part)
{
    // The part is stored as text; take matches it by containment only for errors.
    m_expected.push_back({ Kind::Error, part, false, QString(), ExistingFile::Confirm });
}

void ScriptedPrompter::expectOpenFile(const QString& path)
{
    m_expected.push_back({ Kind::OpenFile, QString(), false, path, ExistingFile::Confirm });
}

void ScriptedPrompter::expectSaveFile(const QString& path, ExistingFile existing)
{
    m_expected.push_back({ Kind::SaveFile, QString(), false, path, existing });
}

const ScriptedPrompter::Expected* ScriptedPrompter::take(Kind kind, const QString& text)
{
    // Logged before matching, so failed and unexpected prompts also reach asked and the
    // destructor's report.
    asked.append(QStringLiteral("%1: %2").arg(QString::fromLatin1(kindName(kind)), text));
    if (m_expected.empty()) {
        ADD_FAILURE() << "unexpected " << kindName(kind) << ": \"" << text.toStdString() << "\"";
        return nullptr;
    }
    const Expected& e = m_expected.front();
    // An empty expected text fits any prompt of that kind. For example, expectError("locked") fits
    // the error "File is locked", but expectMessage("Saved") does not fit the message "Saved.".
    const bool fits
        = e.kind == kind && (e.text.isEmpty() || (kind == Kind::Error ? text.contains(e.text) : text == e.text));
    if (!fits) {
        ADD_FAILURE() << "expected " << kindName(e.kind) << " \"" << e.text.toStdString() << "\", got "
                      << kindName(kind) << " \"" << text.toStdString() << "\"";
        return nullptr;
    }
    // The front is copied out before pop_front destroys it. The returned pointer stays valid until
    // the next take overwrites m_current.
    m_current = e;
    m_expected.pop_front();
    return &m_current;
}

void ScriptedPrompter::message(const QString& text)
{
    take(Kind::Message, text);
}

bool ScriptedPrompter::confirm(const QString& text)
{
    const Expected* e = take(Kind::Confirm, text);
    // A null result, meaning the prompt did not fit, answers No.
    return e && e->answer;
}

void ScriptedPrompter::error(const QString& text)
{
    take(Kind::Error, text);
}

QString ScriptedPrompter::openFile(const QString& title, const QString&, const QString& folder)
{
    lastFolder = folder;
    // File dialogs are matched on their title. The filter is ignored.
    const Expected* e = take(Kind::OpenFile, title);
    return e ? e->path : QString();
}

QString ScriptedPrompter::saveFile(
    const QString& title, const QString&, const QString& suggestedName, ExistingFile existing)
{
    lastFolder = suggestedName;
    const Expected* e = take(Kind::SaveFile, title);
    if (!e)
        return QString();
    // The expectation has already been popped here, so a mismatch in the existing-file mode
    // consumes it and also cancels the dialog.
    if (e->existing != existing) {
        ADD_FAILURE() << "save file \"" << title.toStdString() << "\" was asked to "
                      << (existing == ExistingFile::Replace ? "replace" : "confirm") << " an existing file";
        return QString();
    }
    return e->path;
}
