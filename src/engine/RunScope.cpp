#include "engine/RunScope.h"

#include "fetch/TransferLoop.h"

#include <QtDebug>

#include <exception>

RunScope::RunScope(int threads, std::stop_token stop, RowScheduler* scheduler) :
    m_threads(threads), m_stop(std::move(stop)), m_scheduler(scheduler)
{
    if (threads < TransferLoopMinThreads)
        return;
    try {
        m_transfers = std::make_unique<TransferLoop>();
    } catch (const std::exception& e) {
        // Without a loop every job fetches on its own worker: slower, the same results.
        qWarning("no transfer loop for this run: %s", e.what());
    }
}

RunScope::~RunScope() = default;
