/*
 * Runs outside programs for the trusted-list tests and gathers what they leave behind. The fixture
 * script fills a temporary folder once, and later runs come back as a ProgramRun. Failures are
 * returned as values: a text in error, finished left false, or an empty array for a file that
 * cannot be read.
 */
#include "trustlistrun.h"

#include <QFile>
#include <QProcess>

TrustListFixtures::TrustListFixtures()
{
    if (!dir.isValid()) {
        error = "no temporary folder";
        return;
    }
    QProcess script;
    script.setProcessChannelMode(QProcess::MergedChannels);
    script.start("sh", {QStringLiteral(TRUSTLIST_SCRIPT), dir.path()});
    if (!script.waitForFinished(180000) || script.exitStatus() != QProcess::NormalExit ||
        script.exitCode() != 0)
        error = "make-trustlist.sh failed:\n" + QString::fromLocal8Bit(script.readAll());
}

QByteArray TrustListFixtures::der(const QString& name) const
{
    const QByteArray pem = readAll(path(name + ".pem"));
    const QByteArray begin = "-----BEGIN CERTIFICATE-----";
    const QByteArray end = "-----END CERTIFICATE-----";
    const qsizetype from = pem.indexOf(begin);
    const qsizetype to = pem.indexOf(end);
    // Also taken when the file is missing, as readAll() then gives no bytes and both searches
    // return -1.
    if (from < 0 || to < from)
        return {};
    // Takes the first certificate only; fromBase64() skips the line breaks.
    return QByteArray::fromBase64(pem.mid(from + begin.size(), to - from - begin.size()));
}

ProgramRun runProgram(const QString& program, const QStringList& arguments,
                      const ProgramSetup& setup)
{
    ProgramRun run;
    QProcess process;
    process.setProcessEnvironment(setup.environment);
    if (setup.inChild)
        process.setChildProcessModifier(setup.inChild);
    process.start(program, arguments);
    // A program that cannot start keeps the defaults, exitCode -1 and finished false.
    if (!process.waitForStarted())
        return run;
    // Gives the program end of input, so it cannot wait for typing.
    process.closeWriteChannel();
    run.finished = process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit;
    if (!run.finished)
        process.kill();
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

ProgramRun runTrustlist(const QStringList& arguments, const ProgramSetup& setup)
{
    return runProgram(QStringLiteral(TRUSTLIST_PROGRAM), arguments, setup);
}

QByteArray describe(const ProgramRun& run)
{
    return "exit " + QByteArray::number(run.exitCode) + "\nstdout:\n" + run.out.left(2000) +
           "\nstderr:\n" + run.err.left(2000);
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
