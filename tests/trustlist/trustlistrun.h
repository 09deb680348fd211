// What the trusted-list tests share: the fixtures of make-trustlist.sh, made
// at test time in a folder of the test's own, and runs of the programs.
#pragma once

#include <functional>

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// The fixtures, made once when built; `error` says why they are missing.
class TrustListFixtures
{
public:
    TrustListFixtures();

    bool ok() const { return error.isEmpty(); }
    QString path(const QString& name) const { return dir.filePath(name); }
    // A certificate of the fixtures in DER.
    QByteArray der(const QString& name) const;

    QString error;

private:
    QTemporaryDir dir;
};

struct ProgramRun
{
    int exitCode = -1;
    bool finished = false; // false: crashed or did not end within the time
    QByteArray out;
    QByteArray err;
};

// How a program is started: its environment, and what its child process does
// before it runs the program (resource limits, say).
struct ProgramSetup
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    std::function<void()> inChild;
};

ProgramRun runProgram(const QString& program, const QStringList& arguments,
                      const ProgramSetup& setup = {});
ProgramRun runTrustlist(const QStringList& arguments, const ProgramSetup& setup = {});

// Exit status, stdout and stderr, for a failure message.
QByteArray describe(const ProgramRun& run);

QByteArray readAll(const QString& path);
