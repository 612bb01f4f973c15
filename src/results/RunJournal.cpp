#include "results/RunJournal.h"

#include "text/FileUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cerrno>
#include <new>
#include <system_error>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const QByteArray JournalTag = "glimmerpick-run";
constexpr int JournalVersion = 1;
// How every journal begins; a file that begins otherwise is not one.
const QByteArray HeadPrefix = "{\"journal\":\"" + JournalTag + "\"";

QString systemReason(int error)
{
    return QString::fromStdString(std::error_code(error, std::generic_category()).message());
}

[[noreturn]] void throwFileError(const char* what, const QString& path, int error)
{
    throw FileError(QStringLiteral("Cannot %1 file \"%2\". %3")
                        .arg(QString::fromLatin1(what), path, systemReason(error))
                        .toStdString());
}

[[noreturn]] void refuse(const QString& path, const QString& reason)
{
    throw JournalRefused(QStringLiteral("journal \"%1\" %2").arg(path, reason).toStdString());
}

// Stable names: journals outlive builds. The switch has no default, so a new kind cannot be left
// without a name.
QString kindName(OutcomeKind kind)
{
    switch (kind) {
    case OutcomeKind::Fetched:
        return QStringLiteral("fetched");
    case OutcomeKind::HttpStatus:
        return QStringLiteral("http_status");
    case OutcomeKind::Timeout:
        return QStringLiteral("timeout");
    case OutcomeKind::TooLarge:
        return QStringLiteral("too_large");
    case OutcomeKind::Refused:
        return QStringLiteral("refused");
    case OutcomeKind::NameLookup:
        return QStringLiteral("name_lookup");
    case OutcomeKind::Tls:
        return QStringLiteral("tls");
    case OutcomeKind::Proxy:
        return QStringLiteral("proxy");
    case OutcomeKind::TooManyRedirects:
        return QStringLiteral("too_many_redirects");
    case OutcomeKind::Scheme:
        return QStringLiteral("scheme");
    case OutcomeKind::FetchFailed:
        return QStringLiteral("fetch_failed");
    case OutcomeKind::NoProxy:
        return QStringLiteral("no_proxy");
    case OutcomeKind::Stopped:
        return QStringLiteral("stopped");
    case OutcomeKind::MatchingStopped:
        return QStringLiteral("matching_stopped");
    case OutcomeKind::MatchesCapped:
        return QStringLiteral("matches_capped");
    case OutcomeKind::MatchesLost:
        return QStringLiteral("matches_lost");
    case OutcomeKind::CollectorFailed:
        return QStringLiteral("collector_failed");
    case OutcomeKind::JobFailed:
        return QStringLiteral("job_failed");
    }
    return QString();
}

std::optional<OutcomeKind> kindNamed(const QString& name)
{
    for (int i = 0;; ++i) {
        const QString n = kindName(OutcomeKind(i));
        if (n.isEmpty())
            return std::nullopt;
        if (n == name)
            return OutcomeKind(i);
    }
}

// One JSON string, quoted and escaped by Qt's writer.
QByteArray jsonString(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

bool allValidUtf16(const MatchValues& values)
{
    for (qsizetype i = 0; i < values.size(); ++i)
        if (!values.at(i).isValidUtf16())
            return false;
    return true;
}

} // namespace

RunJournal::RunJournal(QString path, int fd) :
    m_path(std::move(path)), m_fd(fd), m_lastSync(std::chrono::steady_clock::now())
{
}

RunJournal::~RunJournal()
{
    if (m_fd < 0)
        return;
    if (m_dirty)
        ::fdatasync(m_fd);
    ::close(m_fd);
}

std::unique_ptr<RunJournal> RunJournal::open(const QString& path, const RunIdentity& identity)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        throwFileError("write", path, errno);
    std::unique_ptr<RunJournal> journal(new RunJournal(path, fd));
    struct stat st = {};
    if (::fstat(fd, &st) != 0)
        throwFileError("read", path, errno);
    if (!S_ISREG(st.st_mode))
        refuse(path, QStringLiteral("is not a regular file"));
    // Two runs appending to one journal would each take the other's rows for their own.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            refuse(path, QStringLiteral("is in use by another run"));
        throwFileError("write", path, errno);
    }
    QByteArray bytes;
    try {
        bytes.resize(qsizetype(st.st_size));
    } catch (const std::bad_alloc&) {
        throw FileError(QStringLiteral("Cannot read file \"%1\". Not enough memory for a file of this size")
                            .arg(path)
                            .toStdString());
    }
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, size_t(bytes.size() - got), off_t(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwFileError("read", path, errno);
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    journal->readExisting(bytes, identity);
    return journal;
}

