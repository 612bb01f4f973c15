// glimmerpick-cli: the command-line front end over the same engine as the desktop program.
#include "app/CommonVarsC.h"
#include "app/ResourcePaths.h"
#include "cli/CommandLineRun.h"
#include "cli/MergeCommand.h"
#include "engine/RunLimits.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>

namespace
{

// Printed as it is by --help. The ranges here repeat the checks and messages in runMain, so the
// two must change together.
const char* const Usage
    = "Usage: glimmerpick-cli [options] URLFILE\n"
      "       glimmerpick-cli merge [-o FILE] PART...   (see glimmerpick-cli merge --help)\n"
      "Fetches every URL of URLFILE (one per line, optionally URL||PATTERN||REPLACEMENT) and writes\n"
      "the regular-expression matches, one per line (or as CSV or JSON Lines: --format).\n"
      "\n"
      "  -o, --output FILE        export file (as the GUI's export); without it: standard output\n"
      "      --format FORMAT      export format: txt (one match per line; the default), csv (a\n"
      "                           row,url,match record per match) or jsonl (a JSON object per row)\n"
      "      --shard K/N          run only the lines r of URLFILE with (r - 1) mod N = K - 1 (1-based);\n"
      "                           the csv and jsonl exports and the report keep the lines' numbers\n"
      "  -t, --threads N          worker threads, 1..60 (default: processor count)\n"
      "  -T, --timeout SECONDS    request time limit in seconds, 3..30 (default 10)\n"
      "  -p, --enable-proxies     draw a proxy from proxies.txt for every request\n"
      "  -u, --remove-duplicated  unique mode of the collector\n"
      "  -r, --regex NAME         before the run, apply the library entry whose description is NAME\n"
      "                           to every row\n"
      "      --resources DIR      folder with proxies.txt, referers.txt, user_agents.txt, data.db\n"
      "                           (default: \"resources\" beside the executable if there is one,\n"
      "                           else ~/.local/share/glimmerpick/resources, filled on first use\n"
      "                           from the installed defaults)\n"
      "      --report FILE        per-row TSV: row (line number in URLFILE), URL, column-3 text, fetch\n"
      "                           outcome\n"
      "      --max-page-mb N      the largest page taken, in MiB, 1..4096 (default 128)\n"
      "      --retries N          further attempts at a row after a transient failure (no answer in\n"
      "                           time, a refused or reset connection, HTTP 408, 425, 429, 500,\n"
      "                           502, 503, 504), 0..10 (default 2)\n"
      "      --per-host N         fetches in flight to one origin (scheme, host, port) at most,\n"
      "                           0..60, 0 for no cap (default 8); halved while it answers 429/503\n"
      "      --http1.1            HTTP/1.1 only (default: HTTP/2 where a TLS server offers it)\n"
      "      --journal FILE       append every finished row to FILE as it ends; the same command\n"
      "                           with the same FILE again takes the rows recorded there instead of\n"
      "                           fetching them (resume after a crash, a kill or Ctrl-C)\n"
      "      --retry-failed       with --journal: run the rows recorded as failed again too\n"
      "      --list-regex         print the library entries, one per line: description TAB pattern\n"
      "                           TAB replacement\n"
      "  -q, --quiet              no progress on standard error\n"
      "  -h, --help               show this help and exit\n"
      "      --version            show the version and the resources folder in use, and exit\n"
      "\n"
      "Exit status: 0 the run completed (pages may have failed); 1 start-up failure (an identity file\n"
      "or the library missing or unreadable) or a result that could not be written; 2 usage error,\n"
      "unreadable URL file, a row without a pattern, an option out of range (--shard K or N\n"
      "included), an unknown --format or --regex NAME, an output or report file that cannot be\n"
      "written, a journal of another run or one that cannot be written, or proxies enabled with an\n"
      "empty proxies.txt; 130 or 143 stopped by SIGINT or SIGTERM (the rows done are written; a\n"
      "second signal ends at once without writing).\n";

// Names are matched exactly and are case-sensitive, so "TXT" gives nullopt and a usage error.
std::optional<ExportFormat> exportFormatNamed(const QString& name)
{
    if (name == QLatin1String("txt"))
        return ExportFormat::Text;
    if (name == QLatin1String("csv"))
        return ExportFormat::Csv;
    if (name == QLatin1String("jsonl"))
        return ExportFormat::JsonLines;
    return std::nullopt;
}

int usageError(const QString& text)
{
    std::fprintf(stderr, "glimmerpick-cli: %s (see --help)\n", text.toUtf8().constData());
    return CliExitUsage;
}

// Reads an option's whole decimal number within [low, high] into value, when the option is given.
// Returns false when its value is no such number.
bool wholeNumberOption(
    const QCommandLineParser& parser, const QCommandLineOption& option, int low, int high, int& value)
{
    // An absent option leaves value alone, so the default set before the call stays.
    if (!parser.isSet(option))
        return true;
    bool ok = false;
    // Text that is not a whole decimal number, such as "8x" or "0x10", or one past int's range,
    // sets ok to false.
    const int n = parser.value(option).toInt(&ok, 10);
    // Example: --threads 61 gives n = 61 > 60, so this returns false and options.threads keeps its
    // default.
    if (!ok || n < low || n > high)
        return false;
    value = n;
    return true;
}

int runMain(int argc, char** argv)
{
    // The application object must exist before arguments(). Index 0 of arguments() is the program,
    // so index 1 is the first word typed.
    QCoreApplication app(argc, argv);
    // A subcommand of its own; a URL file called "merge" is still run as ./merge.
    if (app.arguments().value(1) == QLatin1String("merge"))
        return runMergeCommand(app.arguments().mid(2), stdout, stderr);

    QCommandLineParser parser;
    // "-qu" is read as -q and -u, not as a long option.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption output({ "o", "output" }, "", "FILE");
    const QCommandLineOption format("format", "", "FORMAT");
    const QCommandLineOption shard("shard", "", "K/N");
    const QCommandLineOption threads({ "t", "threads" }, "", "N");
    const QCommandLineOption timeout({ "T", "timeout" }, "", "SECONDS");
    const QCommandLineOption proxies({ "p", "enable-proxies" }, "");
    const QCommandLineOption unique({ "u", "remove-duplicated" }, "");
    const QCommandLineOption regex({ "r", "regex" }, "", "NAME");
    const QCommandLineOption resources("resources", "", "DIR");
    const QCommandLineOption report("report", "", "FILE");
    const QCommandLineOption maxPage("max-page-mb", "", "N");
    const QCommandLineOption retries("retries", "", "N");
    const QCommandLineOption perHost("per-host", "", "N");
    const QCommandLineOption http11("http1.1", "");
    const QCommandLineOption journal("journal", "", "FILE");
    const QCommandLineOption retryFailed("retry-failed", "");
    const QCommandLineOption listRegex("list-regex", "");
    const QCommandLineOption quiet({ "q", "quiet" }, "");
    const QCommandLineOption help({ "h", "help" }, "");
    const QCommandLineOption version("version", "");
    parser.addOptions({ output, format, shard, threads, timeout, proxies, unique, regex, resources, report,
        maxPage, retries, perHost, http11, journal, retryFailed, listRegex, quiet, help, version });

    // parse() reports unknown options and missing values as text instead of exiting, so the
    // message keeps this program's form.
    if (!parser.parse(app.arguments()))
        return usageError(parser.errorText());
    // --help, --version and --list-regex come before any other check. Other bad values given with
    // them are not looked at.
    if (parser.isSet(help)) {
        std::fputs(Usage, stdout);
        return CliExitCompleted;
    }
    if (parser.isSet(version)) {
        // CommonVars supplies the program name and version printed on the first line.
        const CommonVars vars;
        std::printf("%s %s\n", qPrintable(vars.SOFTWARENAME), qPrintable(vars.SOFTWAREVERSION));
        // Which folder a run would use; asking creates nothing.
        std::printf("%s\n", qPrintable(ResourcePaths::describe(ResourcePaths().choose(parser.value(resources)))));
        return CliExitCompleted;
    }
    if (parser.isSet(listRegex)) {
        // --list-regex only prints the library, so a URL file given with it is a mistake rather
        // than something ignored.
        if (!parser.positionalArguments().isEmpty())
            return usageError(QStringLiteral("--list-regex takes no URLFILE"));
        // listRegexLibrary's return value is the exit status.
        return listRegexLibrary(parser.value(resources), stdout, stderr);
    }

    const QStringList files = parser.positionalArguments();
    if (files.isEmpty())
        return usageError(QStringLiteral("no URLFILE given"));
    // Extra positional words are refused rather than silently dropped.
    if (files.size() > 1)
        return usageError(QStringLiteral("one URLFILE only, got %1").arg(files.size()));

    CommandLineOptions options;
    options.urlFile = files.first();
    options.outputFile = parser.value(output);
    options.reportFile = parser.value(report);
    options.resourcesDir = parser.value(resources);
    if (parser.isSet(regex))
        options.regexName = parser.value(regex);
    options.enableProxies = parser.isSet(proxies);
    options.removeDuplicated = parser.isSet(unique);
    options.quiet = parser.isSet(quiet);
    options.journalFile = parser.value(journal);
    options.retryFailed = parser.isSet(retryFailed);
    // This checks that --journal was given. An empty --journal value is refused later with the
    // other empty values.
    if (options.retryFailed && !parser.isSet(journal))
        return usageError(QStringLiteral("--retry-failed needs --journal"));
    // The default is the processor count clamped into the allowed range: 128 processors give 60.
    // --threads then replaces it when given.
    options.threads = std::clamp(QThread::idealThreadCount(), RunLimits::MinThreads, RunLimits::MaxThreads);
    if (!wholeNumberOption(parser, threads, RunLimits::MinThreads, RunLimits::MaxThreads, options.threads))
        return usageError(
            QStringLiteral("--threads takes a whole number from 1 to 60, not \"%1\"").arg(parser.value(threads)));
    if (!wholeNumberOption(
            parser, timeout, RunLimits::MinTimeoutSeconds, RunLimits::MaxTimeoutSeconds, options.timeoutSeconds))
        return usageError(QStringLiteral("--timeout takes a whole number of seconds from 3 to 30, not \"%1\"")
                              .arg(parser.value(timeout)));
    // The page-size bounds are written here directly, not taken from RunLimits.
    if (!wholeNumberOption(parser, maxPage, 1, 4096, options.maxPageMiB))
        return usageError(QStringLiteral("--max-page-mb takes a whole number of MiB from 1 to 4096, not \"%1\"")
                              .arg(parser.value(maxPage)));
    if (!wholeNumberOption(parser, retries, 0, 10, options.retries))
        return usageError(
            QStringLiteral("--retries takes a whole number from 0 to 10, not \"%1\"").arg(parser.value(retries)));
    // The per-host cap reuses the thread maximum as its upper bound; 0 turns the cap off.
    if (!wholeNumberOption(parser, perHost, 0, RunLimits::MaxThreads, options.perHost))
        return usageError(
            QStringLiteral("--per-host takes a whole number from 0 to 60, not \"%1\"").arg(parser.value(perHost)));
    options.http11 = parser.isSet(http11);
    // Without --format, options.format keeps the default that CommandLineOptions gives it.
    if (parser.isSet(format)) {
        const std::optional<ExportFormat> f = exportFormatNamed(parser.value(format));
        if (!f)
            return usageError(
                QStringLiteral("--format takes txt, csv or jsonl, not \"%1\"").arg(parser.value(format)));
        options.format = *f;
    }
    if (parser.isSet(shard)) {
        // RowShard::parse gives nullopt for any text that is not K/N with 1 <= K <= N, as the
        // message says.
        const std::optional<RowShard> s = RowShard::parse(parser.value(shard));
        if (!s)
            return usageError(QStringLiteral("--shard takes K/N with whole numbers 1 <= K <= N, not \"%1\"")
                                  .arg(parser.value(shard)));
        options.shard = *s;
    }
    // names().last() is the long name, so -o "" is reported as --output. For options with one
    // name, it is that name.
    for (const QCommandLineOption* o : { &output, &report, &resources, &journal })
        if (parser.isSet(*o) && parser.value(*o).isEmpty())
            return usageError(QStringLiteral("--%1 needs a non-empty value").arg(o->names().last()));

    // Every option has now been checked; runCommandLine does the run and returns the exit status.
    return runCommandLine(options, stdout, stderr);
}

} // namespace

int main(int argc, char** argv)
{
    // A reader that went away (a closed pipe, a FIFO's reader) fails that one write with "Broken
    // pipe", named, instead of ending the process before the other result is written.
    std::signal(SIGPIPE, SIG_IGN);
    // Whatever the run throws ends here with one line, never in std::terminate.
    try {
        // runMain's return value, from the subcommand, an early exit or the run, is the process's
        // exit status.
        return runMain(argc, argv);
    } catch (const std::bad_alloc&) {
        // bad_alloc is caught before std::exception, from which it derives; in the other order it
        // would get the generic message.
        std::fputs("glimmerpick-cli: out of memory\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "glimmerpick-cli: %s\n", e.what());
    } catch (...) {
        std::fputs("glimmerpick-cli: unexpected error\n", stderr);
    }
    // Every exception that reaches here ends with CliExitFailure (1).
    return CliExitFailure;
}
