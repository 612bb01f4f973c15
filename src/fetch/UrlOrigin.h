#pragma once

#include <QString>

// The origin of a URL as politeness counts it: scheme, host and port ("https://example.org:443"),
// in lower case with the scheme's default port filled in. A URL without a host is its own origin
// (its text), so rows that cannot be fetched never wait on one another.
QString urlOrigin(const QString& url);

// The same read by QUrl alone: what urlOrigin gives for any URL its plain reading does not take.
QString urlOriginByQUrl(const QString& url);
