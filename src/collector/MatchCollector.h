#pragma once

#include "text/LineFeedPass.h"
#include "text/RowResult.h"

#include <QString>
#include <QStringList>
#include <stop_token>

#include <chrono>
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string_view>

// How much one row's collecting may take. Tests pass smaller bounds.
struct CollectorLimits {
    // CPU time of the calling thread for normalising, matching and rewriting one page.
    static constexpr std::chrono::milliseconds DefaultCpuTime { 10'000 };
    // Memory the collected values may hold: the match list text in UTF-8 (more per value in
    // unique mode, which holds each value as a string of its own until the end).
    static constexpr std::size_t DefaultMatchesBytes = std::size_t(256) * 1024 * 1024;

    std::chrono::milliseconds cpuTime = DefaultCpuTime;
    std::size_t matchesBytes = DefaultMatchesBytes;
    // The run's stop: matching ends within microseconds of a request, and the row is "stopped".
    std::stop_token stop;
};

// Collects the matches of pattern in one page held as valid UTF-8 (the fetcher guarantees it):
// the row's count, values and, when collecting stopped early, its outcome (phase Done; the fetch
// facts are left to the caller). The collecting search is case-insensitive; with a replacement
// template each match is rewritten by a case-sensitive search inside that match alone.
// removeDuplicated sorts the values and keeps the first of those that compare equal ignoring case.
// A bad or empty pattern gives 0 matches and the kind Fetched. Past the time bound
// (MatchingStopped, "pattern stopped after 10 s") or the memory cap (MatchesCapped, "matches
// stopped at 256 MiB") the values found so far are kept; when memory runs out (MatchesLost, "out of
// memory while collecting matches") or the stop is requested (Stopped, "stopped") they are dropped.
// Anything else thrown is logged and gives CollectorFailed, naming the error.
// Never throws. Callable from any thread at once (no shared mutable state).
RowResult collectMatches(std::string_view pageUtf8, const QString& pattern, const QString& replacement,
    bool removeDuplicated, const CollectorLimits& limits = {});

// The same on bytes meant as UTF-8 that were not checked: the check runs in the pass that prepares
// the page for matching, and each invalid sequence counts as U+FFFD, as QString::fromUtf8 reads it.
RowResult collectMatchesUnchecked(std::string_view pageBytes, const QString& pattern, const QString& replacement,
    bool removeDuplicated, const CollectorLimits& limits = {});

// The same on a page the caller lets it rewrite (a fetcher's buffer): prepared for matching where it
// lies (only as far as it is not ready yet) and matched there; the bytes stay changed.
RowResult collectMatchesInPlace(const WritablePage& page, const QString& pattern, const QString& replacement,
    bool removeDuplicated, const CollectorLimits& limits = {});

// The same on a QString page, giving the count and the match list text of the grid row (see
// joinedMatches); stopOutcome (if given) receives the outcome's text, empty when none.
void ApplyRegexToHtml(const QString& htmlSource, const QString& pattern, const QString& replacement,
    int& matchesCount, QString& matchesStrings, bool removeDuplicated, QString* stopOutcome = nullptr,
    const CollectorLimits& limits = {});

// Runs collect and turns what it throws into the row's result: a PatternError gives 0 matches
// (kind Fetched), std::bad_alloc MatchesLost, anything else (logged with its text) CollectorFailed.
// Every entry point above runs through it.
RowResult collectGuarded(const std::function<RowResult()>& collect);

// The outcome text of a row whose values were lost for want of memory.
QString lostMatchesOutcome();

// Why every page gives 0 with this pattern: PCRE2's compile error with its offset in characters, or
// "the pattern is empty"; an empty text when the pattern compiles. For showing a user, who is
// never told by the collector itself.
QString patternCompileError(const QString& pattern);
