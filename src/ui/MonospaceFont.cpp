/*
 * Picks a font by trying candidates in order of preference and returning the first whose "i" and
 * "W" advances, measured with QFontMetricsF, are equal.
 */
#include "ui/MonospaceFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

#include <cmath>

bool drawsMonospaced(const QFont& font)
{
    const QFontMetricsF metrics(font);
    const qreal narrow = metrics.horizontalAdvance(QLatin1Char('i'));
    const qreal wide = metrics.horizontalAdvance(QLatin1Char('W'));
    // narrow > 0 rejects a font that draws nothing; the 0.01 tolerance absorbs fractional
    // advances.
    return narrow > 0 && std::abs(narrow - wide) < 0.01;
}

QFont monospacedFont(int pointSize)
{
    QFont preferred(QStringLiteral("Courier New"), pointSize);
    preferred.setStyleHint(QFont::TypeWriter);
    preferred.setFixedPitch(true);
    QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    system.setPointSize(pointSize);
    QList<QFont> candidates { preferred, system };
    for (const char* family :
        { "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Noto Mono", "Courier", "monospace" }) {
        QFont font(QString::fromLatin1(family), pointSize);
        font.setStyleHint(QFont::TypeWriter);
        candidates.append(font);
    }
    // The first candidate that passes wins; the system font is returned untested only when every
    // candidate fails.
    for (const QFont& font : candidates)
        if (drawsMonospaced(font))
            return font;
    return system;
}
