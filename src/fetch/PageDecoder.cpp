/*
 * Decodes a fetched page's bytes into UTF-8, choosing the charset in this order: the Content-Type
 * header's charset, then a byte order mark, then an XML declaration or HTML meta tag, then the
 * bytes themselves if they are valid UTF-8, then uchardet's guess, and finally Windows-1252.
 * declaredCharset collects what the header, mark and page declare, and convertNamed turns a named
 * charset into UTF-8 through Qt decoders, a Latin-1 widening, the shared Windows-1252 table or
 * glibc iconv. pageUtf8View returns a view either into the input body, minus any mark, or into the
 * caller's converted string, and reports through utf8Checked whether those bytes were validated.
 * decodePageToUtf8 builds an owning string from that view and repairs bytes that were never
 * checked.
 */
#include "fetch/PageDecoder.h"

#include "text/FileUtil.h"
#include "text/Utf8Validator.h"

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iconv.h>
#include <optional>
#include <string_view>
#include <uchardet.h>

namespace
{

// Far enough for the meta tags of real pages, short enough to cost nothing on large ones.
constexpr std::size_t kMetaScanLimit = 64 * 1024;
// The detector is sure long before this on real pages; the rest of a large one would only cost time.
constexpr std::size_t kDetectLimit = 256 * 1024;

// Where a charset name came from; None means nothing was declared and the name is empty.
enum class Source { None, Header, Bom, Page };

// bomLength counts the leading mark bytes that pageUtf8View strips; it is nonzero only when the
// mark and the chosen name agree.
struct Charset {
    std::string name; // lower case
    Source source = Source::None;
    std::size_t bomLength = 0;
};

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

// prefix must already be lower case, since only the bytes of s are lowered.
bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lowerAscii(s[i]) != prefix[i])
            return false;
    }
    return true;
}

// Plain scan trying each start position; needle must be lower case, as with startsWithNoCase.
std::size_t findNoCase(std::string_view s, std::string_view needle, std::size_t from = 0)
{
    for (std::size_t i = from; i + needle.size() <= s.size(); ++i) {
        if (startsWithNoCase(s.substr(i), needle))
            return i;
    }
    return std::string_view::npos;
}

struct ContentType {
    std::string mediaType;
    std::string charset;
};

// type/subtype followed by ;-separated parameters; a value may be quoted (with \-escapes).
ContentType parseContentType(std::string_view header)
{
    ContentType ct;
    // Everything before the first ';' is the media type; with no ';' the whole header is. Example:
    // "Text/HTML; Charset=\"UTF-8\"" gives media type "text/html" and charset "utf-8".
    std::size_t pos = header.find(';');
    ct.mediaType = lowered(trimmed(header.substr(0, pos)));
    while (pos != std::string_view::npos && pos < header.size()) {
        ++pos;
        const std::size_t eq = header.find_first_of("=;", pos);
        // A parameter without '=' is skipped: pos moves to its ';', or to npos, which ends the
        // loop.
        if (eq == std::string_view::npos || header[eq] == ';') {
            pos = eq;
            continue;
        }
        const std::string name = lowered(trimmed(header.substr(pos, eq - pos)));
        pos = eq + 1;
        while (pos < header.size() && isBlank(header[pos]))
            ++pos;
        std::string value;
        if (pos < header.size() && header[pos] == '"') {
            for (++pos; pos < header.size() && header[pos] != '"'; ++pos) {
                // A backslash takes the next byte literally, so \" does not close the value.
                if (header[pos] == '\\' && pos + 1 < header.size())
                    ++pos;
                value += header[pos];
            }
            // Anything between the closing quote and the next ';' is dropped.
            pos = header.find(';', pos);
        } else {
            const std::size_t end = header.find(';', pos);
            value = std::string(trimmed(header.substr(pos, end == std::string_view::npos ? end : end - pos)));
            pos = end;
        }
        // Only the first charset parameter counts; later ones are parsed and ignored.
        if (name == "charset" && ct.charset.empty())
            ct.charset = lowered(trimmed(value));
    }
    return ct;
}

bool isHtmlType(const std::string& type)
{
    return type == "text/html" || type == "application/xhtml+xml";
}

