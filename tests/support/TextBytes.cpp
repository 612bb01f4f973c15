/*
 * Hand-made test inputs: text as UTF-16 bytes behind a byte-order mark, and text with every line
 * feed dropped.
 */
#include "support/TextBytes.h"

QByteArray utf16WithMark(const QString& text, bool littleEndian)
{
    QByteArray out = littleEndian ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
    for (QChar c : text) {
        // Per code unit: 0x20AC gives lo 0xAC and hi 0x20.
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        out.append(littleEndian ? lo : hi);
        out.append(littleEndian ? hi : lo);
    }
    return out;
}

std::string withoutLineFeeds(std::string_view s)
{
    std::string out;
    for (const char c : s) {
        if (c != '\n')
            out += c;
    }
    return out;
}
