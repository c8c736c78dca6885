#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

namespace lumora {

// Work that takes longer than the user interface may stand still (reading a
// page of 64,000 rows, converting the names of 65,535 files, a song's lyrics
// on a slow disk), run on a thread of its own, one job at a time; each
// outcome is handed back on this object's thread.
class BackgroundJob : public QObject
{
    Q_OBJECT

public:
    explicit BackgroundJob(QObject *parent = nullptr);
    // Waits for a running job; nothing is reported.
    ~BackgroundJob() override;

    bool isRunning() const { return running_ != 0; }
    // Runs `work()` there, then `done(outcome)` here; a job still running
    // is dropped. `work` may not touch any widget.
    template <typename Work, typename Done> void start(Work work, Done done);
    // Drops the running job: its outcome is never reported.
    void cancel();

private:
    QThreadPool pool_;
    quint64 jobs_ = 0;
    quint64 running_ = 0; // the job whose outcome counts, 0 for none
};

template <typename Work, typename Done> void BackgroundJob::start(Work work, Done done)
{
    cancel();
    const quint64 job = ++jobs_;
    running_ = job;
    pool_.start([this, job, work, done] {
        auto outcome = work();
        QMetaObject::invokeMethod(
            this,
            [this, job, done, outcome = std::move(outcome)] {
                if (job != running_)
                    return; // dropped meanwhile
                running_ = 0;
                done(outcome);
            },
            Qt::QueuedConnection);
    });
}

} // namespace lumora
