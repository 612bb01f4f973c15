#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// The lines of a text file held as one buffer of loose UTF-8 (LooseUtf8.h) and where each line
// starts: a million-line URL file costs its bytes and 8 bytes a line instead of a QString a line.
// Lines end at CR LF, LF or CR; LF CR ends two lines; a line end at the very end adds no line (as
// splitLines). Copies share the buffer.
class TextLines
{
public:
    TextLines() = default;
    // The lines of bytes[begin..]; bytes must be loose UTF-8 there.
    explicit TextLines(QByteArray bytes, qsizetype begin = 0);

    qsizetype size() const { return m_starts ? qsizetype(m_starts->size()) - 1 : 0; }
    bool isEmpty() const { return size() == 0; }
    void clear();
    // Line i without its end, as bytes of the buffer; i must exist.
    QByteArrayView line(qsizetype i) const;
    // Where line i starts in bytes().
    qsizetype lineStart(qsizetype i) const { return (*m_starts)[size_t(i)]; }
    QString at(qsizetype i) const;
    QStringList toStringList() const;
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    // The start of every line, then the end of the last line's end; null without lines. Shared, so
    // a copy (the window keeps one beside the rows) costs nothing on the UI thread.
    std::shared_ptr<const std::vector<qsizetype>> m_starts;
};
