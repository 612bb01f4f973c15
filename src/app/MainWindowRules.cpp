/*
 * Pure functions behind the main window's numeric boxes, status lines, links and save names. Each
 * takes values and returns a range, a text or a decision, touching no widget and keeping no state.
 * threadCountRange and timeoutRange build TrackBarRange values from RunLimits, which offeredValues
 * and commitTypedNumber then read. runSummaryText and showingRowsText group digits as US English,
 * not as the system locale does.
 */
#include "app/MainWindowRules.h"

#include "engine/RunLimits.h"
#include "engine/RunSummary.h"
#include "engine/UpdateGUIThread.h"

#include <QLocale>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace MainWindowRules
{

TrackBarRange threadCountRange(int processors)
{
    const int n = std::max(processors, 1);
    // Example with a top of 60 and 8 processors: 60 - 60 % 8 = 56, so the box offers 8, 16, ...,
    // 56.
    const int top = RunLimits::MaxThreads;
    // A maximum below the minimum is raised to it, so the range is n alone when n > top / 2.
    return { n, std::max(top - top % n, n), n };
}

TrackBarRange timeoutRange()
{
    return { RunLimits::MinTimeoutSeconds, RunLimits::MaxTimeoutSeconds, 0 };
}

QList<int> offeredValues(const TrackBarRange& range)
{
    QList<int> values;
    // A frequency of 0, as timeoutRange gives, steps by 1 and so lists every whole number from
    // minimum to maximum.
    const int step = std::max(range.frequency, 1);
    for (int v = range.minimum; v <= range.maximum; v += step)
        values.append(v);
    return values;
}

TypedCommit commitTypedNumber(const QString& typed, const TrackBarRange& range)
{
    // Digits, one sign in front and one decimal separator: what the box lets the user type.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+([.,]\\d*)?|[.,]\\d+)$"));
    if (!number.match(typed).hasMatch())
        return { false, QString() };
    QString dotted = typed;
    dotted.replace(QLatin1Char(','), QLatin1Char('.'));
    // The C locale reads only a dot as the separator, hence the replacement above; "3,5" parses as
    // 3.5.
    const double value = QLocale::c().toDouble(dotted);
    if (value < range.minimum)
        return { true, QString::number(range.minimum) };
    if (value > range.maximum)
        return { true, QString::number(range.maximum) };
    // Clamping ran first, so the value here lies inside the range and int(value) cannot overflow;
    // "12,0" shows as "12".
    if (value == std::floor(value))
        return { true, QString::number(int(value)) };
    return { true, typed };
}

QString notAnIntegerText(const QString& text)
{
    return QStringLiteral("'%1' is not a valid integer value").arg(text);
}

int toWholeNumber(const QString& text)
{
    bool ok = false;
    // Fractions such as "3.5" and numbers beyond int fail here and throw.
    const int value = text.toInt(&ok, 10);
    if (!ok)
        throw std::runtime_error(notAnIntegerText(text).toStdString());
    return value;
}

std::optional<int> topRowWhenStarted(int m)
{
    // Row 25 puts row 15 on top; rows 0 to 9 move nothing.
    if (m < 10)
        return std::nullopt;
    return m - 10;
}

QString runSummaryText(const RunSummary& summary)
{
    // Grouped the same way on every system, so the line reads the same in every report.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const auto counted = [&](qint64 n, const char* one, const char* many) {
        return english.toString(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
    };
    QString text = QStringLiteral("%1, %2 failed, %3 in %4")
                       .arg(counted(summary.started, "page", "pages"), english.toString(summary.failed),
                           counted(summary.matches, "match", "matches"),
                           formatElapsedTime(std::chrono::milliseconds(summary.elapsedMs)));
    if (summary.retried > 0)
        text += QStringLiteral(", %1 retried").arg(english.toString(summary.retried));
    if (summary.notRun > 0) {
        // When both flags are set, "stopped" wins; with neither, only the count shows, as " (5 not
        // run)".
        const QString why = summary.stopped ? QStringLiteral("stopped, ")
            : summary.aborted               ? QStringLiteral("aborted, ")
                                            : QString();
        text += QStringLiteral(" (%1%2 not run)").arg(why, english.toString(summary.notRun));
    }
    return text;
}

QString stoppingText()
{
    return QStringLiteral("Stopping the run: waiting for the pages under way...");
}

QString browsableUrl(const QString& rowUrl)
{
    const QString text = rowUrl.trimmed();
    if (text.isEmpty())
        return QString();
    // "host:8080/..." is a host and a port, not a scheme.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:(?!\\d)"));
    const bool hasScheme = scheme.match(text).hasMatch();
    const QUrl url(hasScheme ? text : QStringLiteral("http://") + text, QUrl::TolerantMode);
    const QString s = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (s != QLatin1String("http") && s != QLatin1String("https")))
        return QString();
    return url.toString(QUrl::FullyEncoded);
}

QString showingRowsText(int shown, int total)
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    return QStringLiteral("Showing %1 of %2 rows").arg(english.toString(shown), english.toString(total));
}

QString noLibraryEntryText()
{
    return QStringLiteral("The regex library is empty: there is no entry to apply");
}

QString withDefaultExtension(const QString& path, const QString& extension)
{
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // The dot must follow the last separator by more than one character and must not end the name.
    // "notes.md" is kept, while ".profile" becomes ".profile.txt", "dir.v2/readme" becomes
    // "dir.v2/readme.txt" and "report." becomes "report.txt".
    if (dot > slash + 1 && dot < path.size() - 1)
        return path;
    return (path.endsWith(QLatin1Char('.')) ? path.chopped(1) : path) + extension;
}

QString supportMailLink(const QString& address, const QString& softwareName)
{
    return QStringLiteral("mailto:") + address + QStringLiteral("?subject=") + softwareName
        + QStringLiteral(" support request");
}

} // namespace MainWindowRules
