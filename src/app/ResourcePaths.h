#pragma once

#include <QString>
#include <QStringList>

// Where the data files (the identity lists, data.db) live. In order: the folder given on the command
// line; the "resources" folder beside the executable (a build tree, a portable copy); else the
// user's own folder, since an installed program cannot write beside /usr/bin. The user's folder is
// filled from the installed defaults (share/glimmerpick/resources beside the executable's bin/).
// Plain value object; choosing touches nothing, prepare() may create and fill the user's folder.
class ResourcePaths
{
public:
    enum class Source { Given, BesideExecutable, UserFolder };
    struct Choice {
        // Ends with a separator.
        QString dir;
        Source source = Source::Given;
    };

    // The running executable and the user's data folder of this platform.
    ResourcePaths();
    // For tests: folders derived from the given executable path and user data folder.
    ResourcePaths(const QString& executablePath, const QString& userDataDir);

    Choice choose(const QString& given) const;
    // choose(), and when the choice is the user's folder, copies every default file it lacks into
    // it. A file that cannot be copied is left for start-up to report, with the folder's path.
    Choice prepare(const QString& given) const;

    QString besideExecutable() const { return m_besideExecutable; }
    QString installedDefaults() const { return m_installedDefaults; }
    QString userFolder() const { return m_userFolder; }

    // Creates to when needed and copies each file of from that it lacks (never overwriting one).
    // Returns the names copied; failures are logged and skipped.
    static QStringList fillMissing(const QString& from, const QString& to);
    // One line for --version: the folder in use and why.
    static QString describe(const Choice& choice);

private:
    QString m_besideExecutable;
    QString m_installedDefaults;
    QString m_userFolder;
};
