/*
 * Starts the program under test as a child process, hands it its input, waits for the end and
 * collects exit code and both output streams in one value, which describe turns into text for a
 * failed check.
 */
#include "vakifirmarun.h"

#include <unistd.h>

#include <QProcess>

VakifirmaRun runVakifirma(const QStringList& arguments, const QByteArray& pinInput,
                          const QProcessEnvironment& environment, int timeoutMs)
{
    VakifirmaRun run;
    QProcess process;
    process.setProcessEnvironment(environment);
    // No controlling terminal, as under a script: a PIN can only come
    // through --pin-fd, and nothing waits for a typist.
    process.setChildProcessModifier([] { setsid(); });
    process.start(VAKIFIRMA_PROGRAM, arguments);
    // A program that cannot be started leaves the defaults: exitCode -1, finished false, no
    // output.
    if (!process.waitForStarted())
        return run;
    if (!pinInput.isNull())
        process.write(pinInput);
    // Closed even when nothing was written, so a program reading stdin meets end of file instead
    // of waiting.
    process.closeWriteChannel();
    run.finished =
        process.waitForFinished(timeoutMs) && process.exitStatus() == QProcess::NormalExit;
    if (!run.finished)
        process.kill();
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QString fixture(const QString& name)
{
    return QStringLiteral(VAKIFIRMA_FIXTURES "/") + name;
}

QByteArray describe(const VakifirmaRun& run)
{
    return "exit " + QByteArray::number(run.exitCode) + "\nstdout:\n" + run.out.left(2000) +
           "\nstderr:\n" + run.err.left(2000);
}
