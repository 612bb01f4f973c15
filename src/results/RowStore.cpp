/*
 * Keeps the results grid's rows compactly: each Row holds offsets and numeric ids rather than
 * strings. A URL is an offset and size into either the loaded file's buffer (m_base) or the buffer
 * of texts written since (m_added). Patterns and replacements are interned in two Pools whose ids
 * start at 1, with 0 meaning the empty text. Results sit in a side vector addressed by 1 + index,
 * and freed slots are reused. A result that says nothing is dropped, so after changing one through
 * resultForWrite, callers call dropBlankResult.
 */
#include "results/RowStore.h"

#include "results/RowShard.h"
#include "text/LooseUtf8.h"
#include "text/TextLines.h"

#include <limits>
#include <new>
#include <stdexcept>

namespace
{

std::string_view view(QByteArrayView bytes)
{
    return { bytes.data(), size_t(bytes.size()) };
}

QByteArrayView bytesOf(std::string_view text)
{
    return { text.data(), qsizetype(text.size()) };
}

// Blank means the phase is NotRun, the kind is Fetched and every other field checked here is zero
// or empty; such a result costs no slot.
bool isBlank(const RowResult& r)
{
    const RowOutcome& o = r.outcome;
    return r.phase == RowPhase::NotRun && r.count == 0 && r.values.isEmpty() && o.kind == OutcomeKind::Fetched
        && o.httpStatus == 0 && o.text.isEmpty() && o.attempts == 0 && o.finalUrl.isEmpty() && o.charset.isEmpty()
        && o.charsetSource.isEmpty() && o.bytes == 0 && o.elapsedMs == 0;
}

// Row keeps sizes as quint32, so a longer text is refused as an allocation failure rather than cut
// short.
quint32 textSize(qsizetype size)
{
    // No URL file line comes near; a text past this could not be kept.
    if (size > qsizetype(std::numeric_limits<quint32>::max()))
        throw std::bad_alloc();
    return quint32(size);
}

} // namespace

// The map's keys view the other pool's strings, so copying m_ids would leave them pointing there;
// the index is rebuilt over this pool's own entries instead.
RowStore::Pool::Pool(const Pool& other) : m_entries(other.m_entries)
{
    index();
}

RowStore::Pool& RowStore::Pool::operator=(const Pool& other)
{
    if (this != &other) {
        m_entries = other.m_entries;
        index();
    }
    return *this;
}

// Ids are position + 1, matching what intern hands out; m_last is only a cache and is reset.
void RowStore::Pool::index()
{
    m_ids.clear();
    m_last = 0;
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_ids.emplace(m_entries[i].bytes, quint32(i + 1));
}

// For example, interning "a", "b" and then "a" gives 1, 2 and 1 (the last found through the map).
// Empty text is never stored and is always 0.
quint32 RowStore::Pool::intern(std::string_view bytes)
{
    if (bytes.empty())
        return 0;
    // Rows in a list mostly repeat the text of the row before.
    if (m_last != 0 && m_entries[m_last - 1].bytes == bytes)
        return m_last;
    const auto found = m_ids.find(bytes);
    if (found != m_ids.end())
        return m_last = found->second;
    // Stops while every id, with 0 reserved, still fits in quint32.
    if (m_entries.size() >= std::numeric_limits<quint32>::max() - 1)
        throw std::bad_alloc();
    m_entries.push_back({ std::string(bytes), QString(), false });
    const auto id = quint32(m_entries.size());
    m_ids.emplace(m_entries.back().bytes, id);
    return m_last = id;
}

std::string_view RowStore::Pool::bytes(quint32 id) const
{
    return id == 0 ? std::string_view() : std::string_view(m_entries[id - 1].bytes);
}

QString RowStore::Pool::text(quint32 id) const
{
    if (id == 0)
        return QString();
    const Entry& e = m_entries[id - 1];
    // Decoded once and cached in the mutable fields, so a const lookup can fill them.
    if (!e.decoded) {
        e.text = fromLooseUtf8(bytesOf(e.bytes));
        e.decoded = true;
    }
    return e.text;
}

