#include "results/ShardMerge.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <functional>
#include <queue>
#include <utility>

namespace
{

// What a part's first bytes say it is.
enum class PartKind { Empty, Csv, JsonLines, Report, Unknown };

QString kindName(PartKind kind)
{
    switch (kind) {
    case PartKind::Csv:
        return QStringLiteral("a CSV export");
    case PartKind::JsonLines:
        return QStringLiteral("a JSON Lines export");
    case PartKind::Report:
        return QStringLiteral("a report");
    case PartKind::Empty:
        return QStringLiteral("empty");
    case PartKind::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

PartKind kindOf(ShardPartFormat format)
{
    switch (format) {
    case ShardPartFormat::Csv:
        return PartKind::Csv;
    case ShardPartFormat::Report:
        return PartKind::Report;
    case ShardPartFormat::JsonLines:
        break;
    }
    return PartKind::JsonLines;
}

// The whole decimal number before separator at the start of record: the row number of a CSV record
// or a report line. -1 when there is none.
qint64 leadingRowNumber(QByteArrayView record, char separator)
{
    qint64 row = 0;
    qsizetype i = 0;
    for (; i < record.size() && i < 18 && record[i] >= '0' && record[i] <= '9'; ++i)
        row = row * 10 + (record[i] - '0');
    if (i == 0 || i >= record.size() || record[i] != separator || record[0] == '0')
        return -1;
    return row;
}

// The "row" of a JSON Lines object (the line without its LF): the whole positive number of the key
// "row" of the outer object. -1 when there is none. A scan rather than a parse: a parse per line was
// nine tenths of a merge's time, and the bytes are copied as they are anyway.
qint64 jsonRowNumber(QByteArrayView line)
{
    const qsizetype n = line.size();
    if (n < 2 || line.front() != '{' || line.back() != '}')
        return -1;
    int depth = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = line[i];
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == '"') {
            const qsizetype start = i + 1;
            for (++i; i < n && line[i] != '"'; ++i)
                if (line[i] == '\\')
                    ++i;
            // Only a key is followed by a colon; one of the outer object is at depth 1.
            if (depth != 1 || line.sliced(start, std::min(i, n) - start) != "row")
                continue;
            qsizetype j = i + 1;
            while (j < n && (line[j] == ' ' || line[j] == '\t'))
                ++j;
            if (j >= n || line[j] != ':')
                continue;
            for (++j; j < n && (line[j] == ' ' || line[j] == '\t'); ++j) { }
            qint64 row = 0;
            qsizetype digits = 0;
            for (; j < n && digits < 18 && line[j] >= '0' && line[j] <= '9'; ++j, ++digits)
                row = row * 10 + (line[j] - '0');
            const bool ends = j < n && (line[j] == ',' || line[j] == '}' || line[j] == ' ');
            return digits > 0 && ends && row > 0 && line[j - digits] != '0' ? row : -1;
        }
    }
    return -1;
}

} // namespace

// One part, read in chunks: the current record is a view into the buffer, valid until advance().
class ShardMerge::Part
{
public:
    Part(const QString& path, qsizetype chunkBytes) : m_path(path), m_file(path), m_chunk(chunkBytes)
    {
        if (QFileInfo(path).isDir())
            fail(QStringLiteral("cannot read: it is a folder"));
        if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            fail(QStringLiteral("cannot read: %1").arg(m_file.errorString()));
    }

    const QString& path() const { return m_path; }

    PartKind kind()
    {
        while (m_buf.size() < 4 && fill()) { }
        const QByteArrayView head(m_buf);
        if (head.isEmpty())
            return PartKind::Empty;
        if (head.startsWith("row,"))
            return PartKind::Csv;
        if (head.startsWith("row\t"))
            return PartKind::Report;
        if (head.startsWith("{"))
            return PartKind::JsonLines;
        return PartKind::Unknown;
    }

    // Takes the first line as the part's header.
    QByteArrayView readHeader(PartKind kind)
    {
        m_kind = kind;
        m_length = recordLength();
        return record();
    }

    // Moves to the next record; false at the end of the part. Throws for a record cut short, one
    // without a row number, or one out of row order.
    bool advance(PartKind kind)
    {
        m_kind = kind;
        m_start += m_length;
        m_length = recordLength();
        if (m_length == 0)
            return false;
        const QByteArrayView rec = record();
        const qint64 row = kind == PartKind::JsonLines ? jsonRowNumber(rec.chopped(1))
                                                       : leadingRowNumber(rec, kind == PartKind::Csv ? ',' : '\t');
        if (row < 0)
            fail(QStringLiteral("record %1 has no row number: not %2 of glimmerpick-cli")
                     .arg(m_records + 1)
                     .arg(kindName(kind)));
        // A CSV part has a record per match, so a row may come again, but only right after itself.
        if (row < m_row || (row == m_row && kind != PartKind::Csv))
            fail(row == m_row ? QStringLiteral("row %1 comes twice").arg(row)
                              : QStringLiteral("row %1 comes after row %2: the part is not in row order")
                                    .arg(row)
                                    .arg(m_row));
        m_row = row;
        ++m_records;
        return true;
    }

    qint64 row() const { return m_row; }
    QByteArrayView record() const { return QByteArrayView(m_buf.constData() + m_start, m_length); }

