#include "app/ResourcePaths.h"

#include "app/CommonVarsC.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QtDebug>

namespace
{

QString withSeparator(const QString& dir)
{
    return dir.endsWith(QLatin1Char('/')) || dir.endsWith(QDir::separator()) ? dir : dir + QDir::separator();
}

QString nativeDir(const QString& path)
{
    return withSeparator(QDir::toNativeSeparators(QDir::cleanPath(path)));
}

// Not AppDataLocation itself: that follows the process's application name, which differs between
// the window and glimmerpick-cli, and both must share one folder.
QString platformUserDataDir()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/glimmerpick");
}

} // namespace

ResourcePaths::ResourcePaths() : ResourcePaths(executableFilePath(), platformUserDataDir()) { }

ResourcePaths::ResourcePaths(const QString& executablePath, const QString& userDataDir) :
    m_besideExecutable(CommonVars(executablePath).RESOURCESDIR),
    m_installedDefaults(
        nativeDir(QFileInfo(executablePath).absolutePath() + QStringLiteral("/../share/glimmerpick/resources"))),
    m_userFolder(nativeDir(userDataDir + QStringLiteral("/resources")))
{
}

ResourcePaths::Choice ResourcePaths::choose(const QString& given) const
{
    if (!given.isEmpty())
        return { withSeparator(given), Source::Given };
    if (QFileInfo(m_besideExecutable).isDir())
        return { m_besideExecutable, Source::BesideExecutable };
    return { m_userFolder, Source::UserFolder };
}

ResourcePaths::Choice ResourcePaths::prepare(const QString& given) const
{
    Choice choice = choose(given);
    if (choice.source == Source::UserFolder)
        fillMissing(m_installedDefaults, m_userFolder);
    return choice;
}

QStringList ResourcePaths::fillMissing(const QString& from, const QString& to)
{
    QStringList copied;
    // Made even without defaults to copy: it is the folder start-up then names, for the user to fill.
    if (!QDir().mkpath(to)) {
        qWarning("cannot create the resources folder %s", qPrintable(QDir::toNativeSeparators(to)));
        return copied;
    }
    const QDir source(from);
    const QDir target(to);
    for (const QString& name : source.entryList(QDir::Files | QDir::Readable, QDir::Name)) {
        const QString dest = target.filePath(name);
        // exists() follows links: a dangling link is the user's too, so ask without following.
        if (QFileInfo(dest).exists() || QFileInfo(dest).isSymLink())
            continue;
        if (!QFile::copy(source.filePath(name), dest)) {
            qWarning("cannot copy %s into %s", qPrintable(name), qPrintable(QDir::toNativeSeparators(to)));
            continue;
        }
        // The installed defaults are read-only; the user's copies are theirs to edit.
        QFile(dest).setPermissions(QFile(dest).permissions() | QFile::WriteOwner | QFile::ReadOwner);
        copied.append(name);
    }
    return copied;
}

QString ResourcePaths::describe(const Choice& choice)
{
    static const char* const why[] = { "given with --resources", "beside the executable", "the user's folder" };
    return QStringLiteral("resources: %1 (%2)")
        .arg(QDir::toNativeSeparators(choice.dir), QLatin1String(why[int(choice.source)]));
}
