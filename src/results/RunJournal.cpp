#include "results/RunJournal.h"

#include "text/FileUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

// Appends the text as one JSON string: UTF-8, with '"', '\\' and the control characters escaped, and
// a lone surrogate as its \uXXXX escape (which Qt's reader turns back into the same code unit).
// Written here rather than through QJsonDocument: building a document per row made the journal
// cost 31% of a 10,000-row run (bench/e2e/journal.sh); this costs a pass over the text.
// The most bytes writeJsonString writes for a text of n code units: six per unit (\uXXXX) and the
// quotes.
constexpr qsizetype jsonStringBound(qsizetype n)
{
    return 6 * n + 2;
}

// A \uXXXX escape of one UTF-16 code unit.
char* writeUnitEscape(char* o, unsigned unit)
{
    static const char Hex[] = "0123456789abcdef";
    *o++ = '\\';
    *o++ = 'u';
    for (int shift = 12; shift >= 0; shift -= 4)
        *o++ = Hex[(unit >> shift) & 0xF];
    return o;
}

// One ASCII character of a JSON string: itself, or its escape.
char* writeAscii(char* o, char c)
{
    if (c >= 0x20 && c != '"' && c != '\\') {
        *o++ = c;
        return o;
    }
    char escaped = 0;
    switch (c) {
    case '"':
    case '\\':
        escaped = c;
        break;
    case '\n':
        escaped = 'n';
        break;
    case '\r':
        escaped = 'r';
        break;
    case '\t':
        escaped = 't';
        break;
    default:
        return writeUnitEscape(o, unsigned(c));
    }
    *o++ = '\\';
    *o++ = escaped;
    return o;
}

// Writes the string at o, which has room for jsonStringBound(text.size()) bytes; returns its end.
char* writeJsonString(char* o, QStringView text)
{
    static_assert(std::endian::native == std::endian::little, "the four-unit step reads code units little-endian");
    *o++ = '"';
    const char16_t* p = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        // Four code units at a time while they are printable ASCII other than '"' and '\\' (most
        // of a page's matches): the escape then costs little more than a copy.
        while (i + 4 <= n) {
            std::uint64_t w;
            std::memcpy(&w, p + i, sizeof w);
            constexpr std::uint64_t Ones = 0x0001000100010001;
            constexpr std::uint64_t Highs = 0x8000800080008000;
            const std::uint64_t quote = w ^ (Ones * u'"');
            const std::uint64_t backslash = w ^ (Ones * u'\\');
            if ((w & (Ones * 0xFF80)) != 0 || ((w - Ones * 0x20) & Highs) != 0
                || ((quote - Ones) & ~quote & Highs) != 0 || ((backslash - Ones) & ~backslash & Highs) != 0)
                break;
            o[0] = char(w);
            o[1] = char(w >> 16);
            o[2] = char(w >> 32);
            o[3] = char(w >> 48);
            o += 4;
            i += 4;
        }
        if (i == n)
            break;
        const char16_t c = p[i];
        if (c < 0x80) {
            o = writeAscii(o, char(c));
        } else if (c < 0x800) {
            *o++ = char(0xC0 | (c >> 6));
            *o++ = char(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            const char32_t u = QChar::surrogateToUcs4(c, p[++i]);
            *o++ = char(0xF0 | (u >> 18));
            *o++ = char(0x80 | ((u >> 12) & 0x3F));
            *o++ = char(0x80 | ((u >> 6) & 0x3F));
            *o++ = char(0x80 | (u & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            o = writeUnitEscape(o, c);
        } else {
            *o++ = char(0xE0 | (c >> 12));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
            *o++ = char(0x80 | (c & 0x3F));
        }
    }
    *o++ = '"';
    return o;
}

// How many bytes from p on a JSON string takes as they are: none below U+0020, '"' or '\\', and no
// lead byte of an encoded surrogate (0xED). Sixteen bytes at a time.
qsizetype plainUtf8Prefix(const unsigned char* p, qsizetype n)
{
    qsizetype i = 0;
#ifdef __SSE2__
    for (; i + 16 <= n; i += 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i control = _mm_cmpeq_epi8(_mm_max_epu8(b, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
        const __m128i special = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('"')), _mm_cmpeq_epi8(b, _mm_set1_epi8('\\'))),
            _mm_cmpeq_epi8(b, _mm_set1_epi8(char(0xED))));
        if (const int found = _mm_movemask_epi8(_mm_or_si128(control, special)); found != 0)
            return i + std::countr_zero(unsigned(found));
    }
#endif
    while (i < n && p[i] >= 0x20 && p[i] != '"' && p[i] != '\\' && p[i] != 0xED)
        ++i;
    return i;
}

// The same string from its UTF-8 (LooseUtf8: an encoded lone surrogate gets its \uXXXX escape), with
// the same bytes as writeJsonString writes for its text; o has room for jsonStringBound(bytes.size()).
char* writeJsonUtf8(char* o, QByteArrayView bytes)
{
    *o++ = '"';
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const qsizetype plain = plainUtf8Prefix(p + i, n - i);
        std::memcpy(o, p + i, std::size_t(plain));
        o += plain;
        i += plain;
        if (i == n)
            break;
        const unsigned char c = p[i];
        if (c == 0xED && i + 2 < n && p[i + 1] >= 0xA0) {
            o = writeUnitEscape(o, 0xD000u | unsigned(p[i + 1] & 0x3F) << 6 | unsigned(p[i + 2] & 0x3F));
            i += 3;
            continue;
        }
        // A character to escape, or the lead byte of U+D000 to U+D7FF.
        o = c < 0x80 ? writeAscii(o, char(c)) : (*o = char(c), o + 1);
        ++i;
    }
    *o++ = '"';
    return o;
}

