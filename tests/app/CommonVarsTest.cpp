/*
 * Tests CommonVars: its fixed texts, and the folders it derives from an executable path, either
 * one passed in or the running program's own. MAINDIR is the executable's folder with a trailing
 * separator, and RESOURCESDIR adds "resources" and another separator to it.
 */
#include "app/CommonVarsC.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

TEST(CommonVars, ConstantsAndFoldersFromExecutablePath)
{
    const QString sep = QDir::separator();
    // Example: "/opt/gp/bin/glimmerpick" gives MAINDIR "/opt/gp/bin/", written with native
    // separators.
    const CommonVars v(QDir::toNativeSeparators(QStringLiteral("/opt/gp/bin/glimmerpick")));
    EXPECT_EQ(v.SOFTWAREVERSION, QStringLiteral(GLIMMERPICK_VERSION));
    EXPECT_EQ(v.SOFTWARENAME, QStringLiteral("Morvantis Glimmerpick"));
    EXPECT_TRUE(v.MAINFORMCAPTION.endsWith(QStringLiteral(" Glimmerpick V" GLIMMERPICK_VERSION)));
    EXPECT_FALSE(v.MAINFORMCAPTION.startsWith(QStringLiteral(" ")));
    EXPECT_TRUE(v.SUPPORTMAIL.contains(QStringLiteral("@")));
    EXPECT_EQ(v.MAINDIR, QDir::toNativeSeparators(QStringLiteral("/opt/gp/bin/")));
    EXPECT_EQ(v.RESOURCESDIR, v.MAINDIR + QStringLiteral("resources") + sep);
}

TEST(CommonVars, RunningExecutableWhateverTheWorkingFolder)
{
    const QString before = QDir::currentPath();
    // A different working folder shows that the folders come from the executable, not from the
    // current path. The old folder is restored before any check runs.
    QDir::setCurrent(QDir::tempPath());
    const CommonVars v;
    QDir::setCurrent(before);
    const QString exe = QFileInfo(executableFilePath()).absolutePath();
    EXPECT_EQ(v.MAINDIR, QDir::toNativeSeparators(exe) + QDir::separator());
    // The build puts the resources folder beside every executable, test programs included.
    EXPECT_TRUE(QFileInfo::exists(v.RESOURCESDIR + QStringLiteral("referers.txt")))
        << v.RESOURCESDIR.toStdString();
}
