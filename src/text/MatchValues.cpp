#include "text/MatchValues.h"

#include <ostream>

MatchValues::MatchValues(const QStringList& values) : m_joined(joinedMatches(values))
{
    m_ends.reserve(std::size_t(values.size()));
    qsizetype at = 0;
    for (const QString& v : values) {
        at += v.size();
        m_ends.push_back(at);
        at += 2; // "||"
    }
}

MatchValues::MatchValues(std::initializer_list<QString> values) : MatchValues(QStringList(values)) { }

MatchValues MatchValues::fromJoined(QString joined, std::vector<qsizetype> ends)
{
    MatchValues out;
    out.m_joined = std::move(joined);
    out.m_ends = std::move(ends);
    return out;
}

void MatchValues::clear()
{
    m_joined.clear();
    m_ends.clear();
}

QStringView MatchValues::at(qsizetype i) const
{
    const qsizetype start = i == 0 ? 0 : m_ends.at(std::size_t(i - 1)) + 2;
    return QStringView(m_joined).mid(start, m_ends.at(std::size_t(i)) - start);
}

QStringList MatchValues::toList() const
{
    QStringList out;
    out.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        out.append(at(i).toString());
    return out;
}

void PrintTo(const MatchValues& values, std::ostream* out)
{
    *out << '{';
    for (qsizetype i = 0; i < values.size(); ++i)
        *out << (i ? ", \"" : "\"") << values.at(i).toUtf8().toStdString() << '"';
    *out << '}';
}
