/*
 * Tests the text-file reader and its helpers against files written to a temporary folder. The
 * tests cover the encoding found from a mark or from the bytes, how line ends split lines,
 * agreement between the compact lines and the string list, splitting on "||", and the read cap
 * with its error text. Each test writes bytes through TempDir, reads them back through the
 * FileUtil functions and compares the result with expected lines, encodings or error messages.
 */
#include "support/QtPrinters.h"
#include "support/TempDir.h"
#include "text/FileUtil.h"

#include <gtest/gtest.h>

namespace
{

// One file's bytes, with the lines and the encoding that reading them must yield.
struct LineCase {
    const char* name;
    QByteArray bytes;
    QStringList lines;
    TextEncoding encoding;
};

// Each code unit is written low byte then high byte for little endian, and high then low
// otherwise; the mark goes first only when bom is set.
QByteArray utf16(const QString& s, bool littleEndian, bool bom)
{
    QByteArray out;
    if (bom)
        out += littleEndian ? QByteArray("\xFF\xFE", 2) : QByteArray("\xFE\xFF", 2);
    for (QChar c : s) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        out.append(littleEndian ? lo : hi);
        out.append(littleEndian ? hi : lo);
    }
    return out;
}

// Holds two-byte and three-byte UTF-8 characters, so each encoding case has non-ASCII text it
// could misread.
const QString umlauts = QString::fromUtf8("caf\u00e9 \u00fc\u20ac");

} // namespace

TEST(TextFile, EncodingAndLineRules)
{
    // CR LF, a lone CR and a lone LF each end one line, while LF then CR ends two. A final line
    // end adds no empty line, and a mark alone gives no lines. Bytes that are not valid UTF-8 read
    // as Windows-1252: 0x80 is the euro sign, 0x9C is œ, and undefined bytes such as 0x81 keep
    // their C1 code.
    const LineCase cases[] = {
        { "empty file", "", {}, TextEncoding::AnsiUtf8 },
        { "only a UTF-8 mark", "\xEF\xBB\xBF", {}, TextEncoding::Utf8Bom },
        { "only a UTF-16 LE mark", QByteArray("\xFF\xFE", 2), {}, TextEncoding::Utf16LeBom },
        { "CR LF lines", "a\r\nb\r\n", { "a", "b" }, TextEncoding::AnsiUtf8 },
        { "no final line end", "a\r\nb", { "a", "b" }, TextEncoding::AnsiUtf8 },
        { "empty middle line", "a\r\n\r\nb", { "a", "", "b" }, TextEncoding::AnsiUtf8 },
        { "lone LF and lone CR", "a\nb\rc", { "a", "b", "c" }, TextEncoding::AnsiUtf8 },
        { "LF CR ends two lines", "a\n\rb", { "a", "", "b" }, TextEncoding::AnsiUtf8 },
        { "CR CR LF", "a\r\r\nb", { "a", "", "b" }, TextEncoding::AnsiUtf8 },
        { "a lone line end", "\n", { "" }, TextEncoding::AnsiUtf8 },
        { "blanks kept", "  a  \t\r\n", { "  a  \t" }, TextEncoding::AnsiUtf8 },
        { "UTF-8 mark", "\xEF\xBB\xBF" + umlauts.toUtf8() + "\r\nx", { umlauts, "x" }, TextEncoding::Utf8Bom },
        { "UTF-8 without mark", umlauts.toUtf8() + "\n", { umlauts }, TextEncoding::AnsiUtf8 },
        { "UTF-16 LE mark", utf16(umlauts + "\r\nx\r\n", true, true), { umlauts, "x" }, TextEncoding::Utf16LeBom },
        { "UTF-16 BE mark", utf16(umlauts + "\nx", false, true), { umlauts, "x" }, TextEncoding::Utf16BeBom },
        { "invalid UTF-8 falls back to Windows-1252", "caf\xE9 \x80\r\n\x9C",
            { QString::fromUtf8("caf\u00e9 \u20ac"), QString::fromUtf8("\u0153") },
            TextEncoding::AnsiWindows1252 },
        { "undefined Windows-1252 bytes keep their C1 code", "\x81\x8D\x8F\x90\x9D\xFF",
            { QString::fromUtf8("\u0081\u008d\u008f\u0090\u009d\u00ff") }, TextEncoding::AnsiWindows1252 },
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case rewrites the same f.txt, so each read sees only that case's bytes.
        const QString p = dir.write(QStringLiteral("f.txt"), c.bytes);
        const DecodedText decoded = readTextFile(p);
        EXPECT_EQ(decoded.encoding, c.encoding);
        // Both readers are held to the same expected lines, so the compact form must keep the same
        // rules as the list.
        EXPECT_EQ(LoadFileToStringList(p), c.lines);
        EXPECT_EQ(LoadFileToLines(p).toStringList(), c.lines);
    }
}

