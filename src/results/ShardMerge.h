#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

// What a set of shard outputs is, as told by their first bytes.
enum class ShardPartFormat { Csv, JsonLines, Report };

// A part that cannot be merged; what() names the file and why (UTF-8).
class ShardMergeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Merges the outputs of the shards of one run (--shard K/N with the csv or jsonl export, or their
// --report files) into the bytes one run over the whole list would have written. Each part is in
// row order already, so this is a k-way merge that holds one record per part: memory does not grow
// with the list. The parts' records are copied as they are; a CSV or report header is written once.
// A part of another format, a part out of row order, a row in two parts, a record cut short or a
// file that is no such output (a txt export has no row numbers) is a ShardMergeError naming the file.
class ShardMerge
{
public:
    using Sink = std::function<void(QByteArrayView)>;

    // Opens the parts and settles their format from their first bytes (an empty part is a JSON Lines
    // part of no rows). Throws ShardMergeError.
    explicit ShardMerge(const QStringList& parts);
    ~ShardMerge();

    ShardMerge(const ShardMerge&) = delete;
    ShardMerge& operator=(const ShardMerge&) = delete;

    ShardPartFormat format() const { return m_format; }

    // Hands the merged output to sink in pieces, in order. Throws ShardMergeError for a part found
    // wanting on the way (the sink has then had part of the output), and passes on what sink throws.
    // Once only.
    void run(const Sink& sink);

private:
    class Part;

    std::vector<std::unique_ptr<Part>> m_parts;
    ShardPartFormat m_format = ShardPartFormat::JsonLines;
};
