/*
 * Turns a RowResult into the texts of the details pane. Rows not done get only an outcome; done
 * rows get each fact, with numbers grouped in US English on every system.
 */
#include "results/RowDetails.h"

#include "results/StringGridUtil.h"

#include <QLocale>

#include <utility>

namespace
{

// Where the page's charset came from, in words.
QString charsetSourceText(const QString& source)
{
    // Maps each charset source code to words; an unknown code is shown as it is.
    static const std::pair<const char*, const char*> words[]
        = { { "header", "from the HTTP header" }, { "mark", "from the byte-order mark" },
              { "meta", "from the page's meta tag" }, { "utf-8", "undeclared, valid UTF-8" },
              { "detected", "undeclared, detected" }, { "default", "undeclared, the default" } };
    for (const auto& [name, text] : words)
        if (source == QLatin1String(name))
            return QString::fromLatin1(text);
    return source;
}

} // namespace

// Values are joined with LF and nothing follows the last; no values gives an empty string.
QString matchLines(const MatchValues& values)
{
    QString text;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            text += u'\n';
        text += values.at(i);
    }
    return text;
}

RowDetails RowDetails::of(const RowResult& result, bool withMatches)
{
    RowDetails d;
    // NotRun and Running return at once, so every field but outcome stays empty.
    switch (result.phase) {
    case RowPhase::NotRun:
        d.outcome = QStringLiteral("Not run");
        return d;
    case RowPhase::Running:
        d.outcome = runningRowText();
        return d;
    case RowPhase::Done:
        break;
    }
    // Grouped the same way on every system, like the run's summary line.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const RowOutcome& o = result.outcome;
    if (withMatches)
        d.matches = matchLines(result.values);
    d.count = QString::number(result.count);
    // A failed row shows its own text, or "Failed" when that text is empty; any other done row
    // shows "Page fetched".
    d.outcome
        = o.failed() ? (o.text.isEmpty() ? QStringLiteral("Failed") : o.text) : QStringLiteral("Page fetched");
    d.attempts = o.attempts == 0 ? QStringLiteral("none (no request made)") : QString::number(o.attempts);
    d.httpStatus = o.httpStatus > 0 ? QString::number(o.httpStatus) : QStringLiteral("none");
    d.finalUrl = o.finalUrl;
    // For example, charset "UTF-8" with source "header" gives "UTF-8 (from the HTTP header)"; with
    // no charset the field stays empty.
    if (!o.charset.isEmpty())
        d.charset = o.charsetSource.isEmpty()
            ? o.charset
            : QStringLiteral("%1 (%2)").arg(o.charset, charsetSourceText(o.charsetSource));
    // 1234567 gives "1,234,567 bytes"; only exactly 1 takes the singular.
    d.bytes = english.toString(o.bytes) + (o.bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    // Under a second shows whole milliseconds; 1234 ms gives "1.23 s".
    d.time = o.elapsedMs < 1000
        ? QStringLiteral("%1 ms").arg(o.elapsedMs)
        : QStringLiteral("%1 s").arg(english.toString(double(o.elapsedMs) / 1000.0, 'f', 2));
    return d;
}
