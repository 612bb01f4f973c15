#pragma once

#include <string>
#include <string_view>

// Where the charset a page was read in came from.
enum class CharsetSource {
    Header, // the Content-Type header
    Mark, // a byte-order mark
    Meta, // the XML declaration or a <meta> of the page
    Utf8, // nothing declared, and the bytes are valid UTF-8
    Detected, // nothing declared; the detector named it
    Default // nothing declared, nothing detected: Windows-1252
};

// The word for a source in reports: "header", "mark", "meta", "utf-8", "detected", "default".
const char* charsetSourceName(CharsetSource source);

struct PageCharset {
    std::string name; // lower case, as declared or detected
    CharsetSource source = CharsetSource::Default;
};

// Turns the body of a 2xx response into valid UTF-8. The character set is the Content-Type
// header's, else a byte-order mark's, else (HTML and XML only) the page's own declaration: the
// XML declaration, <meta charset> or <meta http-equiv="Content-Type">. Without any, valid UTF-8 is
// UTF-8; else the charset the detector (uchardet) names; else Windows-1252. Bytes that are invalid
// in the charset become U+FFFD; a declared charset nobody knows counts as none.
std::string decodePageToUtf8(std::string body, std::string_view contentType, PageCharset* used = nullptr);

// The same text, copied only where it must be: a part of body itself when the charset is UTF-8
// (the byte-order mark left out) or when every byte is ASCII, else the converted text, which is
// stored in converted. For UTF-8, utf8Checked comes back false: the bytes were not checked, so that
// a caller can check them in a pass of its own; repairedUtf8 then gives what decodePageToUtf8 does.
// used, when given, receives the charset the text was read in and its source.
std::string_view pageUtf8View(std::string_view body, std::string_view contentType, std::string& converted,
    bool& utf8Checked, PageCharset* used = nullptr);

// Each invalid UTF-8 sequence replaced by U+FFFD, as QString::fromUtf8 reads it.
std::string repairedUtf8(std::string_view text);

// The Content-Type's charset label, lower case, when it names UTF-8 as the decoder reads it (the
// page then is its bytes, a byte-order mark aside); "" otherwise.
std::string headerUtf8Label(std::string_view contentType);

// The lower-case charset label the declarations pick ("" for none); for tests and diagnostics.
std::string pageCharsetName(std::string_view body, std::string_view contentType);