void RunJournal::readExisting(const QByteArray& bytes, const RunIdentity& identity)
{
    const qsizetype headEnd = bytes.indexOf('\n');
    if (headEnd < 0) {
        // Empty, or a first line cut short (it holds no row): begin afresh. Anything else is not ours
        // to overwrite.
        if (!HeadPrefix.startsWith(bytes.left(HeadPrefix.size())))
            refuse(m_path, QStringLiteral("is not a run journal (its first line is not one's)"));
        if (!bytes.isEmpty() && ::ftruncate(m_fd, 0) != 0)
            throwFileError("write", m_path, errno);
        writeBytes(identityLine(identity) + '\n');
        sync();
        // The new file's name too, so the journal survives a crash with its folder.
        const QByteArray folder = QFile::encodeName(QFileInfo(m_path).absolutePath());
        if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
        return;
    }

    const QJsonDocument head = QJsonDocument::fromJson(bytes.left(headEnd));
    const QJsonObject headObject = head.object();
    if (!bytes.startsWith(HeadPrefix) || headObject.value(QStringLiteral("journal")).toString() != JournalTag)
        refuse(m_path, QStringLiteral("is not a run journal (its first line is not one's)"));
    if (const int version = headObject.value(QStringLiteral("version")).toInt(); version != JournalVersion)
        refuse(m_path,
            QStringLiteral("is of version %1; this program reads version %2").arg(version).arg(JournalVersion));
    const QJsonObject recordedRun = headObject.value(QStringLiteral("run")).toObject();
    QStringList differences;
    for (const RunIdentityItem& item : identity) {
        const QJsonValue was = recordedRun.value(item.key);
        if (was.isString() && was.toString() == item.value)
            continue;
        if (item.showValue && was.isString())
            differences.append(
                QStringLiteral("%1 (journal: %2, now: %3)").arg(item.label, was.toString(), item.value));
        else
            differences.append(item.label);
    }
    for (const QString& key : recordedRun.keys()) {
        if (std::none_of(identity.begin(), identity.end(), [&](const RunIdentityItem& i) { return i.key == key; }))
            differences.append(QStringLiteral("\"%1\", which this program does not know").arg(key));
    }
    if (!differences.isEmpty())
        refuse(m_path,
            QStringLiteral("was made for another run: %1 %2")
                .arg(differences.join(QStringLiteral(", ")),
                    differences.size() == 1 ? QStringLiteral("differs") : QStringLiteral("differ")));

    qsizetype at = headEnd + 1;
    while (at < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', at);
        if (end < 0) {
            // The last write was cut short: its row runs again, and the next line must not follow it.
            ++m_ignoredLines;
            m_tornLineCut = true;
            if (::ftruncate(m_fd, off_t(at)) != 0)
                throwFileError("write", m_path, errno);
            break;
        }
        if (std::optional<JournalRow> row = parseRowLine(QByteArrayView(bytes).sliced(at, end - at)))
            m_recorded.insert_or_assign(row->rowNumber, std::move(*row));
        else
            ++m_ignoredLines;
        at = end + 1;
    }
}

QByteArray RunJournal::identityLine(const RunIdentity& identity)
{
    QByteArray run = "{";
    for (const RunIdentityItem& item : identity) {
        if (run.size() > 1)
            run += ',';
        run += jsonString(item.key) + ':' + jsonString(item.value);
    }
    run += '}';
    return HeadPrefix + ",\"version\":" + QByteArray::number(JournalVersion) + ",\"run\":" + run + '}';
}

