/*
 * Brings up a one-node Slurm with munge inside a private temporary folder and tears it down again.
 * start makes a munge key, starts munged and waits for its socket, writes a slurm.conf naming that
 * socket, two free ports and the folder, then starts slurmctld and slurmd and polls sinfo until
 * the node is idle. Each daemon goes through startDaemon, which appends it to m_daemons in start
 * order; stop cancels leftover jobs and then ends the daemons in reverse. environment and client
 * point every daemon and Slurm command at the generated configuration through SLURM_CONF, and logs
 * gathers the daemons' log tails for failure messages.
 */
#include "SlurmCluster.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

#include <algorithm>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// unavailableReason reports each of these that findProgram cannot find, so a machine lacking any
// of them is reported before start is tried.
const char* const Programs[]
    = { "munged", "mungekey", "slurmctld", "slurmd", "sbatch", "squeue", "scancel", "sinfo" };

// Searches PATH first, then only /usr/sbin and /sbin; an empty string means neither search found
// the name.
QString findProgram(const QString& name)
{
    // The daemons live in /usr/sbin, which a user's PATH may lack.
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, { QStringLiteral("/usr/sbin"), QStringLiteral("/sbin") });
    return path;
}

// A port nothing listens on now (the kernel's choice for a socket bound to port 0).
int freePort()
{
    // Binding to port 0 on loopback lets the kernel choose an unused port, and getsockname reads
    // which one it chose; 0 comes back when socket, bind or getsockname fails.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Keeps at most the last bytes bytes: a 10000-byte log with bytes 4000 is read from offset 6000; a
// file that cannot be opened gives a one-line note instead.
QString tail(const QString& path, qint64 bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(no %1)\n").arg(path);
    if (f.size() > bytes)
        f.seek(f.size() - bytes);
    return QStringLiteral("--- %1 ---\n%2\n").arg(path, QString::fromUtf8(f.readAll()));
}

} // namespace

// Checks the programs before root, so a machine lacking packages gets the install hint even when
// it is also not root; an empty result means start may be tried.
QString SlurmCluster::unavailableReason()
{
    QStringList missing;
    for (const char* name : Programs)
        if (findProgram(QString::fromLatin1(name)).isEmpty())
            missing.append(QString::fromLatin1(name));
    if (!missing.isEmpty())
        return QStringLiteral("Slurm and munge are not installed (no %1); scripts/install-deps.sh --test installs "
                              "slurmctld, slurmd, slurm-client and munge")
            .arg(missing.join(QStringLiteral(", ")));
    if (::geteuid() != 0)
        return QStringLiteral("slurmd must run as root to start jobs, and this test is not root");
    return {};
}

SlurmCluster::SlurmCluster() = default;

// stop returns at once when m_daemons is empty, so destroying a cluster that never started or was
// already stopped does nothing more.
SlurmCluster::~SlurmCluster()
{
    stop();
}

// Order matters: slurmctld and slurmd authenticate through munged's socket (auth/munge), so munged
// must have made it first. Any failure returns false with error set; daemons already started stay
// in m_daemons for stop to end.
bool SlurmCluster::start(QString& error)
{
    const QDir dir(m_folder);
    for (const char* sub : { "munge", "state", "spool", "log" })
        dir.mkpath(QString::fromLatin1(sub));
    // munged wants its socket's folder and those above it open to all, and none writable by others.
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
        | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    // Both folders get mode 0755: readable and searchable by all, writable only by the owner.
    QFile::setPermissions(m_folder, open);
    QFile::setPermissions(dir.filePath("munge"), open);

    const QString munge = dir.filePath("munge");
    const QString key = munge + "/munge.key";
    const QString socket = munge + "/munge.socket";
    QProcess keygen;
    // A fresh key is written into the cluster's own folder; a timeout or nonzero exit ends start
    // before any daemon runs.
    keygen.start(findProgram("mungekey"), { "--create", "--keyfile=" + key });
    if (!keygen.waitForFinished(30000) || keygen.exitCode() != 0) {
        error = "mungekey failed: " + QString::fromUtf8(keygen.readAllStandardError());
        return false;
    }
    if (!startDaemon("munged", findProgram("munged"),
            { "--foreground", "--key-file=" + key, "--socket=" + socket, "--pid-file=" + munge + "/munged.pid",
                "--log-file=" + munge + "/munged.log", "--seed-file=" + munge + "/munged.seed" },
            error))
        return false;
    // Polls every 50 ms, for up to 10 s, until the socket file exists.
    for (QDeadlineTimer t(10000); !QFileInfo::exists(socket); QThread::msleep(50))
        if (t.hasExpired()) {
            error = "munged made no socket within 10 s\n" + logs();
            return false;
        }

    // The short host name (text before the first dot) is both the NodeName in the conf and
    // slurmd's -N argument, so slurmd picks that node line.
    const QString host = QSysInfo::machineHostName().section('.', 0, 0);
    const int controllerPort = freePort();
    // Each freePort closes its socket, so two calls can return the same port; drawing again until
    // they differ keeps the controller and node ports apart.
    int nodePort = freePort();
    while (nodePort == controllerPort)
        nodePort = freePort();
    // %5 (m_folder) appears many times, so state, spool, pid and log files all stay inside the
    // temporary folder; arg(socket, m_folder) fills %4 and %5 in one call. The node has 4 CPUs
    // allocated per CPU (CR_CPU), so jobs can share it.
    const QString conf = QStringLiteral(R"(ClusterName=glimmerpicktest
SlurmctldHost=%1(127.0.0.1)
SlurmctldPort=%2
SlurmdPort=%3
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=%4
StateSaveLocation=%5/state
SlurmdSpoolDir=%5/spool
SlurmctldPidFile=%5/slurmctld.pid
SlurmdPidFile=%5/slurmd.pid
SlurmctldLogFile=%5/log/slurmctld.log
SlurmdLogFile=%5/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
MpiDefault=none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MailProg=/bin/true
KillWait=5
ReturnToService=2
SlurmdParameters=config_overrides
NodeName=%1 NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN
PartitionName=main Nodes=ALL Default=YES MaxTime=INFINITE State=UP
)")
                             .arg(host)
                             .arg(controllerPort)
                             .arg(nodePort)
                             .arg(socket, m_folder);
    QFile confFile(dir.filePath("slurm.conf"));
    // Comparing the written count with the UTF-8 size makes a short write fail too, not only a
    // failed open.
    if (!confFile.open(QIODevice::WriteOnly) || confFile.write(conf.toUtf8()) != conf.toUtf8().size()) {
        error = "cannot write slurm.conf";
        return false;
    }
    confFile.close();

    const QString confPath = dir.filePath("slurm.conf");
    // -D keeps each daemon in the foreground so the QProcess is the daemon itself; slurmctld's -i
    // ignores errors in its state files. Because of ||, slurmd is not started when slurmctld fails
    // to start.
    if (!startDaemon("slurmctld", findProgram("slurmctld"), { "-D", "-i", "-f", confPath }, error)
        || !startDaemon("slurmd", findProgram("slurmd"), { "-D", "-f", confPath, "-N", host }, error))
        return false;
    // Polls every 200 ms for up to 60 s; client returns empty while the controller does not
    // answer, which simply counts as not yet idle.
    for (QDeadlineTimer t(60000);; QThread::msleep(200)) {
        const QByteArray state = client("sinfo", { "-h", "-o", "%T" }).trimmed();
        if (state == "idle")
            return true;
        if (t.hasExpired()) {
            error = "the node was not idle within 60 s (sinfo: " + QString::fromUtf8(state) + ")\n" + logs();
            return false;
        }
    }
}

