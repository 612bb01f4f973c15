/*
 * Runs Workspace::readUrlRows on the background task and passes the rows, or the exception's text,
 * to done.
 */
#include "ui/UrlFileReader.h"

#include <exception>

void UrlFileReader::read(const QString& path, QObject* receiver, Done done)
{
    m_task.start(
        receiver,
        [path](std::stop_token) {
            Result result;
            try {
                result.read = Workspace::readUrlRows(path);
            } catch (const std::exception& e) {
                // Reset, so read is empty whenever error is set, as Result promises.
                result = Result();
                result.error = QString::fromUtf8(e.what());
            }
            return result;
        },
        [done = std::move(done)](Result& result) { done(result); });
}
