/*
 * Prepares the main-window tests. SetUp fills a temporary folder with identity lists and a copy of
 * the built library, makeWindow builds a Workspace and a Desktop over that folder, and TearDown
 * destroys them in reverse order. load scripts its prompts before clicking, then waits.
 */
#include "MainWindowFixture.h"

#include "library/SqlcipherCli.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTimer>

void MainWindowFixture::SetUp()
{
    ASSERT_TRUE(dir.dir().isValid());
    dir.write(QStringLiteral("proxies.txt"), QByteArray());
    dir.write(QStringLiteral("referers.txt"), "https://referer.example/\r\n");
    dir.write(QStringLiteral("user_agents.txt"), "GlimmerpickTest/1.0\r\n");
    const QString db = QStringLiteral(GLIMMERPICK_BIN_DIR "/resources/data.db");
    ASSERT_TRUE(QFile::copy(db, dir.path(QStringLiteral("data.db")))) << "cannot copy " << db.toStdString();
}

void MainWindowFixture::TearDown()
{
    // The Desktop is built over *ws, so it goes first.
    desktop.reset();
    form = nullptr;
    ws.reset();
}

void MainWindowFixture::makeWindow(int processors, bool withLibrary)
{
    // Emptying the copied table before the Workspace opens it gives a window with no library
    // entries.
    if (!withLibrary)
        SqlcipherCli::exec(dir.path(QStringLiteral("data.db")), QStringLiteral("delete from regex_library;\n"));
    desktop.reset();
    ws = std::make_unique<Workspace>(dir.dir().path(), 0);
    desktop = std::make_unique<Desktop>(*ws, &prompter, processors);
    form = &desktop->mainWindow();
}

QString MainWindowFixture::urlFile(const QString& name, const QStringList& lines) const
{
    // Every line ends in CRLF, including the last: {"a","b"} gives "a\r\nb\r\n".
    return dir.write(name, lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n");
}

void MainWindowFixture::load(const QString& path, const QString& error)
{
    prompter.expectOpenFile(path);
    if (!error.isEmpty())
        prompter.expectError(error);
    child<QPushButton>("ButtonLoad1")->click();
    EXPECT_TRUE(waitFor([this] { return !form->isLoading(); })) << "the file was not read: " << path.toStdString();
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < timeoutMs) {
        // Each round runs pending events for about 5 ms, then checks again. The last check decides
        // the result even after the timeout.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return condition();
}
