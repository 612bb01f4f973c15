#pragma once

#include <string>
#include <vector>

// text (UTF-8) in another charset, through glibc's iconv; a failure is a test failure.
std::string encodedIn(const char* charset, const std::string& text);

// Prose in a script of its own, for pages that declare no charset: the detector must name the
// charset (or, for UTF-8, the check must accept it) for word to be found.
struct ScriptSample {
    const char* charset; // the page's bytes
    std::string text; // in UTF-8
    const char* word; // in UTF-8, found in the text
    bool utf8; // valid UTF-8 as it is (nothing to detect)
};
const std::vector<ScriptSample>& undeclaredScriptSamples();
