// What the certificate dialog tests share: a fresh HOME with its settings
// file, a fresh SoftHSM2 store behind the shim, the stored reader, and the
// readers of what the dialogs show.
#pragma once

#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "paths/vakipaths.h"
#include "testbed/shimconfig.h"
#include "testbed/softhsmtoken.h"
#include "tests/support/messageboxrecorder.h"
#include "tests/support/temphome.h"

class CertPages;
class LeggiCert;
class QFileDialog;

// The system-wide data folder the ui library's vakiDataDir() answers in these
// test programs; empty unless a test sets one.
void setVakiDataDir(QString const& path);

namespace testpins {
constexpr const char* so = "73915824";
constexpr const char* user = "51842736";
} // namespace testpins

// A fresh HOME with ~/.vaki and the paths into it that the dialogs are
// given, a fresh token store and an empty shim configuration; a recorder
// answers every message box.
struct CertDialogEnv
{
    CertDialogEnv();
    ~CertDialogEnv();
    CertDialogEnv(const CertDialogEnv&) = delete;
    CertDialogEnv& operator=(const CertDialogEnv&) = delete;

    // Stores the reader as the reader selection would.
    void storeReader(const QString& reader) const;
    // One token "CNS" holding the named test certificates (IDs 01, 02, ...);
    // without `activated` its user PIN is never set. Empty when it worked,
    // else what failed.
    QString makeToken(const QStringList& certificates, bool activated = true);

    TempHome home;
    VakiPaths paths;
    SoftHsmToken hsm;
    ShimConfig shim;
    MessageBoxRecorder boxes;
};

// The verification library trusts what the test certificates' list holds
// ("VaKi Test CA" only).
bool trustTestAuthority();

// The common names of the token's certificates in the order the library
// reads them, read through a session of its own; the library is closed again.
QStringList commonNamesOnToken();

// Waits until the list dialog has read the device (its reading ran to the
// end, with whatever boxes it showed).
bool waitForReading(LeggiCert* dialog, int timeoutMs = 20000);

// One row of a details page: its label without the colon and blank, and its
// value as the page shows it (line breaks as "\n").
using PageRow = QPair<QString, QString>;
QList<PageRow> pageRows(const CertPages* page);
// What the page's text would make of its rich text beyond one table of text:
// "" when it holds exactly one table and nothing else (no image, no link, no
// nested table), else a description.
QString markupBeyondTheTable(const CertPages* page);

// Answers the save dialog when it opens: records its caption, filters and
// proposed file, then chooses `fileName` (an empty name cancels).
class SaveDialogAnswer : public QObject
{
    Q_OBJECT
public:
    explicit SaveDialogAnswer(QString fileName);

    bool seen = false;
    QString caption;
    QStringList filters;
    QString proposed; // absolute path of the file it proposed

private:
    void poll();

    QString answer;
    QTimer timer;
};

// While alive, the calling thread has no file-permission override of root,
// so that a folder without write permission refuses root too.
class WithoutPermissionOverride
{
public:
    WithoutPermissionOverride();
    ~WithoutPermissionOverride();
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

    bool ok() const { return dropped; }

private:
    bool dropped = false;
    bool restore = false;
    unsigned int saved[2] = {0, 0};
};
