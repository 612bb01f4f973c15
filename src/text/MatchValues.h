#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <initializer_list>
#include <iosfwd>
#include <vector>

// The match list text of a row: nothing for none, the value alone for one, every value followed
// by "||" for two or more.
inline QString joinedMatches(const QStringList& values)
{
    if (values.size() == 1)
        return values.front();
    const QString separator = QStringLiteral("||");
    qsizetype length = 0;
    for (const QString& v : values)
        length += v.size() + separator.size();
    QString text;
    text.reserve(length);
    for (const QString& v : values) {
        text += v;
        text += separator;
    }
    return text;
}

// A row's match values, exactly, held as their match list text in UTF-8 (nothing for none, the
// value alone for one, every value followed by "||" for two or more) and where each value ends in it:
// one buffer per row rather than one string per value. The run's path (collector, journal, exports)
// reads the bytes; text is made only where a front end shows it. A value may hold "||" itself; the
// ends keep it whole. Values given as text are kept in LooseUtf8, so any QString comes back exactly.
class MatchValues
{
public:
    MatchValues() = default;
    // Implicit, so a list of values can be given wherever values are expected.
    MatchValues(const QStringList& values); // NOLINT(google-explicit-constructor)
    MatchValues(std::initializer_list<QString> values);
    // From a match list text in valid UTF-8 and the end (in bytes) of each value in it; the caller
    // guarantees that they describe each other.
    static MatchValues fromJoinedUtf8(QByteArray joined, std::vector<qsizetype> ends);

    qsizetype size() const { return qsizetype(m_ends.size()); }
    bool isEmpty() const { return m_ends.empty(); }
    void clear();
    QString at(qsizetype i) const;
    // Valid while this object is unchanged.
    QByteArrayView utf8At(qsizetype i) const
    {
        const qsizetype start = i == 0 ? 0 : m_ends[std::size_t(i - 1)] + 2;
        return QByteArrayView(m_joined).sliced(start, m_ends[std::size_t(i)] - start);
    }
    QStringList toList() const;
    // The match list text, as column 4 shows it.
    QString joined() const;
    const QByteArray& joinedUtf8() const { return m_joined; }
    // False only for values given as text with a lone surrogate: then the bytes above are LooseUtf8,
    // not UTF-8, and a file takes the text's own UTF-8 instead.
    bool isPlainUtf8() const { return m_plainUtf8; }

    bool operator==(const MatchValues& other) const
    {
        return m_ends == other.m_ends && m_joined == other.m_joined;
    }
    friend bool operator==(const MatchValues& values, const QStringList& list) { return values.toList() == list; }

private:
    QByteArray m_joined;
    std::vector<qsizetype> m_ends;
    bool m_plainUtf8 = true;
};

// For test failure messages.
void PrintTo(const MatchValues& values, std::ostream* out);
