#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <vector>

// A one-node Slurm for a test: munged, slurmctld and slurmd started in the foreground as children of
// the test, with a generated configuration, free ports and every file in a temporary folder of its
// own, and stopped by their process ids when the object goes. Jobs run as the test's user (root).
class SlurmCluster
{
public:
    // Why this machine cannot run one (packages missing, not root); empty when it can.
    static QString unavailableReason();

    SlurmCluster();
    ~SlurmCluster();

    SlurmCluster(const SlurmCluster&) = delete;
    SlurmCluster& operator=(const SlurmCluster&) = delete;

    // Starts the daemons and waits, within a minute, for the node to take jobs. False with the reason
    // (and the daemons' logs) in error.
    bool start(QString& error);
    // Cancels what is left of the jobs, then ends the daemons (SIGTERM, then SIGKILL after 10 s).
    void stop();

    // The caller's environment with SLURM_CONF naming this cluster.
    QProcessEnvironment environment() const;
    // Runs a Slurm client command (squeue, scancel, ...) against this cluster; its standard output,
    // or nothing when it fails.
    QByteArray client(const QString& program, const QStringList& args) const;
    // The end of each daemon's log, for failure messages.
    QString logs() const;

private:
    bool startDaemon(const QString& name, const QString& program, const QStringList& args, QString& error);

    QTemporaryDir m_dir;
    QString m_folder = m_dir.path();
    std::vector<std::pair<QString, std::unique_ptr<QProcess>>> m_daemons;
};
