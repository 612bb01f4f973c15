#pragma once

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

// A row's match values, exactly, held as their match list text (nothing for none, the value alone
// for one, every value followed by "||" for two or more) and where each value ends in it: one
// string per row rather than one per value, and the text that column 4 and the text export show
// is there without a join. A value may hold "||" itself; the ends keep it whole.
class MatchValues
{
public:
    MatchValues() = default;
    // Implicit, so a list of values can be given wherever values are expected.
    MatchValues(const QStringList& values); // NOLINT(google-explicit-constructor)
    MatchValues(std::initializer_list<QString> values);
    // From a match list text and the end (in UTF-16 code units) of each value in it; the caller
    // guarantees that they describe each other.
    static MatchValues fromJoined(QString joined, std::vector<qsizetype> ends);

    qsizetype size() const { return qsizetype(m_ends.size()); }
    bool isEmpty() const { return m_ends.empty(); }
    void clear();
    // Valid while this object is unchanged.
    QStringView at(qsizetype i) const;
    QStringList toList() const;
    const QString& joined() const { return m_joined; }

    bool operator==(const MatchValues& other) const
    {
        return m_ends == other.m_ends && m_joined == other.m_joined;
    }
    friend bool operator==(const MatchValues& values, const QStringList& list) { return values.toList() == list; }

private:
    QString m_joined;
    std::vector<qsizetype> m_ends;
};

// For test failure messages.
void PrintTo(const MatchValues& values, std::ostream* out);