bool isXmlType(const std::string& type)
{
    // Any +xml structured suffix counts; the size check keeps a bare "+xml" out.
    return type == "text/xml" || type == "application/xml" || type == "application/xhtml+xml"
        || (type.size() > 4 && type.compare(type.size() - 4, 4, "+xml") == 0);
}

// A quoted or bare attribute value starting at pos; pos ends behind it.
std::string readValue(std::string_view s, std::size_t& pos, std::string_view bareStops)
{
    std::string value;
    // A quoted value runs to the matching quote; an unclosed quote takes the rest of s and leaves
    // pos at its end.
    if (pos < s.size() && (s[pos] == '"' || s[pos] == '\'')) {
        const char quote = s[pos++];
        const std::size_t end = s.find(quote, pos);
        const std::size_t stop = end == std::string_view::npos ? s.size() : end;
        value = s.substr(pos, stop - pos);
        pos = stop == s.size() ? stop : stop + 1;
        return value;
    }
    // A bare value ends at a blank or at any byte in bareStops, such as '>' for tags or ';' inside
    // content.
    while (pos < s.size() && !isBlank(s[pos]) && bareStops.find(s[pos]) == std::string_view::npos)
        value += s[pos++];
    return value;
}

// charset=... inside a meta content attribute, as browsers read it.
std::string charsetFromMetaContent(std::string_view content)
{
    std::size_t pos = 0;
    // Each "charset" occurrence is tried in turn; one not followed by '=' after blanks is passed
    // over. Example: "text/html; charset=utf-8" yields "utf-8".
    while ((pos = findNoCase(content, "charset", pos)) != std::string_view::npos) {
        pos += 7;
        while (pos < content.size() && isBlank(content[pos]))
            ++pos;
        if (pos >= content.size() || content[pos] != '=')
            continue;
        ++pos;
        while (pos < content.size() && isBlank(content[pos]))
            ++pos;
        return readValue(content, pos, ";");
    }
    return {};
}

std::string metaCharset(std::string_view page)
{
    // Only the first kMetaScanLimit bytes are scanned, so a meta tag further down is not seen.
    page = page.substr(0, kMetaScanLimit);
    std::size_t pos = 0;
    while ((pos = page.find('<', pos)) != std::string_view::npos) {
        // Comments are skipped whole, so a commented-out meta tag has no effect; an unclosed
        // comment ends the scan with no charset.
        if (page.compare(pos, 4, "<!--") == 0) {
            const std::size_t end = page.find("-->", pos + 4);
            if (end == std::string_view::npos)
                return {};
            pos = end + 3;
            continue;
        }
        // "<meta" must be followed by a blank or '/', so "<metadata" is not taken; a "<meta" in
        // the last five scanned bytes is passed over.
        if (!startsWithNoCase(page.substr(pos), "<meta") || pos + 5 >= page.size()
            || !(isBlank(page[pos + 5]) || page[pos + 5] == '/')) {
            ++pos;
            continue;
        }
        pos += 5;
        std::string charset, httpEquiv, content;
        // Reads name=value attributes until '>' or the end of the range; names are lowered, and a
        // name without '=' gets an empty value.
        while (pos < page.size()) {
            while (pos < page.size() && (isBlank(page[pos]) || page[pos] == '/'))
                ++pos;
            if (pos >= page.size() || page[pos] == '>')
                break;
            std::string name;
            while (pos < page.size() && !isBlank(page[pos]) && page[pos] != '=' && page[pos] != '>'
                && page[pos] != '/')
                name += lowerAscii(page[pos++]);
            while (pos < page.size() && isBlank(page[pos]))
                ++pos;
            std::string value;
            if (pos < page.size() && page[pos] == '=') {
                ++pos;
                while (pos < page.size() && isBlank(page[pos]))
                    ++pos;
                value = readValue(page, pos, ">");
            }
            // The first charset attribute is kept, while later http-equiv and content attributes
            // overwrite earlier ones.
            if (name == "charset" && charset.empty())
                charset = value;
            else if (name == "http-equiv")
                httpEquiv = lowered(trimmed(value));
            else if (name == "content")
                content = value;
        }
        // In one tag a charset attribute beats http-equiv content; a meta tag naming neither lets
        // the scan go on from its '>'.
        if (!trimmed(charset).empty())
            return lowered(trimmed(charset));
        if (httpEquiv == "content-type") {
            std::string fromContent = lowered(trimmed(charsetFromMetaContent(content)));
            if (!fromContent.empty())
                return fromContent;
        }
    }
    return {};
}

