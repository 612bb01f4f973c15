#pragma once

#include <QStringList>

#include <cstdio>

// `glimmerpick-cli merge [-o FILE] PART...`: merges the CSV, JSON Lines or report outputs of the
// shards of one run into the output of one run over the whole list (ShardMerge), to the file
// (replaced whole or not at all) or to out. args are the words after "merge". Returns a CliExit
// value: 2 for a usage error or a part that cannot be merged (named), 1 when the output cannot be
// written to the end.
int runMergeCommand(const QStringList& args, std::FILE* out, std::FILE* err);