void RowStore::Pool::clear()
{
    m_ids.clear();
    m_entries.clear();
    m_last = 0;
}

// For example, "u||a(b)||c||d" gives URL "u", pattern "a(b)" and replacement "c", with "d"
// ignored. "u||p" leaves the replacement 0, and "u" alone leaves both 0. Line numbers are pushed
// only when the shard has more than one part.
RowStore RowStore::fromUrlLines(const TextLines& lines, const RowShard& shard, std::vector<int>* numbers)
{
    RowStore store;
    store.m_base = lines.bytes();
    const bool every = shard.count() == 1;
    const qsizetype n = lines.size();
    // With a shard, about n / count rows are kept, so the reserve is an estimate; shrink_to_fit
    // trims it afterwards.
    store.m_rows.reserve(size_t(every ? n : n / shard.count() + 1));
    constexpr std::string_view separator = "||";
    for (qsizetype i = 0; i < n; ++i) {
        if (!every) {
            if (!shard.contains(int(i + 1)))
                continue;
            if (numbers)
                numbers->push_back(int(i + 1));
        }
        const std::string_view line = view(lines.line(i));
        Row row;
        // An offset into lines.bytes(), which is m_base itself, so the URL is never copied.
        row.urlAt = lines.lineStart(i);
        // Split at every "||" from the left, each consumed whole; only the first three fields count.
        const size_t urlEnd = line.find(separator);
        // min turns npos (no separator) into the whole line.
        row.urlSize = textSize(qsizetype(std::min(urlEnd, line.size())));
        if (urlEnd != std::string_view::npos) {
            const std::string_view rest = line.substr(urlEnd + separator.size());
            const size_t patternEnd = rest.find(separator);
            row.pattern = store.m_patterns.intern(rest.substr(0, patternEnd));
            if (patternEnd != std::string_view::npos) {
                const std::string_view last = rest.substr(patternEnd + separator.size());
                row.replace = store.m_replacements.intern(last.substr(0, last.find(separator)));
            }
        }
        store.m_rows.push_back(row);
    }
    store.m_rows.shrink_to_fit();
    return store;
}

void RowStore::resize(int count)
{
    count = std::max(count, 0);
    // Replacing the store releases both buffers, both pools and every result at once.
    if (count == 0) {
        *this = RowStore();
        return;
    }
    // Trailing rows give their result slots back before they go; growing adds rows with empty
    // texts and no result.
    for (size_t r = size_t(count); r < m_rows.size(); ++r)
        dropResult(m_rows[r]);
    m_rows.resize(size_t(count));
}

RowStore::Row& RowStore::rowAt(int row)
{
    if (row < 0 || row >= size())
        throw std::out_of_range("grid row out of range");
    return m_rows[size_t(row)];
}

const RowStore::Row& RowStore::rowAt(int row) const
{
    if (row < 0 || row >= size())
        throw std::out_of_range("grid row out of range");
    return m_rows[size_t(row)];
}

// Offsets go past m_base's end, which is how urlBytes tells the buffers apart. For example, with a
// 100-byte base and 10 added bytes, new text is at 110 and is read from m_added at 10.
qsizetype RowStore::addUrl(QByteArrayView bytes)
{
    const qsizetype at = m_base.size() + m_added.size();
    m_added.append(bytes);
    return at;
}

QByteArrayView RowStore::textBytes(int row, int column) const
{
    const Row& r = rowAt(row);
    switch (column) {
    case ColumnUrl:
        return urlBytes(r);
    case ColumnRegexPattern:
        return bytesOf(m_patterns.bytes(r.pattern));
    case ColumnRegexReplace:
        return bytesOf(m_replacements.bytes(r.replace));
    default:
        throw std::out_of_range("not an input column");
    }
}

QString RowStore::text(int row, int column) const
{
    const Row& r = rowAt(row);
    switch (column) {
    case ColumnUrl:
        return fromLooseUtf8(urlBytes(r));
    case ColumnRegexPattern:
        return m_patterns.text(r.pattern);
    case ColumnRegexReplace:
        return m_replacements.text(r.replace);
    default:
        throw std::out_of_range("not an input column");
    }
}

