#pragma once

#include "text/RowResult.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

// What makes two runs give the same results, as the journal's first line records it: one item per
// input (the URL file's hash, the options that change results), compared item by item.
struct RunIdentityItem {
    QString key; // the JSON key
    QString label; // for people: "-u/--remove-duplicated", "the URL file's content"
    QString value;
    // Short values are shown in a refusal; hashes are not.
    bool showValue = true;
};
using RunIdentity = std::vector<RunIdentityItem>;

// The journal cannot be used for this run: another run's, damaged at its head, not a journal, in
// use by another process. what() names the journal and the reason, on one line.
class JournalRefused : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One finished row as the journal holds it.
struct JournalRow {
    int rowNumber = 0; // the row's line number in its URL file (1-based)
    QString url;
    RowResult result;
};

// A run's journal: a JSON Lines file whose first line records what the run is (its RunIdentity)
// and whose every further line is one finished row, appended as the row ends, so a run killed at
// any moment keeps every row it finished and the same command resumes from there.
//
// Lines:
//   {"journal":"glimmerpick-run","version":1,"run":{KEY:VALUE,...}}
//   {"row":N,"url":U,"count":C,"values":[...],"kind":K,"status":S,"text":T,"attempts":A,
//    "final_url":F,"charset":CS,"charset_source":SRC,"bytes":B,"ms":MS}
// A row's later line replaces an earlier one (a failed row run again). "values" holds the match
// values exactly (a lone surrogate as its \uXXXX escape); "status" is 0 when no status came.
//
// Writing: the lines appended go out together with one write() at flush() (a kill loses no row
// flushed before it); sync() makes the file durable, syncIfDue() at most once a second.
// Reading: a last line without its line end (a write cut short) is ignored and cut off before the
// first append; other lines that do not parse are ignored (their rows run again) and counted.
// Thread affinity: one thread at a time.
class RunJournal
{
public:
    // Opens (or creates) the journal at path for the run `identity`. A new or empty file gets the
    // identity line; an existing one must hold the same identity. The file is locked for this
    // process. Throws JournalRefused naming the journal (another run's, not a journal, in use) and
    // FileError when it cannot be created, read or written.
    static std::unique_ptr<RunJournal> open(const QString& path, const RunIdentity& identity);
    ~RunJournal();

    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;

    const QString& path() const { return m_path; }
    // The rows recorded before this run, by row number (a row's last line wins).
    const std::map<int, JournalRow>& recorded() const { return m_recorded; }
    // The same, handed over (recorded() is empty afterwards).
    std::map<int, JournalRow> takeRecorded() { return std::exchange(m_recorded, {}); }
    // Lines that did not parse and were ignored, the torn last line included.
    int ignoredLines() const { return m_ignoredLines; }
    bool tornLineCut() const { return m_tornLineCut; }

    // Appends one finished row; it is written at the next flush(), sync() or the end.
    void append(int rowNumber, const QString& url, const RowResult& result);
    // Writes the rows appended since the last flush. Throws FileError naming the journal.
    void flush();
    // Writes and makes everything appended so far durable. Throws FileError.
    void sync();
    // sync() when something was written and the last sync is at least a second old.
    void syncIfDue();

    // The line of one row (without its line end) and back; nullopt for anything but a row line.
    static QByteArray rowLine(int rowNumber, const QString& url, const RowResult& result);
    static std::optional<JournalRow> parseRowLine(QByteArrayView line);
    static QByteArray identityLine(const RunIdentity& identity);

private:
    RunJournal(QString path, int fd);
    static void appendRowLine(QByteArray& line, int rowNumber, const QString& url, const RowResult& result);
    void readExisting(const RunIdentity& identity);
    void checkIdentity(QByteArrayView head, const RunIdentity& identity) const;
    void writeBytes(const QByteArray& bytes);

    QString m_path;
    int m_fd = -1;
    std::map<int, JournalRow> m_recorded;
    int m_ignoredLines = 0;
    bool m_tornLineCut = false;
    QByteArray m_pending;
    bool m_dirty = false;
    std::chrono::steady_clock::time_point m_lastSync;
};
