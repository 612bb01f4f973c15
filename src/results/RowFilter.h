#pragma once

#include "results/StringGridUtil.h"

#include <QString>

#include <vector>

// Which rows the grid shows. The rules are plain functions of a row, so the grid's proxy, the
// counters of a filtered view and the choice of rows to run again agree.
enum class RowFilterMode { All, Failed, WithMatches, WithoutMatches };

struct RowFilter {
    RowFilterMode mode = RowFilterMode::All;
    // A part of the URL, matched case-insensitively; empty matches every URL.
    QString urlPart;

    bool isOn() const { return mode != RowFilterMode::All || !urlPart.isEmpty(); }
    bool accepts(const ResultsModel::Row& row) const;
    // Every accepted row in order; a plain loop over the store.
    std::vector<int> acceptedRows(const ResultsModel& rows) const;
};

// A row some run ended with a failure (any outcome but a fetched page; stopped rows included).
bool ranAndFailed(const RowResult& result);
// The rows "Run failed rows again" runs, in order.
std::vector<int> failedRows(const ResultsModel& rows);
bool hasFailedRows(const ResultsModel& rows);