std::string xmlDeclarationCharset(std::string_view page)
{
    // Only a declaration at the very first byte counts, and the "encoding" search is
    // case-sensitive.
    if (page.compare(0, 5, "<?xml") != 0)
        return {};
    const std::size_t end = page.find("?>");
    if (end == std::string_view::npos)
        return {};
    const std::string_view decl = page.substr(0, end);
    std::size_t pos = decl.find("encoding");
    if (pos == std::string_view::npos)
        return {};
    pos += 8;
    while (pos < decl.size() && isBlank(decl[pos]))
        ++pos;
    if (pos >= decl.size() || decl[pos] != '=')
        return {};
    ++pos;
    while (pos < decl.size() && isBlank(decl[pos]))
        ++pos;
    return lowered(trimmed(readValue(decl, pos, "?")));
}

Charset declaredCharset(std::string_view body, std::string_view contentTypeHeader)
{
    const ContentType ct = parseContentType(contentTypeHeader);
    std::size_t bomLength = 0;
    std::string bomName;
    if (body.size() >= 3 && body.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        bomLength = 3;
        bomName = "utf-8";
    } else if (body.size() >= 2 && body.compare(0, 2, "\xFF\xFE") == 0) {
        bomLength = 2;
        bomName = "utf-16le";
    } else if (body.size() >= 2 && body.compare(0, 2, "\xFE\xFF") == 0) {
        bomLength = 2;
        bomName = "utf-16be";
    }
    // The mark is kept for stripping only when its name equals the header's exactly: header
    // "utf-8" with EF BB BF strips 3 bytes, while header "utf8" leaves them in the body.
    if (!ct.charset.empty())
        return { ct.charset, Source::Header, bomName == ct.charset ? bomLength : 0 };
    if (!bomName.empty())
        return { bomName, Source::Bom, bomLength };
    // Page declarations are read only for HTML and XML media types; an empty or other type goes
    // straight to detection. The XML declaration comes before meta tags.
    if (isXmlType(ct.mediaType) || isHtmlType(ct.mediaType)) {
        std::string name = xmlDeclarationCharset(body);
        if (name.empty() && isHtmlType(ct.mediaType))
            name = metaCharset(body);
        // A declaration readable as ASCII cannot be in UTF-16 or UTF-32; browsers take UTF-8 then.
        if (name.rfind("utf-16", 0) == 0 || name.rfind("utf-32", 0) == 0)
            name = "utf-8";
        if (!name.empty())
            return { name, Source::Page, 0 };
    }
    return {};
}

// Counts bytes of 0x80 and above by their top bit; each of them becomes two UTF-8 bytes in
// latin1ToUtf8.
std::size_t highBytes(std::string_view text)
{
    std::size_t high = 0;
    for (const char c : text)
        high += static_cast<unsigned char>(c) >> 7;
    return high;
}

std::string latin1ToUtf8(std::string_view body, std::size_t high)
{
    std::string out;
    out.reserve(body.size() + high);
    for (const char c : body) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            // Example: 0xE9 becomes 0xC3 0xA9 (two bits into the lead byte, six into the
            // continuation).
            out += char(0xC0 | (b >> 6));
            out += char(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::string fromQString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), std::size_t(utf8.size()));
}

