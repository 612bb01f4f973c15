#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// UTF-8 that also keeps a lone surrogate: one that UTF-8 cannot hold is written as the three bytes
// its code point would take (ED A0 80 to ED BF BF). Any QString, a malformed one included, comes
// back from its bytes exactly; text without a lone surrogate is plain UTF-8. The row store keeps its
// texts so, at half the size of UTF-16 for the usual ASCII URL.

// Appends the bytes of text to out.
void appendLooseUtf8(QByteArray& out, QStringView text);
QByteArray toLooseUtf8(QStringView text);
// The text of bytes made by appendLooseUtf8 (or of valid UTF-8).
QString fromLooseUtf8(QByteArrayView bytes);
// Whether the bytes hold an encoded surrogate (a lone one kept), which plain UTF-8 cannot.
bool hasEncodedSurrogate(QByteArrayView bytes);