void RowStore::setText(int row, int column, QStringView text)
{
    Row& r = rowAt(row);
    const QByteArray bytes = toLooseUtf8(text);
    switch (column) {
    case ColumnUrl:
        r.urlSize = textSize(bytes.size());
        // An empty URL is size 0, which urlBytes reads as empty whatever the offset.
        r.urlAt = bytes.isEmpty() ? 0 : addUrl(bytes);
        break;
    case ColumnRegexPattern:
        r.pattern = m_patterns.intern(view(bytes));
        break;
    case ColumnRegexReplace:
        r.replace = m_replacements.intern(view(bytes));
        break;
    default:
        throw std::out_of_range("not an input column");
    }
}

void RowStore::fillText(int column, QStringView text)
{
    if (column < 0 || column >= InputColumnCount)
        throw std::out_of_range("not an input column");
    const QByteArray bytes = toLooseUtf8(text);
    if (column == ColumnUrl) {
        // No row points into the old buffers any more.
        m_base = QByteArray();
        m_added = bytes;
        for (Row& r : m_rows) {
            r.urlAt = 0;
            r.urlSize = textSize(bytes.size());
        }
        return;
    }
    Pool& p = pool(column);
    // Clearing invalidates every old id, which is acceptable only because the loop below rewrites
    // each row's id.
    p.clear();
    const quint32 id = p.intern(view(bytes));
    for (Row& r : m_rows)
        (column == ColumnRegexPattern ? r.pattern : r.replace) = id;
}

const RowResult* RowStore::result(int row) const
{
    const Row& r = rowAt(row);
    return r.result == 0 ? nullptr : &m_results[r.result - 1];
}

RowResult& RowStore::resultForWrite(int row)
{
    Row& r = rowAt(row);
    if (r.result == 0) {
        // A freed slot is reused first; dropResult reset it to a default RowResult.
        if (!m_freeResults.empty()) {
            r.result = m_freeResults.back();
            m_freeResults.pop_back();
        } else {
            if (m_results.size() >= std::numeric_limits<quint32>::max() - 1)
                throw std::bad_alloc();
            m_results.emplace_back();
            r.result = quint32(m_results.size());
        }
    }
    return m_results[r.result - 1];
}

void RowStore::setResult(int row, RowResult result)
{
    if (isBlank(result)) {
        dropResult(rowAt(row));
        return;
    }
    resultForWrite(row) = std::move(result);
}

void RowStore::dropBlankResult(int row)
{
    Row& r = rowAt(row);
    if (r.result != 0 && isBlank(m_results[r.result - 1]))
        dropResult(r);
}

void RowStore::dropResult(Row& row)
{
    if (row.result == 0)
        return;
    // Resetting releases the slot's values while the slot waits on the free list.
    m_results[row.result - 1] = RowResult();
    m_freeResults.push_back(row.result);
    row.result = 0;
}

void RowStore::appendRow(const RowStore& from, int row)
{
    const Row& source = from.rowAt(row);
    Row copy;
    const QByteArrayView url = from.urlBytes(source);
    // Rows of one loaded file share its buffer.
    if (m_base.isNull() && m_added.isEmpty())
        m_base = from.m_base;
    if (!url.isEmpty()) {
        const bool inBase = source.urlAt < from.m_base.size();
        // The offset is reused only when the URL lies in the source's base and both stores hold
        // the same buffer data; otherwise the bytes are appended here.
        copy.urlAt = inBase && m_base.constData() == from.m_base.constData() ? source.urlAt : addUrl(url);
        copy.urlSize = source.urlSize;
    }
    // Pool ids are local to each store, so the texts are interned again.
    copy.pattern = m_patterns.intern(from.m_patterns.bytes(source.pattern));
    copy.replace = m_replacements.intern(from.m_replacements.bytes(source.replace));
    m_rows.push_back(copy);
    // resultForWrite runs after the push_back because it needs the new row to exist at size() - 1.
    if (const RowResult* result = from.result(row))
        resultForWrite(size() - 1) = *result;
}
