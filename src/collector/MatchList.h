#pragma once

#include "text/MatchValues.h"

#include <QCollator>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The values one collector call gathers.
// Plain: found order, duplicates kept. Unique: ascending under a case-insensitive comparison in the
// default locale; of values that compare equal only the first found is kept.
// Plain values are gathered in a buffer of the calling thread that is reused by its next list, so
// that many values do not pay for fresh memory on each call: one list per thread at a time.
// The memory the values hold is capped: past the cap a value is refused and the list stays as it is.
class MatchList
{
public:
    explicit MatchList(bool unique, std::size_t capBytes = SIZE_MAX);
    ~MatchList();
    MatchList(const MatchList&) = delete;
    MatchList& operator=(const MatchList&) = delete;

    // False, keeping nothing of it, when the value would take the list past its cap.
    bool add(std::string_view utf8);
    // Values so far; in unique mode some duplicates may not have been dropped yet.
    qsizetype size() const { return m_size; }
    // UTF-8 bytes a value may have and fit as the list is now (UTF-16 takes at most twice the
    // bytes of UTF-8). Asked for every value, so kept inline.
    std::size_t room() const
    {
        const std::size_t held = m_unique ? m_uniqueBytes : m_plain.size();
        const std::size_t extra = m_unique ? UniqueValueOverhead : SeparatorBytes;
        if (held + extra >= m_cap)
            return 0;
        return m_unique ? (m_cap - held - extra) / 2 : m_cap - held - extra;
    }
    // The longest value add() might still take: more than room() in unique mode, where duplicates
    // may still be dropped.
    std::size_t largestValue() const;
    // The values kept, in their final order.
    MatchValues values();

    // What the row's match list text adds after each value, in UTF-8 bytes: the memory cap is
    // reckoned on that text.
    static constexpr std::size_t SeparatorBytes = 2;
    // A thread keeps at most this much buffer between lists.
    static constexpr std::size_t KeptBufferBytes = 16 * 1024 * 1024;
    // Unique mode holds each value as a string of its own: what that costs beyond its characters.
    static constexpr std::size_t UniqueValueOverhead = 48;
    // Unique mode drops duplicates along the way once it holds this many values, then whenever their
    // number has doubled or they reach the cap, so that a page of repeated values does not hold
    // every repetition.
    static constexpr qsizetype FirstCompaction = 1 << 16;

private:
    void compact();

    bool m_unique;
    std::size_t m_cap;
    qsizetype m_size = 0;
    std::string& m_plain; // plain mode: "value||value||..." in UTF-8
    std::vector<std::size_t>& m_ends; // plain mode: where each value ends in m_plain
    QStringList m_values; // unique mode
    std::size_t m_uniqueBytes = 0; // unique mode: what m_values holds
    qsizetype m_compactAt = FirstCompaction;
    qsizetype m_compactedSize = 0; // values right after the last compaction
    std::optional<QCollator> m_collator; // unique mode; QCollator is not thread-safe: one per list
};
