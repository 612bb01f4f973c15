/*
 * Packs a row's values into one LooseUtf8 buffer with the byte offset where each ends, and decodes
 * single values or the whole text on demand. The constructor appends each value and records its
 * end before any separator, and m_plainUtf8 notes whether a lone surrogate was encoded.
 */
#include "text/MatchValues.h"

#include "text/LooseUtf8.h"

#include <ostream>

MatchValues::MatchValues(const QStringList& values)
{
    m_ends.reserve(std::size_t(values.size()));
    for (const QString& v : values) {
        appendLooseUtf8(m_joined, v);
        m_ends.push_back(m_joined.size());
        // {"a","b"} gives "a||b||" with ends 1 and 4; the single value "a" gives "a" with end 1.
        if (values.size() > 1)
            m_joined += "||";
    }
    m_plainUtf8 = !hasEncodedSurrogate(m_joined);
}

MatchValues::MatchValues(std::initializer_list<QString> values) : MatchValues(QStringList(values)) { }

MatchValues MatchValues::fromJoinedUtf8(QByteArray joined, std::vector<qsizetype> ends)
{
    MatchValues out;
    out.m_joined = std::move(joined);
    // m_plainUtf8 keeps its default true, matching the caller's promise that joined is valid
    // UTF-8.
    out.m_ends = std::move(ends);
    return out;
}

void MatchValues::clear()
{
    m_joined.clear();
    m_ends.clear();
    m_plainUtf8 = true;
}

QString MatchValues::at(qsizetype i) const
{
    return fromLooseUtf8(utf8At(i));
}

QStringList MatchValues::toList() const
{
    QStringList out;
    out.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        out.append(at(i));
    return out;
}

QString MatchValues::joined() const
{
    return fromLooseUtf8(m_joined);
}

void PrintTo(const MatchValues& values, std::ostream* out)
{
    *out << '{';
    for (qsizetype i = 0; i < values.size(); ++i)
        *out << (i ? ", \"" : "\"") << values.utf8At(i).toByteArray().toStdString() << '"';
    *out << '}';
}
