#include "collector/NormalisedPage.h"

#include "text/LineFeedPass.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cstring>
#include <memory>

namespace
{

// Uninitialised on purpose: every byte used is written first, and zeroing 50 MB costs as much as
// matching it.
struct PageBuffer {
    std::unique_ptr<char[]> data;
    std::size_t capacity = 0;

    // Grows to at least n bytes, keeping the first keep bytes.
    char* ensure(std::size_t n, std::size_t keep)
    {
        if (n > capacity) {
            const std::size_t grown = std::max(n, capacity + capacity / 2);
            std::unique_ptr<char[]> bigger(new char[grown]);
            if (keep)
                std::memcpy(bigger.get(), data.get(), keep);
            data = std::move(bigger);
            capacity = grown;
        }
        return data.get();
    }
};

thread_local PageBuffer t_buffer;

bool isTrimmed(char16_t c)
{
    return c <= 32;
}

std::string_view trimmedBytes(std::string_view text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && isTrimmed(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && isTrimmed(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

} // namespace

NormalisedPage::NormalisedPage(Unchecked page)
{
    // Only bytes <= 32 are cut, which no multi-byte sequence holds: the rest is valid exactly when
    // the whole is.
    const std::string_view text = trimmedBytes(page.bytes);
    // An empty page may have no bytes at all (a failed fetch): nothing to copy or check.
    if (text.empty())
        return;
    char* out = t_buffer.ensure(text.size(), 0);
    const LineFeedPass pass = removeLineFeedsCheckingUtf8(text.data(), text.size(), out);
    if (pass.valid) {
        m_text = std::string_view(out, pass.written);
        return;
    }
    normaliseInvalid(out, pass.written, text.data() + pass.read, text.size() - pass.read);
}

NormalisedPage::NormalisedPage(Writable page)
{
    const std::string_view trimmed = trimmedBytes({ page.bytes.data(), page.bytes.size() });
    if (trimmed.empty())
        return;
    // The trimmed part of the caller's own bytes.
    char* const text = page.bytes.data() + (trimmed.data() - page.bytes.data());
    const std::size_t size = trimmed.size();
    if (page.utf8Checked) {
        m_text = std::string_view(text, page.lineFeedsRemoved ? size : removeLineFeeds(text, size, text));
        return;
    }
    const LineFeedPass pass = removeLineFeedsCheckingUtf8(text, size, text);
    if (pass.valid) {
        m_text = std::string_view(text, pass.written);
        return;
    }
    normaliseInvalid(text, pass.written, text + pass.read, size - pass.read);
}

void NormalisedPage::normaliseInvalid(char* out, std::size_t written, const char* rest, std::size_t restSize)
{
    // Put together, they read as the page did (LineFeedPass); rare, so Qt's reading does the rest.
    std::memmove(out + written, rest, restSize);
    const std::size_t size = written + restSize;
    normalise(QString::fromUtf8(out, qsizetype(size)));
}

NormalisedPage::NormalisedPage(std::string_view utf8)
{
    const std::string_view text = trimmedBytes(utf8);
    if (text.empty())
        return;
    const void* firstLf = std::memchr(text.data(), '\n', text.size());
    if (!firstLf) {
        m_text = text;
        return;
    }
    const std::size_t head = std::size_t(static_cast<const char*>(firstLf) - text.data());
    char* out = t_buffer.ensure(text.size(), 0);
    std::memcpy(out, text.data(), head);
    m_text = std::string_view(
        out, head + removeLineFeeds(text.data() + head + 1, text.size() - head - 1, out + head));
}

NormalisedPage::NormalisedPage(QStringView text)
{
    normalise(text);
}

void NormalisedPage::normalise(QStringView text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && isTrimmed(text[begin].unicode()))
        ++begin;
    while (end > begin && isTrimmed(text[end - 1].unicode()))
        --end;
    text = text.sliced(begin, end - begin);

    // Encoded in slices so that the buffer grows with the UTF-8 size, not with the worst case of three
    // bytes per code unit; a slice never ends between the two halves of a surrogate pair. toUtf8() per
    // slice, so that an unpaired surrogate gives exactly what the whole page's toUtf8() would.
    constexpr qsizetype Slice = 64 * 1024;
    std::size_t size = 0;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype n = std::min(Slice, text.size() - at);
        if (at + n < text.size() && text[at + n - 1].isHighSurrogate())
            --n;
        const QByteArray utf8 = text.sliced(at, n).toUtf8();
        char* base = t_buffer.ensure(size + std::size_t(utf8.size()), size);
        size += removeLineFeeds(utf8.constData(), std::size_t(utf8.size()), base + size);
        at += n;
    }
    m_text = std::string_view(t_buffer.data.get(), size);
}

NormalisedPage::~NormalisedPage()
{
    if (t_buffer.capacity > KeptBufferBytes) {
        t_buffer.data.reset();
        t_buffer.capacity = 0;
    }
}