    [[noreturn]] void fail(const QString& why) const
    {
        throw ShardMergeError(QStringLiteral("%1: %2").arg(m_path, why).toStdString());
    }

private:
    // Keeps the unread bytes, at the front of the buffer, and reads more after them. False at the
    // end of the file.
    bool fill()
    {
        if (m_start > 0) {
            m_buf.remove(0, m_start);
            m_start = 0;
        }
        const qsizetype kept = m_buf.size();
        m_buf.resize(kept + m_chunk);
        const qint64 n = m_file.read(m_buf.data() + kept, m_chunk);
        m_buf.resize(kept + std::max<qint64>(n, 0));
        if (n < 0)
            fail(QStringLiteral("cannot read: %1").arg(m_file.errorString()));
        return n > 0;
    }

    // The length of the record at m_start with its line end, reading more as needed; 0 at the end of
    // the part. A CSV record ends at CR LF outside quotes (a match may hold line breaks); a JSON Lines
    // or report record at LF (theirs never hold one).
    qsizetype recordLength()
    {
        const bool csv = m_kind == PartKind::Csv;
        qsizetype i = 0;
        bool quoted = false;
        for (;;) {
            const char* d = m_buf.constData() + m_start;
            const qsizetype n = m_buf.size() - m_start;
            if (!csv) {
                if (const void* lf = std::memchr(d + i, '\n', size_t(n - i)))
                    return static_cast<const char*>(lf) - d + 1;
                i = n;
            } else {
                for (; i < n; ++i) {
                    if (d[i] == '"') {
                        // A doubled quote inside a quoted field turns twice and stays inside.
                        quoted = !quoted;
                    } else if (d[i] == '\n' && !quoted) {
                        if (i == 0 || d[i - 1] != '\r')
                            fail(QStringLiteral("record %1 ends in LF without CR: not a CSV export of "
                                                "glimmerpick-cli")
                                     .arg(m_records + 1));
                        return i + 1;
                    }
                }
            }
            if (!fill()) {
                if (n == 0)
                    return 0;
                fail(QStringLiteral("ends inside a record (the part was cut short)"));
            }
        }
    }

    QString m_path;
    QFile m_file;
    qsizetype m_chunk;
    QByteArray m_buf;
    qsizetype m_start = 0;
    qsizetype m_length = 0;
    PartKind m_kind = PartKind::Unknown;
    qint64 m_row = 0;
    qint64 m_records = 0;
};

ShardMerge::ShardMerge(const QStringList& parts)
{
    if (parts.isEmpty())
        throw ShardMergeError("no parts to merge");
    // Room for the records in flight without a large buffer per part when there are thousands.
    const qsizetype chunk = std::clamp<qsizetype>((qsizetype(32) << 20) / parts.size(), 4096, 65536);
    for (const QString& path : parts)
        m_parts.push_back(std::make_unique<Part>(path, chunk));

    const Part* first = nullptr;
    PartKind kind = PartKind::Empty;
    for (const auto& part : m_parts) {
        const PartKind k = part->kind();
        if (k == PartKind::Unknown)
            part->fail(QStringLiteral(
                "not a CSV, JSON Lines or report output of glimmerpick-cli (a txt export has no row "
                "numbers and cannot be merged: run the shards with --format csv or --format jsonl)"));
        if (k == PartKind::Empty || first)
            continue;
        first = part.get();
        kind = k;
    }
    m_format = kind == PartKind::Csv ? ShardPartFormat::Csv
        : kind == PartKind::Report   ? ShardPartFormat::Report
                                     : ShardPartFormat::JsonLines;
    if (!first)
        return;
    for (const auto& part : m_parts) {
        const PartKind k = part->kind();
        // A JSON Lines part of no rows is empty; CSV and report parts always hold their header.
        if (k != kind && !(k == PartKind::Empty && kind == PartKind::JsonLines))
            part->fail(QStringLiteral("%1, but %2 is %3: the parts of a merge are of one format")
                           .arg(kindName(k), first->path(), kindName(kind)));
    }
}

ShardMerge::~ShardMerge() = default;

void ShardMerge::run(const Sink& sink)
{
    const PartKind kind = kindOf(m_format);
    if (kind != PartKind::JsonLines) {
        // One header, the first part's; the others must match it byte for byte.
        const QByteArray header = m_parts.front()->readHeader(kind).toByteArray();
        for (size_t i = 1; i < m_parts.size(); ++i)
            if (m_parts[i]->readHeader(kind) != header)
                m_parts[i]->fail(
                    QStringLiteral("its header differs from that of %1").arg(m_parts.front()->path()));
        sink(header);
    }

    using Entry = std::pair<qint64, size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> next;
    for (size_t i = 0; i < m_parts.size(); ++i)
        if (m_parts[i]->advance(kind))
            next.emplace(m_parts[i]->row(), i);
    qint64 lastRow = 0;
    size_t lastPart = 0;
    while (!next.empty()) {
        const auto [row, i] = next.top();
        next.pop();
        Part& part = *m_parts[i];
        // Equal rows of two parts come out one after the other: the first part's, then this one.
        if (row == lastRow && i != lastPart)
            part.fail(
                QStringLiteral("row %1 is also in %2: the parts overlap").arg(row).arg(m_parts[lastPart]->path()));
        sink(part.record());
        lastRow = row;
        lastPart = i;
        if (part.advance(kind))
            next.emplace(part.row(), i);
    }
}
