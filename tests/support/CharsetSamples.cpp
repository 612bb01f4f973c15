/*
 * Supplies test text in charsets other than UTF-8: encodedIn converts UTF-8 through iconv, and
 * undeclaredScriptSamples holds one prose sample per script with a word that occurs in it.
 */
#include "CharsetSamples.h"

#include <gtest/gtest.h>

#include <iconv.h>

std::string encodedIn(const char* charset, const std::string& text)
{
    iconv_t cd = iconv_open(charset, "UTF-8");
    // EXPECT rather than ASSERT: a failure is recorded and the function still goes on to return.
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << charset;
    // Four output bytes per input byte; the resize below keeps only what was written, so 10 input
    // bytes with 12 left over give 28.
    std::string out(text.size() * 4, '\0');
    char* src = const_cast<char*>(text.data());
    std::size_t srcLeft = text.size();
    char* dst = out.data();
    std::size_t dstLeft = out.size();
    EXPECT_NE(iconv(cd, &src, &srcLeft, &dst, &dstLeft), std::size_t(-1)) << charset;
    iconv_close(cd);
    out.resize(out.size() - dstLeft);
    return out;
}

const std::vector<ScriptSample>& undeclaredScriptSamples()
{
    // Built once, on the first call, and shared by every later caller.
    static const std::vector<ScriptSample> samples = {
        { "SHIFT_JIS",
            "日本語のテキストです。東京は日本の首都であり、世界で最も人口の多い都市圏の一つです。"
            "春には桜が咲き、多くの人々が公園に集まって花見を楽しみます。",
            "東京", false },
        { "GBK",
            "这是一个中文网页。北京是中华人民共和国的首都，也是全国的政治和文化中心。"
            "长城是世界上最著名的建筑之一，每年都有很多游客来这里参观。",
            "北京", false },
        { "EUC-KR",
            "한국어 웹 페이지입니다. 서울은 대한민국의 수도이며 가장 큰 도시입니다. "
            "한강이 도시를 가로질러 흐르고 많은 사람들이 공원에서 산책을 합니다.",
            "서울", false },
        { "WINDOWS-1251",
            "Это русская страница. Москва является столицей России и крупнейшим городом страны. "
            "Здесь много музеев, театров и парков, которые посещают миллионы туристов.",
            "Москва", false },
        { "UTF-8", "Le café au coin de la rue sert une crème brûlée délicieuse.", "café", true },
    };
    return samples;
}
