#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <memory>

class QSaveFile;

// writeFileWhole for output made piece by piece, too large to hold: a regular or new file is written
// to a temporary beside it and renamed over it by commit(), so it is replaced whole or not at all
// (a writer destroyed without commit() leaves the previous file as it was); a device, FIFO, socket
// or descriptor of this process is written in place as the pieces come. Errors are FileError naming
// the file and the system's reason. Not thread-safe.
class WholeFileWriter
{
public:
    // Opens the target; throws FileError.
    explicit WholeFileWriter(const QString& path);
    // An open descriptor the caller owns (standard output), written in place; name is for messages.
    WholeFileWriter(int fd, const QString& name);
    ~WholeFileWriter();

    WholeFileWriter(const WholeFileWriter&) = delete;
    WholeFileWriter& operator=(const WholeFileWriter&) = delete;

    void write(QByteArrayView bytes);
    // Writes what is buffered now: a target written in place gets it at once.
    void flush();
    // Writes what is buffered and, for a regular file, renames the temporary over the target.
    void commit();

private:
    void flushBuffer();
    void writeOut(QByteArrayView bytes);
    [[noreturn]] void fail(const char* what, const QString& reason);

    QString m_path;
    std::unique_ptr<QSaveFile> m_save;
    int m_fd = -1;
    bool m_ownFd = false;
    QByteArray m_buffer;
};