// glibc iconv for every charset Qt 6.4 does not carry without ICU. nullopt: iconv does not know it.
std::optional<std::string> iconvToUtf8(const std::string& charset, std::string_view in)
{
    // An unknown name makes iconv_open fail, and the nullopt lets the caller fall through to
    // detection.
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    static constexpr char replacement[] = "\xEF\xBF\xBD";
    // Starts at 1.5 times the input plus 16 bytes and doubles whenever room runs short.
    std::string out(in.size() + in.size() / 2 + 16, '\0');
    std::size_t used = 0;
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    // After the input, one more round without input flushes a stateful encoding's shift sequence.
    bool inputDone = false;
    for (;;) {
        char* dst = out.data() + used;
        std::size_t dstLeft = out.size() - used;
        const std::size_t r
            = inputDone ? iconv(cd, nullptr, nullptr, &dst, &dstLeft) : iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        // errno is read only on failure, since a successful call may leave it stale.
        const int err = r == std::size_t(-1) ? errno : 0;
        used = std::size_t(dst - out.data());
        if (err == 0) {
            if (inputDone)
                break;
            inputDone = true;
            continue;
        }
        // Also grows when fewer than 3 bytes remain, so the replacement written below always fits.
        if (err == E2BIG || out.size() - used < 3) {
            out.resize(out.size() * 2);
            continue;
        }
        // An error in the flush round, or one other than a bad or truncated sequence, stops the
        // loop and keeps what was converted so far.
        if (inputDone || (err != EILSEQ && err != EINVAL))
            break;
        // Each undecodable byte becomes one U+FFFD and is skipped, and conversion resumes after
        // it.
        out.replace(used, 3, replacement, 3);
        used += 3;
        // EINVAL: an incomplete sequence at the very end.
        const std::size_t skip = err == EINVAL ? srcLeft : 1;
        src += skip;
        srcLeft -= skip;
    }
    iconv_close(cd);
    out.resize(used);
    return out;
}

bool isWindows1252(const std::string& name)
{
    return name == "windows-1252" || name == "cp1252" || name == "x-cp1252";
}

std::string_view windows1252(std::string_view body, std::string& converted)
{
    // The shared Windows-1252 table keeps the five bytes iconv rejects.
    converted = fromQString(decodeWindows1252(body.data(), qsizetype(body.size())));
    return converted;
}

// body read in the named charset; nullopt when neither Qt nor iconv knows it.
std::optional<std::string_view> convertNamed(
    const std::string& name, std::string_view body, std::string& converted, bool& utf8Checked)
{
    // Pure ASCII is returned as the body itself, with no copy.
    const auto latin1 = [&]() -> std::string_view {
        const std::size_t high = highBytes(body);
        if (high == 0)
            return body;
        converted = latin1ToUtf8(body, high);
        return converted;
    };
    const std::optional<QStringConverter::Encoding> qtEncoding = QStringConverter::encodingForName(name.c_str());
    // A name Qt maps to System is not used as such and falls to the checks below.
    if (qtEncoding && *qtEncoding != QStringConverter::System) {
        switch (*qtEncoding) {
        case QStringConverter::Utf8:
            // The body goes back unvalidated; utf8Checked false tells the caller to check or
            // repair it.
            utf8Checked = false;
            return body;
        case QStringConverter::Latin1:
            return latin1();
        default: {
            QStringDecoder decoder(*qtEncoding);
            converted = fromQString(decoder.decode(QByteArrayView(body.data(), qsizetype(body.size()))));
            return std::string_view(converted);
        }
        }
    }
    // ASCII pages often carry non-ASCII bytes anyway; Latin-1 keeps every byte.
    if (name == "us-ascii" || name == "ascii")
        return latin1();
    if (isWindows1252(name))
        return windows1252(body, converted);
    // iconv is the last resort, for names neither Qt nor the cases above handle.
    if (std::optional<std::string> iconvConverted = iconvToUtf8(name, body)) {
        converted = std::move(*iconvConverted);
        return std::string_view(converted);
    }
    return std::nullopt;
}

// What uchardet names for the bytes, lower case; "" when it names nothing.
std::string detectedCharset(std::string_view body)
{
    uchardet_t detector = uchardet_new();
    if (!detector)
        return {};
    const std::string_view sample = body.substr(0, kDetectLimit);
    std::string_view found;
    // If feeding the sample fails, found stays empty and the function returns "".
    if (uchardet_handle_data(detector, sample.data(), sample.size()) == 0) {
        uchardet_data_end(detector);
        const char* name = uchardet_get_charset(detector);
        found = name ? name : "";
    }
    // ASCII with high bytes is not ASCII; and pages that say ISO-8859-1 are read as Windows-1252 by
    // every browser, which only adds characters where Latin-1 has control codes.
    const auto is
        = [&](std::string_view label) { return found.size() == label.size() && startsWithNoCase(found, label); };
    if (is("ascii") || is("iso-8859-1"))
        found = "windows-1252";
    // The lowered copy is made before uchardet_delete because found may point into the detector's
    // storage.
    std::string lower = lowered(found);
    uchardet_delete(detector);
    return lower;
}

