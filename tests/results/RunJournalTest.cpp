// The run journal read back as a resumed run reads it: every field of a row exactly, a write cut
// short, and the journals it must not use.
#include "results/RunJournal.h"
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "text/FileUtil.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

RunIdentity identity(const QString& file = QStringLiteral("aa11"), const QString& unique = QStringLiteral("no"))
{
    return {
        { QStringLiteral("url_file_sha256"), QStringLiteral("the URL file's content"), file, false },
        { QStringLiteral("remove_duplicated"), QStringLiteral("-u/--remove-duplicated"), unique },
    };
}

RowResult fetched(const QStringList& values)
{
    RowResult r;
    r.phase = RowPhase::Done;
    r.count = int(values.size());
    r.values = values;
    r.outcome.httpStatus = 200;
    r.outcome.attempts = 1;
    r.outcome.finalUrl = QStringLiteral("http://a/final?q=\"1\"");
    r.outcome.charset = QStringLiteral("windows-1251");
    r.outcome.charsetSource = QStringLiteral("meta");
    r.outcome.bytes = qint64(5) << 32;
    r.outcome.elapsedMs = 1234;
    return r;
}

void expectSame(const RowResult& got, const RowResult& want)
{
    EXPECT_EQ(got.phase, RowPhase::Done);
    EXPECT_EQ(got.count, want.count);
    EXPECT_EQ(got.values, want.values);
    EXPECT_EQ(got.values.joined(), want.values.joined());
    const RowOutcome& g = got.outcome;
    const RowOutcome& w = want.outcome;
    EXPECT_EQ(g.kind, w.kind);
    EXPECT_EQ(g.httpStatus, w.httpStatus);
    EXPECT_EQ(g.text, w.text);
    EXPECT_EQ(g.attempts, w.attempts);
    EXPECT_EQ(g.finalUrl, w.finalUrl);
    EXPECT_EQ(g.charset, w.charset);
    EXPECT_EQ(g.charsetSource, w.charsetSource);
    EXPECT_EQ(g.bytes, w.bytes);
    EXPECT_EQ(g.elapsedMs, w.elapsedMs);
}

} // namespace

