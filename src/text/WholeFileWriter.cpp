#include "text/WholeFileWriter.h"

#include "text/FileUtil.h"

#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <unistd.h>

namespace
{

// Pieces are gathered to this size before a write: a record at a time would be a system call each.
constexpr qsizetype BufferBytes = qsizetype(1) << 16;

QString systemReason(int error)
{
    return QString::fromStdString(std::error_code(error, std::generic_category()).message());
}

} // namespace

WholeFileWriter::WholeFileWriter(const QString& path) : m_path(path)
{
    const InPlaceTarget target = openInPlaceTarget(path);
    if (target.fd >= 0) {
        m_fd = target.fd;
        m_ownFd = target.opened;
        return;
    }
    m_save = std::make_unique<QSaveFile>(path);
    // Unbuffered: the pieces are gathered here already, and a short write (a file size limit) must
    // show at once instead of being lost in a flush at commit.
    if (!m_save->open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail("create", m_save->errorString());
}

WholeFileWriter::WholeFileWriter(int fd, const QString& name) : m_path(name), m_fd(fd) { }

WholeFileWriter::~WholeFileWriter()
{
    if (m_ownFd)
        ::close(m_fd);
    // An uncommitted QSaveFile removes its temporary when destroyed.
}

void WholeFileWriter::write(QByteArrayView bytes)
{
    if (m_buffer.size() + bytes.size() > BufferBytes)
        flushBuffer();
    if (bytes.size() >= BufferBytes)
        writeOut(bytes);
    else
        m_buffer.append(bytes.data(), bytes.size());
}

void WholeFileWriter::flush()
{
    flushBuffer();
}

void WholeFileWriter::flushBuffer()
{
    writeOut(m_buffer);
    // Keeps the capacity for the next pieces.
    m_buffer.truncate(0);
}

void WholeFileWriter::writeOut(QByteArrayView bytes)
{
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        if (m_save) {
            // A short write carries no error of its own: writing the rest gets the reason.
            const qint64 n = m_save->write(p, left);
            if (n <= 0)
                fail("write", m_save->errorString());
            p += n;
            left -= qsizetype(n);
            continue;
        }
        const ssize_t n = ::write(m_fd, p, size_t(std::min(left, qsizetype(1) << 30)));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail("write", systemReason(errno));
        }
        p += n;
        left -= n;
    }
}

void WholeFileWriter::commit()
{
    flushBuffer();
    if (m_save) {
        if (!m_save->commit())
            fail("write", m_save->errorString());
        return;
    }
    if (m_ownFd) {
        m_ownFd = false;
        if (::close(m_fd) != 0 && errno != EINTR)
            fail("write", systemReason(errno));
    }
}

void WholeFileWriter::fail(const char* what, const QString& reason)
{
    throw FileError(
        QStringLiteral("Cannot %1 file \"%2\". %3").arg(QString::fromLatin1(what), m_path, reason).toStdString());
}
