// Runs the vakifirma program for a test and keeps what it said.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct VakifirmaRun
{
    int exitCode = -1;
    bool finished = false; // false: crashed or did not end within the time
    QByteArray out;
    QByteArray err;
};

// `pinInput`, when given, is written to the program's stdin (for --pin-fd 0)
// and then closed.
VakifirmaRun
runVakifirma(const QStringList& arguments, const QByteArray& pinInput = QByteArray(),
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
             int timeoutMs = 120000);

// Exit status, stdout and stderr, for a failure message.
QByteArray describe(const VakifirmaRun& run);

QString fixture(const QString& name);
