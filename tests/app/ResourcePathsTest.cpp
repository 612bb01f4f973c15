/*
 * Tests ResourcePaths, which picks the resources folder from an executable path and a user data
 * folder. It takes a given folder first, then a resources folder beside the executable, then the
 * user's own folder. prepare also fills the user's folder with any files it lacks from the
 * installed defaults under share/glimmerpick/resources. The fixture builds that installed tree
 * inside one temporary folder and leaves home/gp absent, so each test can see whether anything
 * created it.
 */
#include "app/ResourcePaths.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace
{

// Native separators plus a trailing separator, the form in which the chosen folders are compared.
QString dirOf(const QString& path)
{
    return QDir::toNativeSeparators(path) + QDir::separator();
}

// An installed layout (prefix/bin/glimmerpick, prefix/share/glimmerpick/resources) and a user's
// data folder, all inside one temporary folder.
class ResourcePathsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No program file is written here; the tests pass its path alone.
        ASSERT_TRUE(QDir().mkpath(tmp.path("usr/bin")));
        put(QStringLiteral("usr/share/glimmerpick/resources/referers.txt"), "http://a/\n");
        put(QStringLiteral("usr/share/glimmerpick/resources/user_agents.txt"), "agent\n");
        put(QStringLiteral("usr/share/glimmerpick/resources/data.db"), "db");
    }

    // Makes the parent folders first, so nested names can be written in one call.
    void put(const QString& name, const QByteArray& bytes) const
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(tmp.path(name)).path())) << name.toStdString();
        tmp.write(name, bytes);
    }

    ResourcePaths installed() const { return ResourcePaths(tmp.path("usr/bin/glimmerpick"), tmp.path("home/gp")); }
    QString userFolder() const { return dirOf(tmp.path("home/gp/resources")); }

    TempDir tmp;
};

TEST_F(ResourcePathsTest, ChoosesGivenThenBesideExecutableThenUserFolder)
{
    // portable/resources sits beside portable/glimmerpick. The installed layout has no such folder
    // under usr/bin.
    put(QStringLiteral("portable/resources/referers.txt"), "x\n");
    const ResourcePaths portable(tmp.path("portable/glimmerpick"), tmp.path("home/gp"));
    const ResourcePaths inst = installed();
    // "mine" is never created, yet it is still chosen as the given folder.
    const QString given = tmp.path("mine");
    struct Case {
        const char* what;
        // A reference to the locals above, which outlive the case table.
        const ResourcePaths& paths;
        QString given;
        QString dir;
        ResourcePaths::Source source;
    };
    const Case cases[] = {
        { "given beats a folder beside the executable", portable, given, dirOf(given),
            ResourcePaths::Source::Given },
        { "given beats the user's folder", inst, given, dirOf(given), ResourcePaths::Source::Given },
        { "beside the executable", portable, {}, dirOf(tmp.path("portable/resources")),
            ResourcePaths::Source::BesideExecutable },
        { "installed: the user's folder", inst, {}, userFolder(), ResourcePaths::Source::UserFolder },
    };
    for (const Case& c : cases) {
        const ResourcePaths::Choice choice = c.paths.choose(c.given);
        EXPECT_EQ(choice.dir, c.dir) << c.what;
        EXPECT_EQ(choice.source, c.source) << c.what;
    }
    // The defaults are found from usr/bin through its sibling usr/share/glimmerpick/resources.
    EXPECT_EQ(inst.installedDefaults(), dirOf(tmp.path("usr/share/glimmerpick/resources")));
    // Choosing touches nothing.
    EXPECT_FALSE(QFileInfo::exists(tmp.path("home/gp")));
}

TEST_F(ResourcePathsTest, PrepareFillsTheUserFolderWithWhatItLacksOnly)
{
    // The user's edited list stays; the missing files come from the defaults.
    put(QStringLiteral("home/gp/resources/referers.txt"), "mine\n");
    // A read-only default, to check that its copy comes out writable.
    QFile::setPermissions(
        tmp.path("usr/share/glimmerpick/resources/data.db"), QFile::ReadOwner | QFile::ReadOther);

    // Empty given folder: the installed layout falls through to the user's folder, which is
    // filled.
    const ResourcePaths::Choice choice = installed().prepare({});
    EXPECT_EQ(choice.dir, userFolder());
    EXPECT_EQ(tmp.read("home/gp/resources/referers.txt"), "mine\n");
    EXPECT_EQ(tmp.read("home/gp/resources/user_agents.txt"), "agent\n");
    EXPECT_EQ(tmp.read("home/gp/resources/data.db"), "db");
    // The library window writes into the copy of a read-only default.
    EXPECT_TRUE(QFileInfo(tmp.path("home/gp/resources/data.db")).permissions() & QFile::WriteOwner);

    // A second start copies nothing, also over a file the user changed since.
    put(QStringLiteral("home/gp/resources/user_agents.txt"), "edited\n");
    // fillMissing returns what it copied. An empty list means nothing was copied, even over a file
    // that now differs from the default.
    EXPECT_EQ(ResourcePaths::fillMissing(installed().installedDefaults(), userFolder()), QStringList());
    EXPECT_EQ(tmp.read("home/gp/resources/user_agents.txt"), "edited\n");
}

TEST_F(ResourcePathsTest, PrepareLeavesTheUserFolderAloneWhenAnotherIsUsed)
{
    // With a given folder, the user's folder is not even created.
    EXPECT_EQ(installed().prepare(tmp.path("mine")).source, ResourcePaths::Source::Given);
    EXPECT_FALSE(QFileInfo::exists(tmp.path("home/gp")));
    // Without installed defaults the folder is still made, for start-up to name in its error.
    const ResourcePaths bare(tmp.path("elsewhere/bin/glimmerpick"), tmp.path("home/gp"));
    EXPECT_EQ(bare.prepare({}).dir, userFolder());
    EXPECT_TRUE(QDir(tmp.path("home/gp/resources")).isEmpty());
}

} // namespace