void appendJsonString(QByteArray& out, QStringView text)
{
    const qsizetype start = out.size();
    out.resize(start + jsonStringBound(text.size()));
    out.truncate(writeJsonString(out.data() + start, text) - out.constData());
}

// Writes one line into a buffer sized beforehand for the worst case: one allocation per row at most,
// however many values it has.
class LineWriter
{
public:
    explicit LineWriter(char* at) : m_at(at) { }

    template <std::size_t N> void raw(const char (&text)[N])
    {
        std::memcpy(m_at, text, N - 1);
        m_at += N - 1;
    }
    void number(qint64 n) { m_at = std::to_chars(m_at, m_at + MaxNumber, n).ptr; }
    void string(QStringView text) { m_at = writeJsonString(m_at, text); }
    void utf8String(QByteArrayView bytes) { m_at = writeJsonUtf8(m_at, bytes); }
    // Bytes known to need no escape.
    void quoted(QByteArrayView plain)
    {
        *m_at++ = '"';
        std::memcpy(m_at, plain.data(), std::size_t(plain.size()));
        m_at += plain.size();
        *m_at++ = '"';
    }
    char* end() const { return m_at; }

    static constexpr qsizetype MaxNumber = 20;

private:
    char* m_at;
};

} // namespace

RunJournal::RunJournal(QString path, int fd) :
    m_path(std::move(path)), m_fd(fd), m_lastSync(std::chrono::steady_clock::now())
{
}

RunJournal::~RunJournal()
{
    if (m_fd < 0)
        return;
    try {
        flush();
    } catch (const FileError&) {
        // The owner saw every earlier failure; one here has no one left to tell.
    }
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
    try {
        journal->readExisting(identity);
    } catch (const std::bad_alloc&) {
        throw FileError(
            QStringLiteral("Cannot read file \"%1\". Not enough memory for its rows").arg(path).toStdString());
    }
    return journal;
}

void RunJournal::readExisting(const RunIdentity& identity)
{
    // Read a chunk at a time: only the rows stay in memory, not the file's text as well.
    constexpr qsizetype Chunk = qsizetype(1) << 20;
    // An identity line is far shorter; a first line longer than this is not one.
    constexpr qsizetype MaxHeadLine = qsizetype(1) << 16;
    QByteArray buffer;
    off_t bufferAt = 0; // the file offset of buffer's first byte
    bool headRead = false;
    bool atEnd = false;
    while (true) {
        qsizetype at = 0;
        for (qsizetype end; (end = buffer.indexOf('\n', at)) >= 0; at = end + 1) {
            const QByteArrayView line = QByteArrayView(buffer).sliced(at, end - at);
            if (headRead) {
                if (std::optional<JournalRow> row = parseRowLine(line))
                    m_recorded.insert_or_assign(row->rowNumber, std::move(*row));
                else
                    ++m_ignoredLines;
            } else {
                checkIdentity(line, identity);
                headRead = true;
            }
        }
        buffer.remove(0, at);
        bufferAt += off_t(at);
        if (!headRead && (!HeadPrefix.startsWith(buffer.left(HeadPrefix.size())) || buffer.size() > MaxHeadLine))
            refuse(m_path, QStringLiteral("is not a run journal (its first line is not one's)"));
        if (atEnd)
            break;
        const qsizetype kept = buffer.size();
        buffer.resize(kept + Chunk);
        ssize_t n;
        do
            n = ::pread(m_fd, buffer.data() + kept, size_t(Chunk), bufferAt + off_t(kept));
        while (n < 0 && errno == EINTR);
        if (n < 0)
            throwFileError("read", m_path, errno);
        buffer.truncate(kept + n);
        atEnd = n == 0;
    }

    if (!headRead) {
        // Empty, or the identity line cut short (no row follows it): begin afresh.
        if (!buffer.isEmpty() && ::ftruncate(m_fd, 0) != 0)
            throwFileError("write", m_path, errno);
        writeBytes(identityLine(identity) + '\n');
        sync();
        // The new file's name too, so the journal survives a crash with its folder.
        const QByteArray folder = QFile::encodeName(QFileInfo(m_path).absolutePath());
        if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    } else if (!buffer.isEmpty()) {
        // The last write was cut short: its row runs again, and the next line must not follow it.
        ++m_ignoredLines;
        m_tornLineCut = true;
        if (::ftruncate(m_fd, bufferAt) != 0)
            throwFileError("write", m_path, errno);
    }
}

