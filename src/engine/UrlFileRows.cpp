/*
 * Reads a file of URL lines as run rows, one line at a time, so the file need not fit in memory.
 * UrlLineReader finds the encoding from the first bytes and splits lines at CR LF, LF or CR.
 * scanUrlFile is a first pass that counts the lines and the shard's rows and finds the first row
 * without a pattern. UrlFileRows reads the file again, under its mutex, as rows are asked for. It
 * keeps every read row in file order in m_order, and the run's rows in m_kept, numbered upward
 * from m_keptBase; take() drops the front row and, when that is a run row, calls the horizon
 * callback.
 */
#include "engine/UrlFileRows.h"

#include "text/FileUtil.h"

#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <new>

namespace
{

constexpr qint64 ChunkBytes = qint64(1) << 20;

[[noreturn]] void fileError(const char* what, const QString& path, const QString& reason)
{
    throw FileError(
        QStringLiteral("Cannot %1 file \"%2\". %3").arg(QString::fromLatin1(what), path, reason).toStdString());
}

} // namespace

UrlLineReader::UrlLineReader(const QString& path, bool windows1252, std::shared_ptr<const QByteArray> held) :
    m_path(path), m_held(std::move(held))
{
    if (!m_held) {
        if (QFileInfo(path).isDir())
            fileError("open", path, QStringLiteral("Is a directory"));
        m_file = std::make_unique<QFile>(path);
        if (!m_file->open(QIODevice::ReadOnly))
            fileError("open", path, m_file->errorString());
        if (m_file->isSequential()) {
            // Read once, kept for the second pass.
            m_file.reset();
            m_held = std::make_shared<const QByteArray>(readFileBytes(path));
        } else if (m_file->size() > MaxTextFileBytes) {
            fileError(
                "read", path, QStringLiteral("The file is larger than %1").arg(byteSizeText(MaxTextFileBytes)));
        }
    }
    if (m_held) {
        m_buffer = *m_held;
        m_eof = true;
    }
    // Three bytes are needed to see the longest byte order mark; a shorter file stops at its end.
    while (m_buffer.size() < 3 && !m_eof)
        fill();
    const QByteArrayView head(m_buffer);
    if (head.startsWith("\xEF\xBB\xBF")) {
        m_decoding = Decoding::Utf8Bom;
        // Lines start after the mark.
        m_pos = 3;
    } else if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) {
        // Rare enough to be decoded whole, as the loader does.
        m_decoding = Decoding::Utf16;
        while (!m_eof)
            fill();
        try {
            m_text = decodeText(m_buffer).text;
        } catch (const std::bad_alloc&) {
            fileError("read", path, QStringLiteral("Not enough memory for a file of this size"));
        }
        // From here on lines come from m_text and m_pos indexes it, not the bytes.
        m_buffer.clear();
    } else if (windows1252) {
        m_decoding = Decoding::Windows1252;
    }
}

UrlLineReader::~UrlLineReader() = default;

bool UrlLineReader::fill()
{
    // A held copy is already whole in m_buffer, so there is nothing to read.
    if (!m_file || m_eof) {
        m_eof = true;
        return false;
    }
    // Consumed bytes are dropped first, so the buffer holds only the unfinished line; m_scanned
    // moves back by the same amount.
    m_buffer.remove(0, m_pos);
    m_scanned -= m_pos;
    m_pos = 0;
    const qsizetype have = m_buffer.size();
    // Doubling: a line of any length costs its length, not its length squared.
    if (m_buffer.capacity() < have + ChunkBytes)
        m_buffer.reserve(std::max(2 * m_buffer.capacity(), have + ChunkBytes));
    m_buffer.resize(have + ChunkBytes);
    const qint64 got = m_file->read(m_buffer.data() + have, ChunkBytes);
    if (got < 0)
        fileError("read", m_path, m_file->errorString());
    // Shrinks to what was read, so the unused tail of the chunk is never taken as data.
    m_buffer.resize(have + got);
    if (got == 0)
        m_eof = true;
    return got > 0;
}

