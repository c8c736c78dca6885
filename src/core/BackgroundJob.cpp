/*
 * Holds jobs to a single thread; dropping one zeroes running_, which start() compares before
 * reporting.
 */
#include "core/BackgroundJob.h"

namespace lumora {

BackgroundJob::BackgroundJob(QObject *parent) : QObject(parent)
{
    pool_.setMaxThreadCount(1);
}

BackgroundJob::~BackgroundJob()
{
    cancel();
    pool_.waitForDone();
}

void BackgroundJob::cancel()
{
    running_ = 0;
    pool_.clear();
}

} // namespace lumora
