#include "text/LineFeedPass.h"
#include "support/TextBytes.h"

#include <gtest/gtest.h>

#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{

// How Qt reads the bytes, line feeds left out after the reading.
std::string qtReading(std::string_view bytes)
{
    const QByteArray utf8 = QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toUtf8();
    return withoutLineFeeds({ utf8.constData(), std::size_t(utf8.size()) });
}

const char* kindName(LineFeedPassKind kind)
{
    switch (kind) {
    case LineFeedPassKind::Avx512:
        return "AVX-512";
    case LineFeedPassKind::Avx2:
        return "AVX2";
    case LineFeedPassKind::Ssse3:
        return "SSSE3";
    case LineFeedPassKind::Scalar:
        break;
    }
    return "scalar";
}

constexpr LineFeedPassKind kAllKinds[]
    = { LineFeedPassKind::Avx512, LineFeedPassKind::Avx2, LineFeedPassKind::Ssse3, LineFeedPassKind::Scalar };

// One whole-page pass, in place or into a buffer of exactly the page's size (so that the sanitizer
// build sees a write past the room the pass is given); ran is false when this processor has not got
// the form.
struct PassRun {
    bool ran = false;
    LineFeedPass result;
    std::string out; // what the pass wrote
    std::string input; // the input after the pass
};

PassRun runPass(LineFeedPassKind kind, bool checkUtf8, const std::string& page, bool inPlace)
{
    std::vector<char> input(page.begin(), page.end());
    std::vector<char> separate(page.size());
    char* out = inPlace ? input.data() : separate.data();
    PassRun run;
    run.ran = removeLineFeedsWith(kind, checkUtf8, input.data(), input.size(), out, run.result);
    if (run.ran) {
        run.out.assign(out, run.result.written);
        run.input.assign(input.begin(), input.end());
    }
    return run;
}

// The pass's answer held to the page: all of it without line feeds when valid; else stopped before
// the block that holds the error (the pass rewrote nothing of the input from there on), and what it
// wrote with what it left reads as the page does.
void expectPassAnswers(const PassRun& run, const std::string& page, bool inPlace)
{
    const bool qtValid = QByteArrayView(page).isValidUtf8();
    ASSERT_EQ(run.result.valid, qtValid);
    ASSERT_LE(run.result.written, run.result.read);
    ASSERT_LE(run.result.read, page.size());
    if (inPlace)
        ASSERT_EQ(run.input.substr(run.result.read), page.substr(run.result.read)) << "read " << run.result.read;
    else
        ASSERT_EQ(run.input, page);
    if (qtValid) {
        ASSERT_EQ(run.result.read, page.size());
        ASSERT_EQ(run.out, withoutLineFeeds(page));
    } else {
        ASSERT_EQ(qtReading(run.out + page.substr(run.result.read)), qtReading(page))
            << "read " << run.result.read;
    }
}

// The streamed pass over the page in pieces of the sizes given in turn, each written into a buffer of
// exactly the room the stream asks for.
struct StreamRun {
    std::string out;
    bool valid = false;
};

StreamRun runStream(LineFeedStream& stream, const std::string& page, const std::function<std::size_t()>& nextSize)
{
    stream.reset();
    StreamRun run;
    for (std::size_t at = 0; at < page.size();) {
        const std::size_t n = std::min(page.size() - at, nextSize());
        std::vector<char> out(n + 64);
        run.out.append(out.data(), stream.take(page.data() + at, n, out.data()));
        at += n;
    }
    std::vector<char> last(64);
    run.out.append(last.data(), stream.finish(last.data()));
    run.valid = stream.valid();
    return run;
}

void expectStreamAnswers(const StreamRun& run, const std::string& page)
{
    ASSERT_EQ(run.valid, QByteArrayView(page).isValidUtf8());
    if (run.valid)
        ASSERT_EQ(run.out, withoutLineFeeds(page));
    else
        ASSERT_EQ(qtReading(run.out), qtReading(page));
}

std::vector<LineFeedPassKind> streamKinds()
{
    std::vector<LineFeedPassKind> kinds;
    for (const LineFeedPassKind kind : { LineFeedPassKind::Avx512, LineFeedPassKind::Avx2 }) {
        if (LineFeedStream::available(kind))
            kinds.push_back(kind);
    }
    return kinds;
}

