// glimmerpick-cli installed as a package lays it out: no resources folder beside the program, the
// defaults under share/, the user's own folder filled on first use.
#include "CliProcess.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "support/TestHttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace
{

// The files put into the defaults, each of which must appear in the user's folder after a run.
const char* const DataFiles[] = { "proxies.txt", "referers.txt", "user_agents.txt", "data.db" };

class CliInstalledLayoutTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(tmp.path("usr/bin")));
        // The copied program has no resources folder beside it, so only the installed layout can
        // supply one.
        ASSERT_TRUE(QFile::copy(cliProgram(), program()));
    }

    QString program() const { return tmp.path("usr/bin/glimmerpick-cli"); }
    QString userFolder() const { return tmp.path("data/glimmerpick/resources"); }
    CliResult run(const QStringList& args) const
    {
        CliLaunch launch;
        launch.program = program();
        // Sends the user's data into tmp/data, so the user's folder is data/glimmerpick/resources.
        launch.environment = { QStringLiteral("XDG_DATA_HOME=") + tmp.path("data") };
        return runCli(args, {}, launch);
    }

    TempDir tmp;
};

TEST_F(CliInstalledLayoutTest, FillsTheUserFolderFromTheDefaultsAndRuns)
{
    const QString defaults = tmp.path("usr/share/glimmerpick/resources");
    ASSERT_TRUE(QDir().mkpath(defaults));
    for (const char* name : DataFiles)
        ASSERT_TRUE(QFile::copy(QStringLiteral(GLIMMERPICK_BIN_DIR "/resources/") + name, defaults + '/' + name));

    // --version names the user's folder without creating it.
    const CliResult version = run({ "--version" });
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    EXPECT_TRUE(version.out.contains(userFolder().toUtf8())) << version.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(userFolder())) << "--version made the folder";

    TestHttpServer server;
    for (const char* page : { "/a", "/b", "/c" })
        server.serve(page, std::string("<p>x") + page + "@mail.org</p>");
    server.start();
    QByteArray lines;
    for (const char* page : { "/a", "/b", "/c" })
        lines += QByteArray::fromStdString(server.baseUrl()) + page + "||[a-z/]+@mail\\.org\n";
    const CliResult r = run({ "-q", tmp.write(QStringLiteral("urls.txt"), lines) });
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // With -q only the matches are printed, in line order, each ending in CRLF.
    EXPECT_EQ(r.out, "x/a@mail.org\r\nx/b@mail.org\r\nx/c@mail.org\r\n") << r.err.toStdString();
    for (const char* name : DataFiles)
        EXPECT_TRUE(QFileInfo::exists(userFolder() + '/' + name)) << name;
}

TEST_F(CliInstalledLayoutTest, StartUpErrorNamesTheUserFolder)
{
    // No installed defaults: the folder is made but stays empty.
    const CliResult r = run({ tmp.write(QStringLiteral("urls.txt"), "http://127.0.0.1:9/||x\n") });
    EXPECT_EQ(r.exitCode, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(userFolder().toUtf8())) << r.err.toStdString();
}

} // namespace
