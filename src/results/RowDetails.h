#pragma once

#include "text/RowResult.h"

#include <QString>

// What the row details pane shows of a row, as texts: the matches one per line exactly as
// collected (a value holding "||" or a line break keeps it), the count, the outcome in words and
// the facts of the fetch. Facts a row does not have yet are empty.
struct RowDetails {
    QString matches;
    QString count;
    QString outcome;
    QString attempts;
    QString httpStatus;
    QString finalUrl;
    QString charset;
    QString bytes;
    QString time;

    // withMatches false leaves matches empty (the caller has them already).
    static RowDetails of(const RowResult& result, bool withMatches = true);
    bool operator==(const RowDetails&) const = default;
};

// The values one per line, as "Copy matches" copies them.
QString matchLines(const MatchValues& values);
