#pragma once

#include <cstddef>
#include <memory>
#include <span>

// One pass over a page that drops its line feeds and, when asked, checks its UTF-8 with
// Utf8Validator's answer: the page's bytes are read once, a vector register at a time, instead of
// once to check and once to copy. out may be from itself (the page rewritten in place) or a buffer
// of at least n bytes apart from it.
struct LineFeedPass {
    std::size_t read = 0; // input bytes taken: all of them unless the check failed
    std::size_t written = 0; // bytes written to out for them
    bool valid = true;
};

// Stops before writing the first block (16 to 64 bytes by the form, or the bytes after the last
// whole one) in which the check finds an error. out then holds the bytes before that block without
// their line feeds, and the input from `read` on is untouched; put together, they read (as
// QString::fromUtf8 reads them) as the whole input does, line feeds aside: a line feed dropped
// before the stop stood between whole characters, since an error shows in the block that holds its
// byte.
LineFeedPass removeLineFeedsCheckingUtf8(const char* from, std::size_t n, char* out);

// Without the check; returns the bytes written. A page without line feeds in place is not written.
std::size_t removeLineFeeds(const char* from, std::size_t n, char* out);

// The same passes with the instructions named (64 bytes at a time with AVX-512, 32 with AVX2, 16 with
// SSSE3, a byte at a time), for tests that hold each to the others; false when this processor has not
// got them.
enum class LineFeedPassKind { Avx512, Avx2, Ssse3, Scalar };
bool removeLineFeedsWith(
    LineFeedPassKind kind, bool checkUtf8, const char* from, std::size_t n, char* out, LineFeedPass& result);

// A page in a buffer its user may rewrite, and how far it is made ready for matching already.
struct WritablePage {
    std::span<char> bytes;
    bool utf8Checked = false; // known to be valid UTF-8
    bool lineFeedsRemoved = false;
};

// The checking pass over a page that arrives in pieces (AVX2 or AVX-512 only: available()): each
// piece is copied once, out of the network library's buffer into the page's, line feeds dropped and
// UTF-8 checked on the way. Whole 64-byte groups go at once; the rest waits for the next piece. Once
// the check finds an error, the group that holds it and every byte after go as they are: what was
// written reads as the page does, as with removeLineFeedsCheckingUtf8.
class LineFeedStream
{
public:
    static bool available();
    // Whether the form named (Avx512 or Avx2) runs here, for tests that hold the forms to each other.
    static bool available(LineFeedPassKind kind);

    // The widest form there is.
    LineFeedStream();
    // The form named, which must be available(kind).
    explicit LineFeedStream(LineFeedPassKind kind);
    ~LineFeedStream();
    LineFeedStream(const LineFeedStream&) = delete;
    LineFeedStream& operator=(const LineFeedStream&) = delete;

    // For a new page.
    void reset();
    // Writes what the piece gives to out, which must have room for n + 64 bytes; returns how many.
    std::size_t take(const char* piece, std::size_t n, char* out);
    // Writes the rest (out must have room for 64 bytes); returns how many. Then valid() answers for
    // the whole page: true when every line feed is gone and the bytes are valid UTF-8.
    std::size_t finish(char* out);
    bool valid() const { return !m_failed; }

private:
    // The whole groups in n (a multiple of 64), checked and written to o: how many bytes were taken,
    // fewer than n when the group after them holds an error.
    std::size_t groups(const char* from, std::size_t n, char*& o);

    struct State;
    std::unique_ptr<State> m_state; // apart: aligned for the vector registers it holds
    LineFeedPassKind m_kind;
    bool m_failed = false;
};
