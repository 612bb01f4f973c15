#pragma once

#include "engine/RowSource.h"
#include "results/RowShard.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringDecoder>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The lines of a URL file one at a time, decoded as LoadFileToStringList decodes the whole file.
// Without a byte-order mark the decoding (UTF-8, or Windows-1252 when the file is not valid UTF-8)
// needs a look at the whole file: the first pass reads as UTF-8 and says whether it was valid.
// A file that cannot be read twice (a pipe, a device) is held in memory; so is one marked UTF-16.
// Errors are FileError with LoadFileToStringList's texts.
class UrlLineReader
{
public:
    // held: the content when it is held in memory (from an earlier reader of the same file).
    UrlLineReader(const QString& path, bool windows1252, std::shared_ptr<const QByteArray> held = nullptr);
    ~UrlLineReader();
    UrlLineReader(const UrlLineReader&) = delete;
    UrlLineReader& operator=(const UrlLineReader&) = delete;

    // The next line; false at the end.
    bool next(QString& line);
    // Read as UTF-8 without a mark, and a sequence was not valid UTF-8 so far.
    bool invalidUtf8() const { return m_utf8.hasError(); }
    // The content when this reader holds it in memory, for the next reader of the file.
    const std::shared_ptr<const QByteArray>& held() const { return m_held; }

private:
    bool nextLine(QString& line);
    bool nextBytes(QByteArrayView& line);
    bool fill();

    QString m_path;
    std::unique_ptr<QFile> m_file;
    std::shared_ptr<const QByteArray> m_held;
    // Read, not yet split: m_buffer from m_pos on (the held content's when in memory).
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    // No line end between m_pos and this.
    qsizetype m_scanned = 0;
    bool m_eof = false;
    // The previous line ended at a CR: a LF right after it belongs to that line end.
    bool m_afterCr = false;
    bool m_started = false;
    enum class Decoding { Utf8, Utf8Bom, Windows1252, Utf16 } m_decoding = Decoding::Utf8;
    QStringDecoder m_utf8 { QStringConverter::Utf8 };
    // Utf16: the whole text, split as it is read.
    QString m_text;
};

// What the check pass over a URL file found.
struct UrlFileScan {
    int lines = 0; // in the file
    int rows = 0; // of the shard
    // The line number of the shard's first row without a pattern, or 0.
    int firstWithoutPattern = 0;
    bool windows1252 = false;
    std::shared_ptr<const QByteArray> held;
};

// The row a URL line gives, split at "||" as the grid splits it.
RowInput urlLineRow(const QString& line);

// One pass over the URL file: counts the shard's rows and finds the first without a pattern (none
// is looked for when pattern is set: it replaces every row's). Throws FileError.
UrlFileScan scanUrlFile(const QString& path, const RowShard& shard, const std::optional<QString>& pattern);

// A run's rows read from the URL file as the run asks for them, with a bounded read-ahead: the
// run's rows (the shard's, less those skip() takes out) are numbered 0, 1, ... in file order and
// only those from the first one not yet let go (take()) up to readAhead rows further are kept.
// The writer of the results takes every row of the shard in file order with peek() and take(),
// those left out of the run included. Thread-safe.
class UrlFileRows : public RowSource
{
public:
    struct Options {
        RowShard shard;
        // From a library entry: replaces every row's pattern or replacement when set.
        std::optional<QString> pattern;
        std::optional<QString> replacement;
        // Rows (by line number) that are not run (their results come from elsewhere).
        std::function<bool(int lineNumber)> skip;
        int readAhead = 4096;
    };
    // A row of the shard in file order.
    struct Row {
        int lineNumber = 0;
        // Its number in the run; -1 when skip() took it out.
        int m = -1;
        QString url;
    };

    // scan: the check pass's findings; runRows: the rows it left for the run.
    UrlFileRows(const QString& path, const UrlFileScan& scan, int runRows, Options options);
    ~UrlFileRows() override;

    int rowCount() const override { return m_runRows; }
    RowInput input(int m) override;
    int horizon() const override;
    void setHorizonMoved(std::function<void()> moved) override;

    // Row m's line number and URL, while it is kept.
    int lineNumber(int m) const;
    QString url(int m) const;

    // The next row of the shard not yet taken, read when needed; nothing at the end.
    std::optional<Row> peek();
    // Takes that row: a row of the run is let go (and the horizon moves).
    void take();
    // The text of the read error that ended the rows early, or an empty text.
    QString error() const;

private:
    struct Kept {
        int lineNumber;
        RowInput input;
    };
    // Reads the next row of the shard into the window; false at the end.
    bool readRowLocked();
    const Kept& keptLocked(int m) const;

    const int m_runRows;
    const Options m_options;
    mutable std::mutex m_mutex;
    UrlLineReader m_reader;
    int m_lineNumber = 0;
    bool m_end = false;
    QString m_error;
    // Every row read and not taken, in file order.
    std::deque<Row> m_order;
    // The run's rows from m_keptBase on, read and not taken.
    std::deque<Kept> m_kept;
    int m_keptBase = 0;
    std::mutex m_movedMutex;
    std::function<void()> m_moved;
};
