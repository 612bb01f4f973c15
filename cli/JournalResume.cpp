#include "cli/JournalResume.h"

#include "cli/CommandLineRun.h"
#include "library/RegexLibraryStore.h"
#include "text/FileUtil.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace
{

QString fileSha256(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        throw FileError(QStringLiteral("Cannot read file \"%1\". %2").arg(path, file.errorString()).toStdString());
    return QString::fromLatin1(hash.result().toHex());
}

// NULL and empty differ: a NULL pattern leaves the file's patterns in place.
QString entrySha256(const RegexLibraryEntry& entry)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const std::optional<QString>& field : { entry.regex_pattern, entry.regex_replacement }) {
        hash.addData(field ? QByteArrayView("1") : QByteArrayView("0"));
        hash.addData(field.value_or(QString()).toUtf8());
        hash.addData(QByteArrayView("\0", 1));
    }
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

QString journalUrlFileRefusal(const QString& urlFile)
{
    const QFileInfo info(urlFile);
    // A missing file is the URL file's own error, named when it is read.
    if (!info.exists() || info.isFile())
        return QString();
    return QStringLiteral("--journal needs a URL file that can be read again: \"%1\" is not a regular file")
        .arg(urlFile);
}

RunIdentity commandLineRunIdentity(
    const CommandLineOptions& options, const std::optional<RegexLibraryEntry>& entry)
{
    return {
        { QStringLiteral("url_file_sha256"), QStringLiteral("the URL file's content"), fileSha256(options.urlFile),
            false },
        { QStringLiteral("shard"), QStringLiteral("--shard"),
            QStringLiteral("%1/%2").arg(options.shard.index()).arg(options.shard.count()) },
        { QStringLiteral("remove_duplicated"), QStringLiteral("-u/--remove-duplicated"),
            options.removeDuplicated ? QStringLiteral("yes") : QStringLiteral("no") },
        { QStringLiteral("max_page_mb"), QStringLiteral("--max-page-mb"), QString::number(options.maxPageMiB) },
        { QStringLiteral("regex"), QStringLiteral("-r/--regex"),
            options.regexName ? QStringLiteral("\"%1\"").arg(*options.regexName) : QStringLiteral("none") },
        { QStringLiteral("regex_entry_sha256"), QStringLiteral("the library entry's pattern or replacement"),
            entry ? entrySha256(*entry) : QString(), false },
    };
}