// Pages made of whole characters, sequences cut short, overlong forms, surrogates, stray
// continuation bytes and line feeds (alone and in runs), long enough to cross the 16-, 32- and
// 64-byte blocks at every offset; each pass, in place and into a buffer of its own, against
// Qt's reading. On an invalid page the pass stops, and what it wrote with what it left must read
// as the page does.
TEST(LineFeedPass, EveryKindAgreesWithQtInPlaceAndCopying)
{
    const std::string pieces[] = { "a", "\n", "\n\n\n", " ", "<p>x</p>", "\xc3\xa9", "\xe2\x82\xac",
        "\xf0\x9f\x98\x80", "\xc3", "\xe2\x82", "\xf0\x9f\x98", "\x80", "\xbf", "\xc0\xaf", "\xe0\x80\xaf",
        "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff", "\xf8\x88\x80\x80\x80" };
    constexpr std::size_t validPieces = 8;
    std::mt19937 random(29);
    int ran = 0;
    for (int round = 0; round < 6000; ++round) {
        // Mostly valid pages, and invalid ones with the bad piece anywhere, often late.
        const bool valid = round % 3 != 0;
        std::string page;
        const std::size_t count = random() % 160;
        for (std::size_t i = 0; i < count; ++i)
            page += pieces[random() % validPieces];
        if (!valid && count > 0)
            page.insert(
                random() % page.size(), pieces[validPieces + random() % (std::size(pieces) - validPieces)]);
        for (const LineFeedPassKind kind : kAllKinds) {
            for (const bool inPlace : { false, true }) {
                SCOPED_TRACE(
                    ::testing::PrintToString(page) + " " + kindName(kind) + (inPlace ? " in place" : " copying"));
                const PassRun checked = runPass(kind, true, page, inPlace);
                if (!checked.ran)
                    continue;
                ++ran;
                ASSERT_NO_FATAL_FAILURE(expectPassAnswers(checked, page, inPlace));
                const PassRun unchecked = runPass(kind, false, page, inPlace);
                ASSERT_TRUE(unchecked.result.valid);
                ASSERT_EQ(unchecked.out, withoutLineFeeds(page));
            }
        }
    }
    EXPECT_GT(ran, 0);
}

// The pass over a page that comes in pieces (as libcurl hands it over) gives what the pass over the
// whole page does: pieces of every size from one byte on, so groups and the bytes held back between
// pieces fall everywhere, and errors in the held bytes, in a group and in the very last bytes.
TEST(LineFeedPass, StreamedInPiecesAsOnTheWholePage)
{
    const std::vector<LineFeedPassKind> kinds = streamKinds();
    if (kinds.empty())
        GTEST_SKIP() << "no AVX2 here";
    const std::string pieces[] = { "a", "\n", "<td>", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xc3",
        "\xe2\x82", "\x80", "\xed\xa0\x80", "\xff" };
    constexpr std::size_t validPieces = 6;
    std::mt19937 random(31);
    for (const LineFeedPassKind kind : kinds) {
        LineFeedStream stream(kind);
        for (int round = 0; round < 4000; ++round) {
            std::string page;
            const std::size_t count = random() % 200;
            for (std::size_t i = 0; i < count; ++i)
                page += pieces[random() % validPieces];
            if (round % 3 == 0 && !page.empty())
                page.insert(random() % (page.size() + 1),
                    pieces[validPieces + random() % (std::size(pieces) - validPieces)]);
            SCOPED_TRACE(::testing::PrintToString(page) + " " + kindName(kind));
            const std::size_t most = 1 + random() % 150;
            ASSERT_NO_FATAL_FAILURE(
                expectStreamAnswers(runStream(stream, page, [&] { return 1 + random() % most; }), page));
        }
    }
}

