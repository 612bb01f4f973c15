#include "fetch/UrlOrigin.h"

#include <QUrl>

#include <optional>

namespace
{

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Characters a URL may hold as they are after its authority (RFC 3986's, brackets left out).
bool isPlainUrlCharacter(char16_t c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || QStringView(u"-._~:/?#@!$&'()*+,;=%").contains(QChar(c));
}

// The common shape, read without QUrl, whose parse cost more than the rest of a row's scheduling:
// http or https, a host of plain ASCII labels, a decimal port or none, then plain URL characters.
// Anything else is QUrl's to read (nullopt).
std::optional<QString> plainOrigin(QStringView url)
{
    const qsizetype n = url.size();
    qsizetype i = 0;
    while (i < n && isAsciiLetter(url[i].unicode()))
        ++i;
    const QStringView scheme = url.first(i);
    const bool https = scheme.compare(u"https", Qt::CaseInsensitive) == 0;
    if ((!https && scheme.compare(u"http", Qt::CaseInsensitive) != 0) || url.sliced(i).left(3) != u"://")
        return std::nullopt;
    i += 3;
    const qsizetype hostStart = i;
    qsizetype labelStart = i;
    for (;; ++i) {
        const char16_t c = i < n ? url[i].unicode() : u'/';
        if (isAsciiLetter(c) || isAsciiDigit(c) || c == u'-')
            continue;
        // A label of 1 to 63 characters, no hyphen at either end, and no IDNA (xn--) label.
        const QStringView label = url.sliced(labelStart, i - labelStart);
        if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-'
            || label.startsWith(u"xn--", Qt::CaseInsensitive))
            return std::nullopt;
        if (c != u'.')
            break;
        labelStart = i + 1;
    }
    const QStringView host = url.sliced(hostStart, i - hostStart);
    if (host.size() > 253)
        return std::nullopt;
    int port = https ? 443 : 80;
    if (i < n && url[i] == u':') {
        const qsizetype digitsStart = ++i;
        port = 0;
        while (i < n && isAsciiDigit(url[i].unicode()) && i - digitsStart < 5)
            port = port * 10 + (url[i++].unicode() - u'0');
        if (i == digitsStart || port > 65535)
            return std::nullopt;
    }
    if (i < n && url[i] != u'/' && url[i] != u'?' && url[i] != u'#')
        return std::nullopt;
    for (; i < n; ++i) {
        if (!isPlainUrlCharacter(url[i].unicode()))
            return std::nullopt;
    }
    return (https ? QStringLiteral("https://") : QStringLiteral("http://")) + host.toString().toLower() + u':'
        + QString::number(port);
}

} // namespace

QString urlOrigin(const QString& url)
{
    if (std::optional<QString> origin = plainOrigin(url))
        return *origin;
    return urlOriginByQUrl(url);
}

QString urlOriginByQUrl(const QString& url)
{
    const QUrl parsed(url.trimmed(), QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    const QString host = parsed.host(QUrl::FullyEncoded).toLower();
    if (!parsed.isValid() || host.isEmpty())
        return QStringLiteral("?") + url;
    const int port = parsed.port(scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1);
    return QStringLiteral("%1://%2:%3").arg(scheme, host).arg(port);
}
