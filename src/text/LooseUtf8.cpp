/*
 * Converts between QString and a UTF-8 form that also keeps lone surrogates, each written as the
 * three bytes its code point would take. appendLooseUtf8 first scans for an unpaired surrogate
 * and, when there is none, takes QString::toUtf8 as it is; otherwise it encodes each pair or
 * single code unit by hand. fromLooseUtf8 mirrors this: it decodes by hand only when
 * hasEncodedSurrogate finds an ED lead byte followed by A0 or above, and otherwise leaves the work
 * to QString::fromUtf8.
 */
#include "text/LooseUtf8.h"

#include <cstring>

namespace
{

// Whether the text holds a surrogate that is not half of a pair.
bool hasLoneSurrogate(QStringView text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0xD800 || c > 0xDFFF)
            continue;
        // A high surrogate directly followed by a low one is a proper pair, so both are skipped; a
        // low surrogate met here, or a high one at the end, is lone.
        if (c <= 0xDBFF && i + 1 < n && text[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

} // namespace

bool hasEncodedSurrogate(QByteArrayView bytes)
{
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    while (p < end) {
        // Every encoded surrogate begins with ED, so memchr jumps between candidates; ED 9F BF
        // (U+D7FF) has a second byte below A0 and is passed over.
        const auto* at = static_cast<const char*>(std::memchr(p, 0xED, size_t(end - p)));
        if (!at || at + 1 >= end)
            return false;
        if (static_cast<unsigned char>(at[1]) >= 0xA0)
            return true;
        // Resumes one past the ED, not past the sequence, since the next byte may itself be ED.
        p = at + 1;
    }
    return false;
}

void appendLooseUtf8(QByteArray& out, QStringView text)
{
    if (!hasLoneSurrogate(text)) {
        out += text.toUtf8();
        return;
    }
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = text[i].unicode();
        // A lone surrogate keeps its own value and falls into the three-byte branch, e.g. U+D800
        // gives ED A0 80.
        if (QChar::isHighSurrogate(c) && i + 1 < n && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
}

QByteArray toLooseUtf8(QStringView text)
{
    QByteArray out;
    appendLooseUtf8(out, text);
    return out;
}

QString fromLooseUtf8(QByteArrayView bytes)
{
    // QString::fromUtf8 drops a byte-order mark at the start; a text may begin with U+FEFF.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QChar(0xFEFF) + fromLooseUtf8(bytes.sliced(3));
    if (!hasEncodedSurrogate(bytes))
        return QString::fromUtf8(bytes);
    QString out;
    out.reserve(bytes.size());
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    // The bytes are well formed (this program wrote them); a sequence cut short ends the text.
    for (qsizetype i = 0; i < n;) {
        const unsigned char b = p[i];
        // Only the lead byte sets the length; continuation bytes are not checked, relying on the
        // input coming from appendLooseUtf8 or valid UTF-8.
        const int length = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (i + length > n) {
            out += QChar(QChar::ReplacementCharacter);
            break;
        }
        char32_t c = 0;
        switch (length) {
        case 1:
            c = b;
            break;
        case 2:
            c = char32_t(b & 0x1F) << 6 | (p[i + 1] & 0x3F);
            break;
        case 3:
            c = char32_t(b & 0x0F) << 12 | char32_t(p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F);
            break;
        default:
            c = char32_t(b & 0x07) << 18 | char32_t(p[i + 1] & 0x3F) << 12 | char32_t(p[i + 2] & 0x3F) << 6
                | (p[i + 3] & 0x3F);
            break;
        }
        i += length;
        // F0 9F 98 80 decodes to 0x1F600 and is split back into D83D DE00.
        if (c >= 0x10000) {
            out += QChar(QChar::highSurrogate(c));
            out += QChar(QChar::lowSurrogate(c));
        } else {
            out += QChar(char16_t(c));
        }
    }
    return out;
}
