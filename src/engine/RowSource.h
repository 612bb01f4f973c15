#pragma once

#include "engine/RunEvents.h"

#include <functional>
#include <limits>

// Where a run reads its rows' inputs: the row store's copy taken at Start, or a URL file read as the
// run goes. Every member is thread-safe.
class RowSource
{
public:
    RowSource() = default;
    virtual ~RowSource() = default;
    RowSource(const RowSource&) = delete;
    RowSource& operator=(const RowSource&) = delete;

    virtual int rowCount() const = 0;
    // Row m's inputs as they are now. Only rows below horizon() and not yet let go are asked for.
    virtual RowInput input(int m) = 0;
    // An edit of column 0, 1 or 2 made during the run; a source read as it goes has none.
    virtual void setInput(int /*m*/, int /*column*/, const QString& /*text*/) { }
    // The run may look at the rows below this one now (their origins, their starts): a source
    // that keeps only a window of rows moves it as its rows are let go.
    virtual int horizon() const { return std::numeric_limits<int>::max(); }
    // moved is called from any thread whenever horizon() grows; an empty function ends the calls,
    // and once this returns no call of the previous one is under way.
    virtual void setHorizonMoved(std::function<void()> /*moved*/) { }
};