// Pages made around the 64-byte groups: line feeds first and last in a group, groups of nothing but
// line feeds, a character cut by a group's edge (and one cut off there), errors in the first, a middle
// and the last group or the bytes after it. Each form, whole (in place and copying, checked and not)
// and streamed in pieces of every size up to two groups and more. errorAt is where an invalid page
// shows its error (for a cut character, the byte after the cut): a vector form stops in the block
// that holds it.
TEST(LineFeedPass, AroundTheGroupEdges)
{
    struct Case {
        const char* name;
        std::string page;
        std::size_t errorAt = std::string::npos;
    };
    const auto x = [](std::size_t n) { return std::string(n, 'x'); };
    const auto lf = [](std::size_t n) { return std::string(n, '\n'); };
    std::vector<Case> cases = {
        { "line feeds at 0, 63, 64, 127, 128", "\n" + x(62) + "\n\n" + x(62) + "\n\n" + x(40) },
        { "all line feeds", lf(64) },
        { "groups of line feeds, then text", lf(128) + "abc" },
        { "groups of line feeds off the edge", "a" + lf(130) + "\xc3\xa9" },
        { "line feeds around a character on the edge", x(62) + "\n\xe2\x82\xac\n" + x(70) },
        { "error in the first group", "ab\n\xff" + x(150), 3 },
        { "error in a middle group", x(50) + "\n" + x(60) + "\xed\xa0\x80" + x(90), 111 + 1 },
        { "error in the last group", x(100) + "\n" + x(27) + "\xc0\xaf" + x(62), 129 },
        { "error in the bytes after the last group", x(128) + "\n\n\x80" + x(9), 130 },
        { "cut off by the end after whole groups", x(126) + "\xe2\x82", 128 },
        { "cut off by the end in the last bytes", x(64) + "\n" + "\xf0\x9f\x98", 68 },
        { "cut off by a group's edge", x(63) + "\xc3" + x(70), 64 },
        { "cut off by a group's edge, line feed after", x(62) + "\xe2\x82\n" + x(70), 64 },
    };
    // Every character of 2, 3 and 4 bytes across the first edge at each split.
    for (const std::string c : { "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80" }) {
        for (std::size_t before = 1; before < c.size(); ++before)
            cases.push_back({ "character across the edge", x(64 - before) + c + "\n" + x(80) });
    }
    for (const Case& c : cases) {
        const bool valid = c.errorAt == std::string::npos;
        ASSERT_EQ(QByteArrayView(c.page).isValidUtf8(), valid) << c.name;
        for (const LineFeedPassKind kind : kAllKinds) {
            for (const bool inPlace : { false, true }) {
                SCOPED_TRACE(std::string(c.name) + " " + kindName(kind) + (inPlace ? " in place" : " copying"));
                const PassRun checked = runPass(kind, true, c.page, inPlace);
                if (!checked.ran)
                    continue;
                ASSERT_NO_FATAL_FAILURE(expectPassAnswers(checked, c.page, inPlace));
                if (!valid) {
                    EXPECT_LE(checked.result.read, c.errorAt);
                    if (kind != LineFeedPassKind::Scalar) {
                        EXPECT_LT(c.errorAt - checked.result.read, 64u);
                    }
                }
                const PassRun unchecked = runPass(kind, false, c.page, inPlace);
                ASSERT_EQ(unchecked.out, withoutLineFeeds(c.page));
            }
        }
        for (const LineFeedPassKind kind : streamKinds()) {
            LineFeedStream stream(kind);
            for (std::size_t size = 1; size <= 130; ++size) {
                SCOPED_TRACE(std::string(c.name) + " " + kindName(kind) + " in pieces of " + std::to_string(size));
                ASSERT_NO_FATAL_FAILURE(
                    expectStreamAnswers(runStream(stream, c.page, [&] { return size; }), c.page));
            }
        }
    }
}

// The entry points take the widest pass there is, and write nothing into a page without line feeds
// that they rewrite in place (a page the size of a few blocks and a tail).
TEST(LineFeedPass, EntryPoints)
{
    std::string page(200, 'x');
    page[150] = '\xc3';
    page[151] = '\xa9';
    const std::string expected = page;
    const LineFeedPass pass = removeLineFeedsCheckingUtf8(page.data(), page.size(), page.data());
    EXPECT_TRUE(pass.valid);
    EXPECT_EQ(pass.written, page.size());
    EXPECT_EQ(page, expected);

    page[7] = '\n';
    page[100] = '\n';
    std::string copy(page.size(), '\0');
    EXPECT_EQ(removeLineFeeds(page.data(), page.size(), copy.data()), page.size() - 2);
    EXPECT_EQ(copy.substr(0, page.size() - 2), withoutLineFeeds(page));

    page[3] = '\xff';
    const LineFeedPass invalid = removeLineFeedsCheckingUtf8(page.data(), page.size(), copy.data());
    EXPECT_FALSE(invalid.valid);
    EXPECT_EQ(invalid.read, 0u) << "the error lies in the first block";
}

} // namespace
