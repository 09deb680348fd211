// A fresh HOME and a system-wide data folder that the test controls, with a
// recorder that answers every box the start-up may show.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include "tests/support/messageboxrecorder.h"
#include "tests/support/temphome.h"

// The system-wide data folder the shell's vakiDataDir() answers in this test
// program.
void setVakiDataDir(QString const& path);

class ShellFixture
{
public:
    // Fills the system data folder with the five installed files and the
    // password key material; its
    // vaki.ini already names the token as reader so that no reader question
    // is asked at start-up.
    ShellFixture();
    ~ShellFixture();
    ShellFixture(const ShellFixture&) = delete;
    ShellFixture& operator=(const ShellFixture&) = delete;

    // Has a blank in its name, as installation paths may.
    QString dataDir() const { return root.path() + "/system data"; }
    QString systemFile(QString const& name) const { return dataDir() + "/" + name; }
    // The administrator's folder (VAKI_ADMIN_DIR for the test's own
    // process), empty and not made: nothing of the machine's /etc/vaki leaks in.
    QString adminDir() const { return root.path() + "/etc vaki"; }
    QString adminFile(QString const& name) const { return adminDir() + "/" + name; }
    QString userFolder() const { return home.vakiFolder(); }
    QString userFile(QString const& name) const { return userFolder() + "/" + name; }

    // Creates ~/.vaki (owner-only) and writes one of its files.
    void writeUserFile(QString const& name, QByteArray const& content);

    TempHome home;
    MessageBoxRecorder boxes;

private:
    QTemporaryDir root;
};

QByteArray readFile(QString const& path);
void writeFile(QString const& path, QByteArray const& content);
void setModified(QString const& path, QDateTime const& when);
// The permission bits of a file or folder (as in `ls -l`), -1 when missing.
int modeOf(QString const& path);