// Each daemon gets the cluster environment and has stdout and stderr merged into log/<name>.out.
// Only starting is checked here; start's later waits for the socket and the idle node catch a
// daemon that exits soon after.
bool SlurmCluster::startDaemon(
    const QString& name, const QString& program, const QStringList& args, QString& error)
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(environment());
    p->setProcessChannelMode(QProcess::MergedChannels);
    p->setStandardOutputFile(QDir(m_folder).filePath("log/" + name + ".out"));
    p->start(program, args);
    if (!p->waitForStarted(10000)) {
        error = name + " did not start: " + p->errorString();
        return false;
    }
    // Appended in start order, which stop reverses.
    m_daemons.emplace_back(name, std::move(p));
    return true;
}

// m_daemons is cleared at the end, so a second call, or one after a failed start that launched
// nothing, returns here.
void SlurmCluster::stop()
{
    if (m_daemons.empty())
        return;
    // Jobs left by a failed test end before their node does (asked only of a controller that runs: a
    // client waits long for one that is gone).
    const bool controller = std::any_of(m_daemons.begin(), m_daemons.end(),
        [](const auto& d) { return d.first == "slurmctld" && d.second->state() == QProcess::Running; });
    const QByteArray jobs = !controller ? QByteArray() : client("squeue", { "-h", "-o", "%A" }).trimmed();
    if (!jobs.isEmpty())
        client("scancel", QString::fromLatin1(jobs).split('\n'));
    // Skipped when there were no jobs; otherwise waits up to 15 s, polling every 200 ms, until
    // squeue lists none.
    for (QDeadlineTimer t(15000); !jobs.isEmpty() && !t.hasExpired(); QThread::msleep(200))
        if (client("squeue", { "-h" }).trimmed().isEmpty())
            break;
    // Reverse start order ends slurmd, then slurmctld, then munged, so each daemon outlives those
    // that depend on it.
    for (auto it = m_daemons.rbegin(); it != m_daemons.rend(); ++it) {
        QProcess& p = *it->second;
        p.terminate();
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
    m_daemons.clear();
}

// Daemons and clients alike are started with this, so all of them read the same slurm.conf.
QProcessEnvironment SlurmCluster::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SLURM_CONF", QDir(m_folder).filePath("slurm.conf"));
    return env;
}

// A run past 20 s is killed; a crash, nonzero exit or a program findProgram cannot find also
// yields an empty array, so callers see failure and empty output alike.
QByteArray SlurmCluster::client(const QString& program, const QStringList& args) const
{
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(findProgram(program), args);
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
}

// munged.log comes from munged's --log-file, the .out files from startDaemon, the others from
// slurm.conf; each is cut to its last 4000 bytes by tail.
QString SlurmCluster::logs() const
{
    QString text;
    for (const char* name : { "munge/munged.log", "log/slurmctld.log", "log/slurmd.log", "log/munged.out",
             "log/slurmctld.out", "log/slurmd.out" })
        text += tail(QDir(m_folder).filePath(QString::fromLatin1(name)), 4000);
    return text;
}
