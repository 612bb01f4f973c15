#pragma once

#include <QByteArray>
#include <QString>

#include <string>
#include <string_view>

// The text as a UTF-16 file's bytes, with its byte-order mark, as a test writes them by hand.
QByteArray utf16WithMark(const QString& text, bool littleEndian);

// The bytes with every line feed left out, the plain way the page pass is held to.
std::string withoutLineFeeds(std::string_view s);