// Maps the internal source to the public one; None becomes Default.
CharsetSource sourceOf(Source source)
{
    switch (source) {
    case Source::Header:
        return CharsetSource::Header;
    case Source::Bom:
        return CharsetSource::Mark;
    case Source::Page:
        return CharsetSource::Meta;
    case Source::None:
        break;
    }
    return CharsetSource::Default;
}

} // namespace

// Fixed label for each source; Default gives "default".
const char* charsetSourceName(CharsetSource source)
{
    switch (source) {
    case CharsetSource::Header:
        return "header";
    case CharsetSource::Mark:
        return "mark";
    case CharsetSource::Meta:
        return "meta";
    case CharsetSource::Utf8:
        return "utf-8";
    case CharsetSource::Detected:
        return "detected";
    case CharsetSource::Default:
        break;
    }
    return "default";
}

// The header's charset label, lowered, but only when Qt's converter takes it as UTF-8; otherwise
// empty.
std::string headerUtf8Label(std::string_view contentType)
{
    const ContentType ct = parseContentType(contentType);
    if (ct.charset.empty())
        return {};
    const std::optional<QStringConverter::Encoding> encoding
        = QStringConverter::encodingForName(ct.charset.c_str());
    return encoding && *encoding == QStringConverter::Utf8 ? ct.charset : std::string();
}

// Only what is declared (header, mark or page), with no detection; empty when nothing is declared.
std::string pageCharsetName(std::string_view body, std::string_view contentType)
{
    return declaredCharset(body, contentType).name;
}

std::string_view pageUtf8View(std::string_view body, std::string_view contentType, std::string& converted,
    bool& utf8Checked, PageCharset* used)
{
    // True unless convertNamed reaches its UTF-8 case, the only place that clears it.
    utf8Checked = true;
    PageCharset scratch;
    // scratch lets used be null without extra branches.
    PageCharset& charset = used ? *used : scratch;
    const Charset cs = declaredCharset(body, contentType);
    // The mark is dropped before conversion so it does not come through as U+FEFF.
    body.remove_prefix(cs.bomLength);
    if (!cs.name.empty()) {
        // A declared charset that neither Qt nor iconv knows falls through to the UTF-8 check and
        // detection rather than failing.
        if (const std::optional<std::string_view> text = convertNamed(cs.name, body, converted, utf8Checked)) {
            charset = { cs.name, sourceOf(cs.source) };
            return *text;
        }
    }
    // Nothing declared, or a charset nobody knows. UTF-8 first: other charsets' text is almost
    // never valid UTF-8 by chance, and the detector is less sure of it on short pages.
    if (Utf8Validator::isValid(body)) {
        // Valid UTF-8 goes back as the body itself, already checked.
        charset = { "utf-8", CharsetSource::Utf8 };
        return body;
    }
    // A detected name may also fail to convert, and then the default below applies.
    const std::string detected = detectedCharset(body);
    if (!detected.empty()) {
        if (const std::optional<std::string_view> text = convertNamed(detected, body, converted, utf8Checked)) {
            charset = { detected, CharsetSource::Detected };
            return *text;
        }
    }
    // Windows-1252 is the final fallback and is returned without a known-charset check.
    charset = { "windows-1252", CharsetSource::Default };
    return windows1252(body, converted);
}

std::string repairedUtf8(std::string_view text)
{
    // Qt's decoder puts U+FFFD for every invalid sequence.
    return fromQString(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

// body is taken by value so that, when the view lies inside it, it can be trimmed and returned
// without a second copy.
std::string decodePageToUtf8(std::string body, std::string_view contentType, PageCharset* used)
{
    std::string converted;
    bool checked = true;
    const std::string_view text = pageUtf8View(body, contentType, converted, checked, used);
    // Tells whether the view points into body (unchanged bytes, perhaps minus a mark) or into
    // converted; <= also admits an empty view at the body's end.
    const bool inBody = text.data() >= body.data() && text.data() <= body.data() + body.size();
    if (!inBody)
        return converted;
    // Only unchecked bytes are validated; invalid ones get U+FFFD through repairedUtf8.
    if (!checked && !Utf8Validator::isValid(text))
        return repairedUtf8(text);
    // The view runs to the body's end, so only the mark needs erasing: 3 bytes for a UTF-8 mark, 0
    // when there is none.
    body.erase(0, std::size_t(text.data() - body.data()));
    return body;
}
