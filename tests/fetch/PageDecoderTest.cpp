/*
 * Tests that decodePageToUtf8, pageCharsetName and pageUtf8View pick a page's charset and turn the
 * body into valid UTF-8. The charset can come from the Content-Type header, a byte-order mark, an
 * HTML meta or XML declaration, a UTF-8 check, a detector, or a Windows-1252 fallback. Table cases
 * compare exact output bytes. The UTF-8 check is compared with Qt's QString::fromUtf8 on edge
 * sequences and on random text. The undeclared samples from CharsetSamples also check the reported
 * PageCharset name and CharsetSource.
 */
#include "fetch/PageDecoder.h"

#include "support/CharsetSamples.h"

#include <QByteArrayView>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

// Each case gives a Content-Type, raw body bytes and the exact UTF-8 expected, so the test checks
// both which charset was chosen and how it was converted.
TEST(PageDecoder, CharsetFromHeaderMarkPageOrNone)
{
    struct Case {
        const char* name;
        std::string contentType;
        std::string body;
        std::string utf8;
    };
    // The UTF-8 spelling is used as input and as expected output, so any wrong charset choice
    // changes the bytes.
    const std::string cafe = "caf\xC3\xA9";
    // The order these cases pin down is header, then mark, then page declaration, then UTF-8
    // check, then Windows-1252. In "header wins over the page", the two UTF-8 bytes read as
    // ISO-8859-1 become two characters of two bytes each. An unknown charset name counts as no
    // declaration at all.
    const Case cases[] = {
        { "header UTF-8", "text/html; charset=utf-8", cafe, cafe },
        { "quoted header charset in capitals", "text/html;Charset=\"UTF-8\"", cafe, cafe },
        { "charset among other parameters", "text/plain; format=flowed; charset=iso-8859-1", "caf\xE9", cafe },
        { "header Windows-1251 through iconv", "text/html; charset=windows-1251", "\xCF\xF0\xE8",
            "\xD0\x9F\xD1\x80\xD0\xB8" },
        { "header Shift_JIS through iconv", "text/html; charset=Shift_JIS", "\x93\xfa\x96\x7b",
            "\xE6\x97\xA5\xE6\x9C\xAC" },
        { "Windows-1252 keeps its undefined bytes", "text/html; charset=windows-1252", "\x80\x81",
            "\xE2\x82\xAC\xC2\x81" },
        { "header wins over the page", "text/html; charset=iso-8859-1", "<meta charset=utf-8>\xC3\xA9",
            "<meta charset=utf-8>\xC3\x83\xC2\xA9" },
        { "meta charset", "text/html", "<head><META CHARSET='utf-8'>" + cafe,
            "<head><META CHARSET='utf-8'>" + cafe },
        { "meta http-equiv", "text/html",
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\xCF",
            "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\xD0\x9F" },
        { "meta in a comment does not count", "text/html", "<!-- <meta charset=koi8-r> -->\xC3\xA9",
            "<!-- <meta charset=koi8-r> -->\xC3\xA9" },
        { "meta saying UTF-16 means UTF-8", "text/html", "<meta charset=utf-16>" + cafe,
            "<meta charset=utf-16>" + cafe },
        { "XML declaration", "application/rss+xml", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\xCF",
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\xD0\x9F" },
        { "HTML without a declaration, valid UTF-8", "text/html", cafe, cafe },
        { "HTML without a declaration, not UTF-8: Windows-1252", "text/html", "caf\xE9\x80",
            "caf\xC3\xA9\xE2\x82\xAC" },
        { "meta in a text/plain page does not count", "text/plain", "<meta charset=koi8-r>\xC3\xA9",
            "<meta charset=koi8-r>\xC3\xA9" },
        { "binary: Windows-1252", "application/octet-stream", std::string("\x00\xFF\x80", 3),
            std::string("\x00\xC3\xBF\xE2\x82\xAC", 6) },
        { "no Content-Type at all", "", "\xE9", "\xC3\xA9" },
        { "UTF-8 mark, removed", "text/html", "\xEF\xBB\xBF" + cafe, cafe },
        { "UTF-8 mark with a UTF-8 header", "text/plain; charset=utf-8", "\xEF\xBB\xBFx", "x" },
        { "UTF-16 LE mark", "text/plain", std::string("\xFF\xFEh\0i\0", 6), "hi" },
        { "header UTF-16BE", "text/plain; charset=utf-16be", std::string("\0h\0i", 4), "hi" },
        { "invalid UTF-8 becomes U+FFFD", "text/html; charset=utf-8",
            "a\xFF"
            "b\xC3",
            "a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD" },
        { "invalid Shift_JIS becomes U+FFFD", "text/html; charset=shift_jis", "a\x93", "a\xEF\xBF\xBD" },
        { "US-ASCII with high bytes keeps them", "text/html; charset=us-ascii", "\xE9", "\xC3\xA9" },
        { "unknown charset counts as none", "text/html; charset=x-no-such-thing", "\xE9", "\xC3\xA9" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = decodePageToUtf8(c.body, c.contentType);
        EXPECT_EQ(out, c.utf8);
        // Output must be valid UTF-8 even when the input held invalid or undefined bytes.
        EXPECT_TRUE(QByteArrayView(out.data(), qsizetype(out.size())).isValidUtf8());
    }
}

TEST(PageDecoder, MetaBeyondTheScanLimitIsNotSeen)
{
    // The first meta sits at offset 0 and is found. The second starts after 71680 spaces and must
    // not be found, so the meta scan stops before that offset.
    const std::string filler(70 * 1024, ' ');
    EXPECT_EQ(pageCharsetName("<meta charset=koi8-r>" + filler, "text/html"), "koi8-r");
    EXPECT_EQ(pageCharsetName(filler + "<meta charset=koi8-r>", "text/html"), "");
}

TEST(PageDecoder, Utf8CheckAgreesWithQtOnEveryEdge)
{
    // Each sequence alone and after an ASCII run long enough for the 16-byte skip.
    const std::string sequences[] = { "\xC2\x80", "\xC1\xBF", "\xC0\x80", "\xDF\xBF", "\xE0\xA0\x80",
        "\xE0\x9F\xBF", "\xED\x9F\xBF", "\xED\xA0\x80", "\xED\xBF\xBF", "\xEE\x80\x80", "\xEF\xBF\xBF",
        "\xF0\x90\x80\x80", "\xF0\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF",
        "\x80", "\xC3", "\xE2\x82", "\xF0\x9F\x98", "\xC3\x28", "\xE2\x28\xA1", std::string("a\0b", 3) };
    // 37 is 2*16+5, so a sequence after this run starts off a 16-byte block boundary after two
    // whole ASCII blocks.
    const std::string ascii(37, 'x');
    for (const std::string& sequence : sequences) {
        // There are three placements: alone, after the run, and between runs. The last one also
        // tests ASCII that follows a broken sequence.
        for (const std::string& body : { sequence, ascii + sequence, ascii + sequence + ascii }) {
            SCOPED_TRACE(::testing::PrintToString(body));
            // Qt replaces invalid sequences with U+FFFD and re-encodes to UTF-8, which makes its
            // bytes the reference for the replacement pattern.
            const std::string qt = QString::fromUtf8(body.data(), qsizetype(body.size())).toUtf8().toStdString();
            EXPECT_EQ(decodePageToUtf8(body, "text/html; charset=utf-8"), qt);
        }
    }
}

TEST(PageDecoder, Utf8CheckAgreesWithQtOnRandomText)
{
    // Mostly valid text with a few broken sequences, at every length around the 16-byte blocks.
    const std::string pieces[]
        = { "a", "word ", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80", "\xED\x9F\xBF", "\xF4\x8F\xBF\xBF",
              "\x80", "\xC3", "\xE6\x97", "\xF0\x9F\x98", "\xED\xA0\x80", "\xC0\xAF", "\xF8", "\xFF" };
    // A fixed seed keeps every run and every failure reproducible.
    std::mt19937 random(7);
    for (int round = 0; round < 3000; ++round) {
        std::string body;
        // Each body has between 0 and 39 pieces, so lengths fall both below and across several
        // 16-byte blocks.
        const int count = int(random() % 40);
        for (int i = 0; i < count; ++i) {
            const std::uint32_t pick = random();
            // About 95 in 100 picks take one of the seven valid pieces, and the rest take one of
            // the eight broken ones. For example, pick 1234 gives 34, which is below 95, and 1234
            // % 7 is 2, so the piece is "\xC3\xA9".
            body += pieces[pick % 100 < 95 ? pick % 7 : 7 + pick % 8];
        }
        SCOPED_TRACE(::testing::PrintToString(body));
        const std::string qt = QString::fromUtf8(body.data(), qsizetype(body.size())).toUtf8().toStdString();
        // ASSERT stops the loop at the first mismatch instead of reporting up to 3000 failures.
        ASSERT_EQ(decodePageToUtf8(body, "text/html; charset=utf-8"), qt);
    }
}

namespace
{

// This wraps text in markup that declares no charset, so only the bytes of the text can decide it.
std::string htmlPage(const std::string& text)
{
    return "<html><head><title>page</title></head><body><p>" + text + "</p></body></html>";
}

} // namespace

TEST(PageDecoder, UndeclaredPagesAreUtf8ThenDetectedThenWindows1252)
{
    struct Case {
        const char* charset;
        std::string text;
        const char* word;
        CharsetSource source;
    };
    std::vector<Case> cases;
    for (const ScriptSample& sample : undeclaredScriptSamples())
        cases.push_back({ sample.charset, sample.text, sample.word,
            sample.utf8 ? CharsetSource::Utf8 : CharsetSource::Detected });
    // ASCII-only text is valid UTF-8, so it is reported as Utf8 rather than Detected.
    cases.push_back({ "UTF-8", "plain ASCII only", "ASCII", CharsetSource::Utf8 });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        const std::string body = htmlPage(encodedIn(c.charset, c.text));
        // An HTML type and a missing Content-Type must both give the same undeclared-page result.
        for (const char* contentType : { "text/html", "" }) {
            PageCharset used;
            const std::string out = decodePageToUtf8(body, contentType, &used);
            EXPECT_NE(out.find(c.word), std::string::npos) << "decoded as " << used.name << ": " << out;
            // Decoding must recover the original text exactly, not just contain the sample word.
            EXPECT_EQ(out, htmlPage(c.text)) << "decoded as " << used.name;
            // Comparing through charsetSourceName makes failures print readable names instead of
            // enum values.
            EXPECT_STREQ(charsetSourceName(used.source), charsetSourceName(c.source)) << used.name;
        }
    }
}

TEST(PageDecoder, CharsetAndSourceAreReported)
{
    struct Case {
        const char* name;
        std::string contentType;
        std::string body;
        const char* charset;
        CharsetSource source;
    };
    // "\x80\xE9" is not valid UTF-8 and is reported as detected, while "\x81" alone ends at the
    // Default fallback.
    const Case cases[] = {
        { "header", "text/html; charset=ISO-8859-1", "caf\xE9", "iso-8859-1", CharsetSource::Header },
        { "mark", "text/html", "\xEF\xBB\xBFx", "utf-8", CharsetSource::Mark },
        { "meta", "text/html", "<meta charset=koi8-r>x", "koi8-r", CharsetSource::Meta },
        { "undeclared UTF-8", "text/html", "caf\xC3\xA9", "utf-8", CharsetSource::Utf8 },
        { "detected", "text/html", "\x80\xE9", "windows-1252", CharsetSource::Detected },
        // A byte the detector makes nothing of.
        { "nothing to go on", "text/html", "\x81", "windows-1252", CharsetSource::Default },
        { "an unknown declared charset counts as none", "text/html; charset=x-no-such-thing", "caf\xC3\xA9",
            "utf-8", CharsetSource::Utf8 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageCharset used;
        std::string converted;
        bool checked = false;
        // Only the reported charset is checked here. converted and checked are filled by the call
        // but not inspected.
        pageUtf8View(c.body, c.contentType, converted, checked, &used);
        EXPECT_EQ(used.name, c.charset);
        EXPECT_STREQ(charsetSourceName(used.source), charsetSourceName(c.source));
    }
}
