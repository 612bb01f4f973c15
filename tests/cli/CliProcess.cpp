#include "CliProcess.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/resource.h>

QString cliProgram()
{
    return QStringLiteral(GLIMMERPICK_BIN_DIR "/glimmerpick-cli");
}

CliResult runCli(const QStringList& args, const CliLimits& limits, const CliLaunch& launch)
{
    QProcess p;
    if (limits.addressSpace > 0 || limits.fileSize > 0) {
        const rlim_t bytes = limits.addressSpace;
        const rlim_t fileBytes = limits.fileSize;
        p.setChildProcessModifier([bytes, fileBytes] {
            if (bytes > 0) {
                const rlimit limit { bytes, bytes };
                ::setrlimit(RLIMIT_AS, &limit);
            }
            if (fileBytes > 0) {
                // The write fails with EFBIG instead of the signal ending the process.
                ::signal(SIGXFSZ, SIG_IGN);
                const rlimit limit { fileBytes, fileBytes };
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
        });
    }
    const QString program = launch.program.isEmpty() ? cliProgram() : launch.program;
    if (!launch.environment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const QString& pair : launch.environment)
            env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        p.setProcessEnvironment(env);
    }
    if (limits.asNobody)
        p.start(QStringLiteral("setpriv"),
            QStringList { "--reuid=nobody", "--regid=nogroup", "--clear-groups", program } + args);
    else
        p.start(program, args);
    CliResult r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not end within two minutes";
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

QByteArray reportHead(const QByteArray& line)
{
    return line.split('\t').mid(0, 4).join('\t');
}
