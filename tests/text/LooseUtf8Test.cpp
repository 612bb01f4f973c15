#include "text/LooseUtf8.h"
#include "support/QtPrinters.h"
#include "text/MatchValues.h"

#include <gtest/gtest.h>

// Every QString comes back exactly, the malformed ones included; well-formed text is plain UTF-8.
TEST(LooseUtf8, EveryTextComesBackExactly)
{
    const QChar high(0xD83D);
    const QChar low(0xDE00);
    const QString texts[] = {
        QString(), QStringLiteral("https://example.com/a?b=c"),
        QString::fromUtf8("caf\u00e9 \u20ac \u4e2d \U0001F600"),
        QString(QChar(0)) + QStringLiteral("x") + QChar(0),
        QString(high) + low, // a pair
        QString(high), // a lone high surrogate
        QString(low), // a lone low one
        QString(low) + high, // the halves in the wrong order
        QStringLiteral("a") + high + QStringLiteral("b") + low + QStringLiteral("c"),
        QString(high) + high + low, // a lone one before a pair
        QString(high) + low + low, // a pair before a lone one
        QString(QChar(0xFFFD)) + QChar(0xFFFF) + QChar(0xFEFF),
        QString(QChar(0xFEFF)) + QChar(0xFEFF) + QStringLiteral("x"), // marks at the start are text too
    };
    // Match values keep their bytes so: the same texts as values, alone, together and beside "||".
    const QStringList all(std::begin(texts), std::end(texts));
    for (const QStringList& list : { all, QStringList { all[5] }, QStringList { all[5], all[6] },
             QStringList { QStringLiteral("a||b"), QString(), all[2] } }) {
        const MatchValues values(list);
        EXPECT_EQ(values.toList(), list);
        EXPECT_EQ(values.joined(), joinedMatches(list));
        EXPECT_EQ(values.isPlainUtf8(), values.joinedUtf8() == values.joined().toUtf8());
        for (qsizetype i = 0; i < list.size(); ++i)
            EXPECT_EQ(values.utf8At(i), toLooseUtf8(list[i])) << i;
    }
    for (const QString& text : texts) {
        const QByteArray bytes = toLooseUtf8(text);
        SCOPED_TRACE(bytes.toHex().toStdString());
        const QString back = fromLooseUtf8(bytes);
        EXPECT_EQ(back.size(), text.size());
        EXPECT_EQ(back, text);
        bool lone = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
                ++i;
            else if (text[i].isSurrogate())
                lone = true;
        }
        if (!lone) {
            EXPECT_EQ(bytes, text.toUtf8());
        }
    }
    // A lone surrogate takes the three bytes of its code point; appending keeps what was there.
    QByteArray out("x");
    appendLooseUtf8(out, QString(high));
    EXPECT_EQ(out, QByteArray("x\xED\xA0\xBD"));
}