QByteArray RunJournal::rowLine(int rowNumber, const QString& url, const RowResult& result)
{
    const RowOutcome& o = result.outcome;
    QByteArray line = "{\"row\":" + QByteArray::number(rowNumber) + ",\"url\":" + jsonString(url)
        + ",\"count\":" + QByteArray::number(result.count);
    const MatchValues& values = result.values;
    if (allValidUtf16(values)) {
        line += ",\"values\":";
        line += QJsonDocument(QJsonArray::fromStringList(values.toList())).toJson(QJsonDocument::Compact);
    } else {
        QJsonArray encoded;
        for (qsizetype i = 0; i < values.size(); ++i) {
            const QStringView v = values.at(i);
            encoded.append(QString::fromLatin1(
                QByteArray(reinterpret_cast<const char*>(v.utf16()), v.size() * 2).toBase64()));
        }
        line += ",\"values_utf16\":" + QJsonDocument(encoded).toJson(QJsonDocument::Compact);
    }
    line += ",\"kind\":" + jsonString(kindName(o.kind)) + ",\"status\":" + QByteArray::number(o.httpStatus)
        + ",\"text\":" + jsonString(o.text) + ",\"attempts\":" + QByteArray::number(o.attempts)
        + ",\"final_url\":" + jsonString(o.finalUrl) + ",\"charset\":" + jsonString(o.charset)
        + ",\"charset_source\":" + jsonString(o.charsetSource) + ",\"bytes\":" + QByteArray::number(o.bytes)
        + ",\"ms\":" + QByteArray::number(o.elapsedMs) + '}';
    return line;
}

std::optional<JournalRow> RunJournal::parseRowLine(QByteArrayView line)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject o = document.object();
    const QJsonValue row = o.value(QStringLiteral("row"));
    const std::optional<OutcomeKind> kind = kindNamed(o.value(QStringLiteral("kind")).toString());
    const QJsonValue count = o.value(QStringLiteral("count"));
    if (!row.isDouble() || row.toInt() < 1 || !kind || !count.isDouble())
        return std::nullopt;

    JournalRow out;
    out.rowNumber = row.toInt();
    out.url = o.value(QStringLiteral("url")).toString();
    RowResult& r = out.result;
    r.phase = RowPhase::Done;
    r.count = count.toInt();
    QStringList values;
    if (const QJsonValue encoded = o.value(QStringLiteral("values_utf16")); encoded.isArray()) {
        for (const QJsonValue& v : encoded.toArray()) {
            const QByteArray units = QByteArray::fromBase64(v.toString().toLatin1());
            values.append(QString(reinterpret_cast<const QChar*>(units.constData()), units.size() / 2));
        }
    } else {
        const QJsonValue plain = o.value(QStringLiteral("values"));
        if (!plain.isArray())
            return std::nullopt;
        for (const QJsonValue& v : plain.toArray())
            values.append(v.toString());
    }
    r.values = MatchValues(values);
    RowOutcome& outcome = r.outcome;
    outcome.kind = *kind;
    outcome.httpStatus = o.value(QStringLiteral("status")).toInt();
    outcome.text = o.value(QStringLiteral("text")).toString();
    outcome.attempts = o.value(QStringLiteral("attempts")).toInt();
    outcome.finalUrl = o.value(QStringLiteral("final_url")).toString();
    outcome.charset = o.value(QStringLiteral("charset")).toString();
    outcome.charsetSource = o.value(QStringLiteral("charset_source")).toString();
    outcome.bytes = qint64(o.value(QStringLiteral("bytes")).toDouble());
    outcome.elapsedMs = qint64(o.value(QStringLiteral("ms")).toDouble());
    return out;
}

void RunJournal::append(int rowNumber, const QString& url, const RowResult& result)
{
    writeBytes(rowLine(rowNumber, url, result) + '\n');
    m_dirty = true;
}

void RunJournal::writeBytes(const QByteArray& bytes)
{
    // One write() per line: a kill cuts at most the line being written.
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throwFileError("write", m_path, errno);
        done += n;
    }
}

void RunJournal::sync()
{
    if (::fdatasync(m_fd) != 0)
        throwFileError("write", m_path, errno);
    m_dirty = false;
    m_lastSync = std::chrono::steady_clock::now();
}

void RunJournal::syncIfDue()
{
    if (m_dirty && std::chrono::steady_clock::now() - m_lastSync >= std::chrono::seconds(1))
        sync();
}