// The compact lines are those of the list, also where the decoders' corners show: marks twice,
// a mark before bytes that are not UTF-8, lone surrogates and an odd byte in UTF-16, NUL bytes.
TEST(TextFile, CompactLinesAreTheListsLines)
{
    // Has a lone high surrogate, a lone low one, a high one before a plain letter, and finally a
    // proper pair.
    const QString lone = QStringLiteral("a") + QChar(0xD800) + QStringLiteral("\r\n") + QChar(0xDC00)
        + QChar(0xD83D) + QStringLiteral("b") + QChar(0xD83D) + QChar(0xDE00);
    const QByteArray cases[] = {
        "\xEF\xBB\xBF\xEF\xBB\xBF"
        "a\nb",
        "\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF",
        "\xEF\xBB\xBF"
        "caf\xE9\r\nx",
        "\xEF\xBB\xBF\xED\xA0\x80",
        "caf\xED\xA0\x80\n",
        utf16(lone, true, true),
        utf16(lone, false, true),
        utf16(QStringLiteral("ab"), true, true) + 'c',
        utf16(QString(QChar(0xFEFF)) + "x", true, true),
        QByteArray("a\0b\r\0\n", 7),
        "\r\r\n\n\r",
    };
    TempDir dir;
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toHex().toStdString());
        const QString p = dir.write(QStringLiteral("f.txt"), bytes);
        // These corner cases have no spelled-out answer; the string list reading is the reference
        // that the compact lines must match.
        const QStringList expected = LoadFileToStringList(p);
        const TextLines lines = LoadFileToLines(p);
        ASSERT_EQ(lines.size(), expected.size());
        for (qsizetype i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines.at(i), expected[i]) << i;
    }
    // The compact reader must also throw FileError for a missing file.
    EXPECT_THROW(LoadFileToLines(dir.path(QStringLiteral("missing.txt"))), FileError);
}

TEST(TextFile, Utf16AndUtf8WithMarksGiveTheSameLines)
{
    TempDir dir;
    // Carries "||" fields, a backslash, non-ASCII text and a CR LF break, so each encoding must
    // give the same two lines.
    const QString text = QStringLiteral("http://a.example/||x(\\d+)||$1\r\nhttp://b.example/") + umlauts;
    const auto a = LoadFileToStringList(dir.write("a.txt", "\xEF\xBB\xBF" + text.toUtf8()));
    const auto b = LoadFileToStringList(dir.write("b.txt", utf16(text, true, true)));
    const auto c = LoadFileToStringList(dir.write("c.txt", utf16(text, false, true)));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, c);
    EXPECT_EQ(a.size(), 2);
}

TEST(TextFile, UnopenableFileNamesTheFileAndTheReason)
{
    TempDir dir;
    const QString missing = dir.path(QStringLiteral("missing.txt"));
    try {
        LoadFileToStringList(missing);
        FAIL() << "no error";
    } catch (const FileError& e) {
        const QString msg = QString::fromUtf8(e.what());
        EXPECT_TRUE(msg.contains(missing)) << e.what();
        EXPECT_TRUE(msg.contains(QStringLiteral("No such file"))) << e.what();
    }
    // A directory cannot be read as a file and also throws FileError.
    EXPECT_THROW(LoadFileToStringList(dir.dir().path()), FileError);
}

TEST(FieldSplitting, SeparatorRules)
{
    // "||" is taken from the left, so "a|||b" splits after a and keeps "|b". A final separator
    // drops only the empty field after it: "u||" gives one field, while "a||||" keeps one empty
    // field.
    const struct {
        const char* line;
        QStringList fields;
    } cases[] = {
        { "a||b||c", { "a", "b", "c" } },
        { "a||||b", { "a", "", "b" } },
        { "a|||b", { "a", "|b" } },
        { "u||", { "u" } },
        { "||", { "" } },
        { "abc", { "abc" } },
        { "", { "" } },
        { " a || b ", { " a ", " b " } },
        { "a||b||", { "a", "b" } },
        { "a||||", { "a", "" } },
        // Ends with the separator's text, but the last separator taken leaves a "|" after it.
        { "a|||", { "a", "|" } },
        { "|a|||||", { "|a", "", "|" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(splitFields(QString::fromUtf8(c.line), QStringLiteral("||")), c.fields);
    }
}

TEST(TextFile, ReadingStopsAtTheCapWithAnErrorNamingTheFile)
{
    // A small cap stands in for the real one: the same read, without gigabytes in the test.
    TempDir dir;
    // Exactly at the cap is allowed: 4096 bytes read under a cap of 4096.
    const QString atCap = dir.write(QStringLiteral("at-cap.txt"), QByteArray(4096, 'a'));
    EXPECT_EQ(readFileBytes(atCap, 4096).size(), 4096);
    // One byte past the cap must fail.
    const QString overCap = dir.write(QStringLiteral("over-cap.txt"), QByteArray(4097, 'a'));
    // /dev/zero never ends and has no size: it is read in chunks until the cap.
    for (const QString& path : { overCap, QStringLiteral("/dev/zero") }) {
        SCOPED_TRACE(path.toStdString());
        try {
            readFileBytes(path, 4096);
            ADD_FAILURE() << "no error";
        } catch (const FileError& e) {
            // The message names the path and gives the cap in binary units, so 4096 bytes show as
            // 4 KiB.
            EXPECT_EQ(QString::fromUtf8(e.what()),
                QStringLiteral("Cannot read file \"%1\". The file is larger than 4 KiB").arg(path));
        }
    }
    // The real cap prints as 2 GiB.
    EXPECT_EQ(byteSizeText(MaxTextFileBytes), QStringLiteral("2 GiB"));
}
