/*
 * Splits a byte buffer into lines by recording where each line starts, then cuts lines out of the
 * shared buffer on demand. A line is decoded to a QString only when at() or toStringList() asks
 * for one. The constructor builds the offsets once, and clear() drops both the buffer and the
 * offsets.
 */
#include "text/TextLines.h"

#include "text/LooseUtf8.h"

#include <cstring>

TextLines::TextLines(QByteArray bytes, qsizetype begin) : m_bytes(std::move(bytes))
{
    const char* data = m_bytes.constData();
    const qsizetype n = m_bytes.size();
    std::vector<qsizetype> starts;
    qsizetype start = begin;
    // LF is found by memchr, the rarer lone CR within the stretch before it.
    while (start < n) {
        starts.push_back(start);
        const auto* lf = static_cast<const char*>(std::memchr(data + start, '\n', size_t(n - start)));
        const qsizetype stretchEnd = lf ? qsizetype(lf - data) : n;
        const auto* cr = static_cast<const char*>(std::memchr(data + start, '\r', size_t(stretchEnd - start)));
        // Example: "a\r\nb\n\rc" gives starts 0, 3, 5 and 6, then the end 7. That makes the lines
        // "a" and "b", an empty line for the lone CR, and "c".
        if (cr) {
            const qsizetype at = qsizetype(cr - data);
            start = at + 1 < n && data[at + 1] == '\n' ? at + 2 : at + 1;
        } else {
            start = lf ? stretchEnd + 1 : n;
        }
    }
    // A begin at or past the end leaves m_starts null, so size() is 0.
    if (starts.empty())
        return;
    starts.push_back(n);
    starts.shrink_to_fit();
    m_starts = std::make_shared<const std::vector<qsizetype>>(std::move(starts));
}

void TextLines::clear()
{
    m_bytes.clear();
    m_starts.reset();
}

QByteArrayView TextLines::line(qsizetype i) const
{
    const qsizetype start = (*m_starts)[size_t(i)];
    qsizetype end = (*m_starts)[size_t(i) + 1];
    // A line holds no CR or LF: whatever of them ends the stretch is its line end.
    if (end > start && m_bytes[end - 1] == '\n')
        --end;
    if (end > start && m_bytes[end - 1] == '\r')
        --end;
    return QByteArrayView(m_bytes.constData() + start, end - start);
}

QString TextLines::at(qsizetype i) const
{
    return fromLooseUtf8(line(i));
}

QStringList TextLines::toStringList() const
{
    QStringList lines;
    lines.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        lines.append(at(i));
    return lines;
}
