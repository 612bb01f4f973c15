/*
 * Runs the merge subcommand: parses its options, raises the open-file limit, and streams
 * ShardMerge's output into one WholeFileWriter. That writer targets either the named file or out's
 * descriptor, and is committed only after the whole merge is written. The exit status follows
 * where a failure happens. A part that cannot be merged, or an output that cannot be opened, gives
 * the usage status. A failure while writing or committing gives CliExitFailure. Because ShardMerge
 * is built before the writer, a bad part is reported before any output target is opened.
 */
#include "cli/MergeCommand.h"

#include "cli/CommandLineRun.h"
#include "results/ShardMerge.h"
#include "text/FileUtil.h"
#include "text/WholeFileWriter.h"

#include <QCommandLineParser>

#include <memory>

#include <sys/resource.h>

namespace
{

const char* const MergeUsage
    = "Usage: glimmerpick-cli merge [-o FILE] PART...\n"
      "Merges the outputs of the shards of one run (--shard K/N with --format csv or jsonl, or their\n"
      "--report files) by row number into the output one run over the whole list writes, byte for\n"
      "byte. The format is told from the files; every part must be of the same one, in row order,\n"
      "and no row may be in two parts. The txt format has no row numbers and cannot be merged.\n"
      "\n"
      "  -o, --output FILE  the merged output, replaced whole or not at all; without it: standard\n"
      "                     output\n"
      "  -h, --help         show this help and exit\n"
      "\n"
      "Exit status: 0 merged; 1 the output could not be written; 2 usage error or a part that cannot\n"
      "be merged (named in the message).\n";

// Reports in the subcommand's own form and returns CliExitUsage, the 2 named in MergeUsage.
int mergeUsageError(std::FILE* err, const QString& text)
{
    std::fprintf(err, "glimmerpick-cli merge: %s (see glimmerpick-cli merge --help)\n", text.toUtf8().constData());
    return CliExitUsage;
}

// A merge of thousands of shards holds a file open per part; the soft limit (often 1024) is lifted
// to what the system allows.
void allowOpenFiles()
{
    rlimit limit {};
    // Only the soft limit is raised, and only up to the hard limit. A failed getrlimit, or a soft
    // limit already at the hard one, leaves the limit as it is.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int runMergeCommand(const QStringList& args, std::FILE* out, std::FILE* err)
{
    QCommandLineParser parser;
    // Groups of single letters such as "-oh" are read as separate short options.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption output({ "o", "output" }, "", "FILE");
    const QCommandLineOption help({ "h", "help" }, "");
    parser.addOptions({ output, help });
    // parse() takes the first word as the program name, so one is put before the subcommand's
    // words.
    if (!parser.parse(QStringList { QStringLiteral("glimmerpick-cli merge") } + args))
        return mergeUsageError(err, parser.errorText());
    if (parser.isSet(help)) {
        std::fputs(MergeUsage, out);
        return CliExitCompleted;
    }
    const QStringList parts = parser.positionalArguments();
    if (parts.isEmpty())
        return mergeUsageError(err, QStringLiteral("no PART given"));
    // An empty value, as in -o "", is refused here rather than later as a file that cannot be
    // opened.
    if (parser.isSet(output) && parser.value(output).isEmpty())
        return mergeUsageError(err, QStringLiteral("--output needs a non-empty value"));

    allowOpenFiles();
    try {
        ShardMerge merge(parts);
        std::unique_ptr<WholeFileWriter> writer;
        try {
            if (parser.isSet(output)) {
                writer = std::make_unique<WholeFileWriter>(parser.value(output));
            } else {
                // Flushes anything stdio still buffers for out, so it comes before the bytes the
                // writer puts straight on the descriptor.
                std::fflush(out);
                writer = std::make_unique<WholeFileWriter>(fileno(out), QStringLiteral("standard output"));
            }
        } catch (const FileError& e) {
            std::fprintf(err, "glimmerpick-cli merge: %s\n", e.what());
            return CliExitUsage;
        }
        // If the merge or a write throws, commit is never reached and the writer is destroyed
        // uncommitted.
        merge.run([&](QByteArrayView bytes) { writer->write(bytes); });
        writer->commit();
    } catch (const ShardMergeError& e) {
        std::fprintf(err, "glimmerpick-cli merge: %s\n", e.what());
        return CliExitUsage;
    } catch (const FileError& e) {
        std::fprintf(err, "glimmerpick-cli merge: %s\n", e.what());
        return CliExitFailure;
    }
    return CliExitCompleted;
}
