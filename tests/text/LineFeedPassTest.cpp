#include "text/LineFeedPass.h"
#include "support/TextBytes.h"

#include <gtest/gtest.h>

#include <QByteArrayView>
#include <QString>

#include <algorithm>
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
    case LineFeedPassKind::Avx2:
        return "AVX2";
    case LineFeedPassKind::Ssse3:
        return "SSSE3";
    case LineFeedPassKind::Scalar:
        break;
    }
    return "scalar";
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
        const bool qtValid = QByteArrayView(page).isValidUtf8();
        for (const LineFeedPassKind kind :
            { LineFeedPassKind::Avx2, LineFeedPassKind::Ssse3, LineFeedPassKind::Scalar }) {
            for (const bool inPlace : { false, true }) {
                SCOPED_TRACE(
                    ::testing::PrintToString(page) + " " + kindName(kind) + (inPlace ? " in place" : " copying"));
                std::string input = page;
                std::string separate(page.size(), '\0');
                char* out = inPlace ? input.data() : separate.data();
                LineFeedPass checked;
                if (!removeLineFeedsWith(kind, true, input.data(), input.size(), out, checked))
                    continue;
                ++ran;
                ASSERT_EQ(checked.valid, qtValid);
                ASSERT_LE(checked.written, checked.read);
                const std::string rest = input.substr(checked.read);
                const std::string together = std::string(out, checked.written) + rest;
                if (checked.valid) {
                    ASSERT_EQ(checked.read, page.size());
                    ASSERT_EQ(together, withoutLineFeeds(page));
                } else {
                    ASSERT_EQ(qtReading(together), qtReading(page));
                }

                std::string again = page;
                std::string separateAgain(page.size(), '\0');
                char* outAgain = inPlace ? again.data() : separateAgain.data();
                LineFeedPass unchecked;
                ASSERT_TRUE(removeLineFeedsWith(kind, false, again.data(), again.size(), outAgain, unchecked));
                ASSERT_TRUE(unchecked.valid);
                ASSERT_EQ(std::string(outAgain, unchecked.written), withoutLineFeeds(page));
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
    if (!LineFeedStream::available())
        GTEST_SKIP() << "no AVX2 here";
    const std::string pieces[] = { "a", "\n", "<td>", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xc3",
        "\xe2\x82", "\x80", "\xed\xa0\x80", "\xff" };
    constexpr std::size_t validPieces = 6;
    std::mt19937 random(31);
    LineFeedStream stream;
    for (int round = 0; round < 4000; ++round) {
        std::string page;
        const std::size_t count = random() % 200;
        for (std::size_t i = 0; i < count; ++i)
            page += pieces[random() % validPieces];
        if (round % 3 == 0 && !page.empty())
            page.insert(
                random() % (page.size() + 1), pieces[validPieces + random() % (std::size(pieces) - validPieces)]);
        SCOPED_TRACE(::testing::PrintToString(page));
        stream.reset();
        std::vector<char> out(page.size() + 64);
        std::size_t written = 0;
        const std::size_t most = 1 + random() % 150;
        for (std::size_t at = 0; at < page.size();) {
            const std::size_t n = std::min(page.size() - at, 1 + random() % most);
            written += stream.take(page.data() + at, n, out.data() + written);
            at += n;
        }
        written += stream.finish(out.data() + written);
        const std::string got(out.data(), written);
        ASSERT_EQ(stream.valid(), QByteArrayView(page).isValidUtf8());
        if (stream.valid())
            ASSERT_EQ(got, withoutLineFeeds(page));
        else
            ASSERT_EQ(qtReading(got), qtReading(page));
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