bool UrlLineReader::nextBytes(QByteArrayView& line)
{
    // Lines end at CR LF, LF or CR; LF CR ends two; a line end at the very end adds no line.
    for (;;) {
        // The previous line ended at CR; an LF right after it belongs to the same line end. When
        // the buffer ends there, more is read first to see that byte. For "a\r\nb" this gives "a"
        // then "b"; for "a\n\rb" it gives "a", "" and "b".
        if (m_afterCr) {
            if (m_pos >= m_buffer.size() && !m_eof) {
                fill();
                continue;
            }
            if (m_pos < m_buffer.size() && m_buffer.at(m_pos) == '\n')
                ++m_pos;
            m_afterCr = false;
        }
        const char* data = m_buffer.constData();
        const qsizetype n = m_buffer.size();
        // Bytes searched by an earlier pass that had to wait for more data are not searched again.
        const char* end = std::find_if(
            data + std::max(m_pos, m_scanned), data + n, [](char c) { return c == '\n' || c == '\r'; });
        if (end != data + n) {
            line = QByteArrayView(data + m_pos, end - (data + m_pos));
            m_afterCr = *end == '\r';
            m_pos = (end - data) + 1;
            m_scanned = m_pos;
            return true;
        }
        m_scanned = n;
        if (m_eof) {
            // For "a\n" at the end of the file, m_pos has already passed the LF, so no empty line
            // follows.
            if (m_pos >= n)
                return false;
            // The last line, which has no line end.
            line = QByteArrayView(data + m_pos, n - m_pos);
            m_pos = n;
            return true;
        }
        fill();
    }
}

bool UrlLineReader::next(QString& line)
{
    try {
        return nextLine(line);
    } catch (const std::bad_alloc&) {
        // A line too long for the memory left, named as the loader names a file too large for it.
        m_buffer = QByteArray();
        line = QString();
        fileError("read", m_path, QStringLiteral("Not enough memory for a file of this size"));
    }
}