void RunJournal::checkIdentity(QByteArrayView head, const RunIdentity& identity) const
{
    const QJsonObject headObject = QJsonDocument::fromJson(head.toByteArray()).object();
    if (!head.startsWith(HeadPrefix) || headObject.value(QStringLiteral("journal")).toString() != JournalTag)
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
}

QByteArray RunJournal::identityLine(const RunIdentity& identity)
{
    QByteArray line = HeadPrefix + ",\"version\":" + QByteArray::number(JournalVersion) + ",\"run\":{";
    bool first = true;
    for (const RunIdentityItem& item : identity) {
        if (!first)
            line += ',';
        first = false;
        appendJsonString(line, item.key);
        line += ':';
        appendJsonString(line, item.value);
    }
    line += "}}";
    return line;
}

QByteArray RunJournal::rowLine(int rowNumber, const QString& url, const RowResult& result)
{
    QByteArray line;
    appendRowLine(line, rowNumber, url, result);
    return line;
}

void RunJournal::appendRowLine(QByteArray& line, int rowNumber, const QString& url, const RowResult& result)
{
    const RowOutcome& o = result.outcome;
    const MatchValues& values = result.values;
    const QString kind = kindName(o.kind);
    // The keys and six numbers, every string at its longest, and a comma between values (the joined
    // text holds every value's code units).
    const qsizetype bound = 200 + 6 * LineWriter::MaxNumber
        + jsonStringBound(url.size() + kind.size() + o.text.size() + o.finalUrl.size() + o.charset.size()
            + o.charsetSource.size() + values.joinedUtf8().size())
        + (jsonStringBound(0) + 1) * (values.size() + 6);
    const qsizetype start = line.size();
    line.resize(start + bound);
    LineWriter w(line.data() + start);
    w.raw("{\"row\":");
    w.number(rowNumber);
    w.raw(",\"url\":");
    w.string(url);
    w.raw(",\"count\":");
    w.number(result.count);
    w.raw(",\"values\":[");
    // Most pages' values need no escape at all: one look over them all, then a copy of each.
    const QByteArray& joined = values.joinedUtf8();
    const bool plain = plainUtf8Prefix(reinterpret_cast<const unsigned char*>(joined.constData()), joined.size())
        == joined.size();
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            w.raw(",");
        if (plain)
            w.quoted(values.utf8At(i));
        else
            w.utf8String(values.utf8At(i));
    }
    w.raw("],\"kind\":");
    w.string(kind);
    w.raw(",\"status\":");
    w.number(o.httpStatus);
    w.raw(",\"text\":");
    w.string(o.text);
    w.raw(",\"attempts\":");
    w.number(o.attempts);
    w.raw(",\"final_url\":");
    w.string(o.finalUrl);
    w.raw(",\"charset\":");
    w.string(o.charset);
    w.raw(",\"charset_source\":");
    w.string(o.charsetSource);
    w.raw(",\"bytes\":");
    w.number(o.bytes);
    w.raw(",\"ms\":");
    w.number(o.elapsedMs);
    w.raw("}");
    line.truncate(w.end() - line.constData());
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
    const QJsonValue plain = o.value(QStringLiteral("values"));
    if (!plain.isArray())
        return std::nullopt;
    const QJsonArray array = plain.toArray();
    QStringList values;
    values.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i)
        values.append(array.at(i).toString());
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
    appendRowLine(m_pending, rowNumber, url, result);
    m_pending += '\n';
}

void RunJournal::flush()
{
    if (m_pending.isEmpty())
        return;
    // Gone even when the write fails: a line half written is cut off on resume, never repeated.
    const QByteArray lines = std::exchange(m_pending, QByteArray());
    writeBytes(lines);
    m_dirty = true;
}

void RunJournal::writeBytes(const QByteArray& bytes)
{
    // One write() for all: a kill cuts at most the line being written.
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
    flush();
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
