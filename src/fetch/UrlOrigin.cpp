#include "fetch/UrlOrigin.h"

#include <QUrl>

QString urlOrigin(const QString& url)
{
    const QUrl parsed(url.trimmed(), QUrl::TolerantMode);
    const QString scheme = parsed.scheme().toLower();
    const QString host = parsed.host(QUrl::FullyEncoded).toLower();
    if (!parsed.isValid() || host.isEmpty())
        return QStringLiteral("?") + url;
    const int port = parsed.port(scheme == u"https" ? 443 : scheme == u"http" ? 80 : -1);
    return QStringLiteral("%1://%2:%3").arg(scheme, host).arg(port);
}