bool UrlLineReader::nextLine(QString& line)
{
    if (m_decoding == Decoding::Utf16) {
        const qsizetype n = m_text.size();
        if (m_afterCr) {
            if (m_pos < n && m_text.at(m_pos) == u'\n')
                ++m_pos;
            m_afterCr = false;
        }
        if (m_pos >= n)
            return false;
        qsizetype i = m_pos;
        while (i < n && m_text.at(i) != u'\n' && m_text.at(i) != u'\r')
            ++i;
        line = m_text.sliced(m_pos, i - m_pos);
        m_afterCr = i < n && m_text.at(i) == u'\r';
        // min keeps m_pos at n when the last line has no line end.
        m_pos = std::min(i + 1, n);
        return true;
    }
    QByteArrayView bytes;
    // Only the first line may start with a second byte order mark that is dropped.
    const bool first = !m_started;
    m_started = true;
    if (!nextBytes(bytes))
        return false;
    switch (m_decoding) {
    case Decoding::Utf8:
        // One decoder over the lines, as the whole file's decode sees them.
        line = m_utf8.decode(bytes);
        break;
    case Decoding::Utf8Bom: {
        // The whole text after the mark is decoded at once there: a second mark right after the
        // first is dropped, any other is kept.
        QStringDecoder decoder(QStringConverter::Utf8,
            first ? QStringConverter::Flag::Stateless
                  : QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        line = decoder.decode(bytes);
        break;
    }
    case Decoding::Windows1252:
        line = decodeWindows1252(bytes.data(), bytes.size());
        break;
    // Handled above; the bytes are never read for this decoding.
    case Decoding::Utf16:
        break;
    }
    return true;
}

RowInput urlLineRow(const QString& line)
{
    RowInput row;
    // A line without a separator is a URL alone. Otherwise the first three fields fill url,
    // pattern and replacement; fields past the third are ignored, and missing ones stay empty.
    if (!line.contains(FieldSeparator)) {
        row.url = line;
        return row;
    }
    const QStringList fields = splitFields(line, FieldSeparator);
    QString* cells[] = { &row.url, &row.pattern, &row.replacement };
    for (qsizetype i = 0; i < fields.size() && i < 3; ++i)
        *cells[i] = fields[i];
    return row;
}

namespace
{

// Whether urlLineRow(line) has a pattern, without splitting the line: the text between the first
// separator and the next one (or the end) is not empty.
bool hasPattern(QStringView line)
{
    const qsizetype first = line.indexOf(FieldSeparator);
    if (first < 0)
        return false;
    const qsizetype from = first + FieldSeparator.size();
    const qsizetype next = line.indexOf(FieldSeparator, from);
    // For a line made of a URL and two separators side by side, next equals from and there is no
    // pattern.
    return (next < 0 ? line.size() : next) > from;
}

} // namespace

UrlFileScan scanUrlFile(const QString& path, const RowShard& shard, const std::optional<QString>& pattern)
{
    UrlFileScan scan;
    UrlLineReader reader(path, false);
    QString line;
    while (reader.next(line)) {
        // Line numbers start at 1 and count every line, so the shard selects by line number in the
        // file.
        ++scan.lines;
        if (!shard.contains(scan.lines))
            continue;
        ++scan.rows;
        // firstWithoutPattern stays 0 while no such row has been found, and is not looked for when
        // a pattern is given for every row.
        if (!pattern && scan.firstWithoutPattern == 0 && !hasPattern(line))
            scan.firstWithoutPattern = scan.lines;
    }
    scan.windows1252 = reader.invalidUtf8();
    // A file that can only be read once hands its bytes on, so UrlFileRows reads the same data
    // again.
    scan.held = reader.held();
    return scan;
}

UrlFileRows::UrlFileRows(const QString& path, const UrlFileScan& scan, int runRows, Options options) :
    m_runRows(runRows), m_options(std::move(options)), m_reader(path, scan.windows1252, scan.held)
{
}

UrlFileRows::~UrlFileRows() = default;

// Caller holds m_mutex. A read error is kept for error() and ends the rows as the end of the file
// does.
bool UrlFileRows::readRowLocked()
{
    if (m_end)
        return false;
    QString line;
    for (;;) {
        try {
            if (!m_reader.next(line)) {
                m_end = true;
                return false;
            }
        } catch (const FileError& e) {
            m_error = QString::fromUtf8(e.what());
            m_end = true;
            return false;
        }
        ++m_lineNumber;
        if (m_options.shard.contains(m_lineNumber))
            break;
    }
    RowInput input = urlLineRow(line);
    if (m_options.pattern)
        input.pattern = *m_options.pattern;
    if (m_options.replacement)
        input.replacement = *m_options.replacement;
    // A skipped row goes into m_order with m = -1 and its URL, but not into m_kept, so it takes no
    // row number.
    if (m_options.skip && m_options.skip(m_lineNumber)) {
        m_order.push_back({ m_lineNumber, -1, input.url });
        return true;
    }
    // The next run row's number: with m_keptBase 5 and two kept rows it is 7.
    const int m = m_keptBase + int(m_kept.size());
    if (m >= m_runRows) {
        // The file has grown since the check pass: its new rows are not this run's.
        m_end = true;
        return false;
    }
    m_order.push_back({ m_lineNumber, m, QString() });
    m_kept.push_back({ m_lineNumber, std::move(input) });
    return true;
}

const UrlFileRows::Kept& UrlFileRows::keptLocked(int m) const
{
    // at() checks the range, so m must lie in the kept window.
    return m_kept.at(size_t(m - m_keptBase));
}

RowInput UrlFileRows::input(int m)
{
    std::lock_guard lock(m_mutex);
    // Reads ahead until row m is kept or the file ends. A row already taken, or one past the end,
    // gives an empty input.
    while (m >= m_keptBase + int(m_kept.size()) && readRowLocked()) { }
    if (m < m_keptBase || m >= m_keptBase + int(m_kept.size()))
        return RowInput();
    return keptLocked(m).input;
}

int UrlFileRows::horizon() const
{
    std::lock_guard lock(m_mutex);
    // Clamped so a large m_keptBase plus readAhead cannot overflow int: with readAhead 100 and
    // m_keptBase above INT_MAX - 100 the result is INT_MAX.
    return m_keptBase > INT_MAX - m_options.readAhead ? INT_MAX : m_keptBase + m_options.readAhead;
}

void UrlFileRows::setHorizonMoved(std::function<void()> moved)
{
    std::lock_guard lock(m_movedMutex);
    m_moved = std::move(moved);
}

int UrlFileRows::lineNumber(int m) const
{
    std::lock_guard lock(m_mutex);
    return keptLocked(m).lineNumber;
}

QString UrlFileRows::url(int m) const
{
    std::lock_guard lock(m_mutex);
    return keptLocked(m).input.url;
}

std::optional<UrlFileRows::Row> UrlFileRows::peek()
{
    std::lock_guard lock(m_mutex);
    // Reads one row only when none is waiting; run rows have no URL of their own in m_order, so it
    // is copied from m_kept.
    if (m_order.empty() && !readRowLocked())
        return std::nullopt;
    Row row = m_order.front();
    if (row.m >= 0)
        row.url = keptLocked(row.m).input.url;
    return row;
}

void UrlFileRows::take()
{
    bool moved = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_order.empty())
            return;
        if (m_order.front().m >= 0) {
            m_kept.pop_front();
            // Taking a run row moves the kept window up by one, and the horizon with it.
            ++m_keptBase;
            moved = true;
        }
        m_order.pop_front();
    }
    // The callback runs after m_mutex has been released, so it may call horizon() or input()
    // without blocking on that lock.
    if (moved) {
        std::lock_guard lock(m_movedMutex);
        if (m_moved)
            m_moved();
    }
}

QString UrlFileRows::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}