TEST(RunJournal, EveryRowComesBackExactlyAndARowsLaterLineWins)
{
    TempDir dir;
    const QString path = dir.path(QStringLiteral("run.journal"));
    const QString loneSurrogate = QString(QChar(0xD800)) + QStringLiteral("x");
    std::map<int, RowResult> written;
    written[1] = fetched({ "plain", "p||q", "||", "", "cr\r\nlf\n", "tab\t\"q\"\\", "\U0001F600 \u00e9\u4e2d",
        QString::fromUtf16(u"\u0001\u001f\u007f\u0080\u07ff\u0800\uffff/") });
    // Each character that needs more than a copy (or looks as if it might: U+D7FF shares its lead byte
    // with the surrogates), at every place within and across the writers' steps of four code units
    // and sixteen bytes.
    QStringList placed;
    const QString specials[] = { "\"", "\\", "\n", "\x1f", "\u00e9", "\U0001F600", "\u2028", "\ud7ff",
        QString(QChar(0xDBFF)), QString(QChar(0xDC01)) };
    for (const QString& special : specials)
        for (int at = 0; at <= 34; ++at)
            placed.append(QStringLiteral("abcdefghijklmnopqrstuvwxyz01234567").insert(at, special));
    written[2] = fetched(placed);
    written[3] = fetched({});
    // Lines across the chunks the journal is read in.
    written[5] = fetched({ QString(700000, QLatin1Char('v')), "after" });
    written[6] = fetched({ "x", QString(900000, QChar(0x4e2d)) });
    written[4] = fetched({ "fine", loneSurrogate, QString(QChar(0xDC00)) });
    // Every kind, with the facts of a failure, on rows 10 and on.
    for (int k = 0; k <= int(OutcomeKind::JobFailed); ++k) {
        RowResult failed;
        failed.phase = RowPhase::Done;
        failed.count = k % 3;
        failed.values = k % 3 == 0 ? QStringList() : QStringList(QStringLiteral("partial %1").arg(k));
        failed.outcome.kind = OutcomeKind(k);
        failed.outcome.httpStatus = k == int(OutcomeKind::HttpStatus) ? 503 : 0;
        failed.outcome.text = QStringLiteral("reason %1: \u00fc\n").arg(k);
        failed.outcome.attempts = k % 4;
        written[10 + k] = failed;
    }
    {
        auto journal = RunJournal::open(path, identity());
        EXPECT_TRUE(journal->recorded().empty());
        // Row 2 failed first; its later line holds what it ended with.
        RowResult first = fetched({});
        first.outcome.kind = OutcomeKind::Timeout;
        first.outcome.text = QStringLiteral("timed out after 3 s");
        journal->append(2, QStringLiteral("http://row/2"), first);
        for (const auto& [row, result] : written)
            journal->append(row, QStringLiteral("http://row/%1").arg(row), result);
        journal->sync();
    }
    // JSON text throughout, the lone surrogates included.
    const QList<QByteArray> lines = dir.read(QStringLiteral("run.journal")).split('\n');
    ASSERT_EQ(lines.size(), qsizetype(written.size()) + 3)
        << "identity, the rows, row 2 twice, the piece after the last LF";
    for (const QByteArray& line : lines.mid(0, lines.size() - 1)) {
        QJsonParseError error;
        QJsonDocument::fromJson(line, &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
        EXPECT_TRUE(QString::fromUtf8(line).toUtf8() == line) << "not UTF-8: " << line.toStdString();
    }
    EXPECT_TRUE(
        lines[1].startsWith("{\"row\":2,\"url\":\"http://row/2\",\"count\":0,\"values\":[],\"kind\":\"timeout\""))
        << lines[1].toStdString();

    auto reopened = RunJournal::open(path, identity());
    EXPECT_EQ(reopened->ignoredLines(), 0);
    EXPECT_FALSE(reopened->tornLineCut());
    ASSERT_EQ(reopened->recorded().size(), written.size());
    for (const auto& [row, want] : written) {
        SCOPED_TRACE(row);
        const JournalRow& got = reopened->recorded().at(row);
        EXPECT_EQ(got.rowNumber, row);
        EXPECT_EQ(got.url, QStringLiteral("http://row/%1").arg(row));
        expectSame(got.result, want);
    }
}

TEST(RunJournal, ATornLastLineIsIgnoredAndCutOffBeforeTheNextRow)
{
    TempDir dir;
    const QString path = dir.path(QStringLiteral("run.journal"));
    {
        auto journal = RunJournal::open(path, identity());
        journal->append(1, QStringLiteral("http://a/1"), fetched({ "a" }));
        // Longer than the chunks the journal is read in, so the torn line begins past the first one.
        journal->append(2, QStringLiteral("http://a/2"), fetched({ QString(1500000, QLatin1Char('b')) }));
    }
    const QByteArray whole = dir.read(QStringLiteral("run.journal"));
    const QByteArray row3 = RunJournal::rowLine(3, QStringLiteral("http://a/3"), fetched({ "c" }));
    // A cut anywhere in row 3's line, even one that leaves valid JSON without its line end.
    for (const qsizetype cut : { qsizetype(1), row3.size() / 2, row3.size() }) {
        SCOPED_TRACE(cut);
        dir.write(QStringLiteral("run.journal"), whole + row3.left(cut));
        {
            auto journal = RunJournal::open(path, identity());
            EXPECT_TRUE(journal->tornLineCut());
            EXPECT_EQ(journal->ignoredLines(), 1);
            EXPECT_EQ(journal->recorded().size(), 2u);
            EXPECT_EQ(dir.read(QStringLiteral("run.journal")), whole);
            journal->append(4, QStringLiteral("http://a/4"), fetched({ "d" }));
        }
        auto again = RunJournal::open(path, identity());
        EXPECT_EQ(again->ignoredLines(), 0);
        EXPECT_EQ(again->recorded().size(), 3u);
        EXPECT_EQ(again->recorded().count(4), 1u);
    }

    // A damaged line amid whole ones: its row runs again, the rest are kept.
    dir.write(QStringLiteral("run.journal"), whole + QByteArray("{\"row\":3,\"url\":\0\0\0\n", 19) + row3 + '\n');
    {
        auto damaged = RunJournal::open(path, identity());
        EXPECT_EQ(damaged->ignoredLines(), 1);
        EXPECT_FALSE(damaged->tornLineCut());
        EXPECT_EQ(damaged->recorded().size(), 3u);
    }

    // The identity line itself cut short: no row was written yet, so the journal begins afresh.
    const QByteArray head = RunJournal::identityLine(identity());
    dir.write(QStringLiteral("run.journal"), head.left(head.size() - 3));
    {
        auto fresh = RunJournal::open(path, identity());
        EXPECT_TRUE(fresh->recorded().empty());
    }
    EXPECT_EQ(dir.read(QStringLiteral("run.journal")), head + '\n');
}

TEST(RunJournal, AJournalOfAnotherRunOrNoJournalIsRefusedAndLeftAsItIs)
{
    TempDir dir;
    const QString path = dir.path(QStringLiteral("run.journal"));
    {
        auto journal = RunJournal::open(path, identity());
        journal->append(1, QStringLiteral("http://a/1"), fetched({ "a" }));
    }
    const QByteArray before = dir.read(QStringLiteral("run.journal"));
    const QString named = QStringLiteral("journal \"%1\" ").arg(path);
    const struct {
        const char* name;
        RunIdentity identity;
        QString message;
    } cases[] = {
        { "another URL file", identity(QStringLiteral("bb22")),
            named + "was made for another run: the URL file's content differs" },
        { "another -u", identity(QStringLiteral("aa11"), QStringLiteral("yes")),
            named + "was made for another run: -u/--remove-duplicated (journal: no, now: yes) differs" },
        { "both", identity(QStringLiteral("bb22"), QStringLiteral("yes")),
            named
                + "was made for another run: the URL file's content, -u/--remove-duplicated (journal: no, now: "
                  "yes) "
                  "differ" },
        { "an input the journal does not record",
            [] {
                RunIdentity more = identity();
                more.push_back({ QStringLiteral("shard"), QStringLiteral("--shard"), QStringLiteral("1/2") });
                return more;
            }(),
            named + "was made for another run: --shard differs" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            RunJournal::open(path, c.identity);
            ADD_FAILURE() << "opened";
        } catch (const JournalRefused& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), c.message);
        }
        EXPECT_EQ(dir.read(QStringLiteral("run.journal")), before);
    }

    // Not a journal (an export given by mistake): refused, never truncated.
    const QByteArray exportBytes = "a@x.org\r\nb@x.org\r\n";
    const QString notJournal = dir.write(QStringLiteral("matches.txt"), exportBytes);
    const QString oneLine = dir.write(QStringLiteral("oneline.txt"), "no line end");
    for (const QString& p : { notJournal, oneLine }) {
        const QByteArray was = dir.read(QFileInfo(p).fileName());
        EXPECT_THROW(RunJournal::open(p, identity()), JournalRefused) << p.toStdString();
        EXPECT_EQ(dir.read(QFileInfo(p).fileName()), was);
    }

    // In use by another run (job-array tasks given one journal by mistake).
    {
        auto holder = RunJournal::open(path, identity());
        try {
            RunJournal::open(path, identity());
            ADD_FAILURE() << "opened twice";
        } catch (const JournalRefused& e) {
            EXPECT_EQ(QString::fromUtf8(e.what()), named + "is in use by another run");
        }
    }

    // Not a regular file, and one that cannot be created.
    const QString fifo = dir.path(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_THROW(RunJournal::open(fifo, identity()), JournalRefused);
    const QString missing = dir.path(QStringLiteral("no/such/folder/run.journal"));
    try {
        RunJournal::open(missing, identity());
        ADD_FAILURE() << "created";
    } catch (const FileError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()),
            QStringLiteral("Cannot write file \"%1\". No such file or directory").arg(missing));
    }
}
