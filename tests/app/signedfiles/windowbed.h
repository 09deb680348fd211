// The bed of the "Firma e verifica" tests: a fresh HOME whose ~/.vaki holds
// the test authority's caCertsList, the signed files of make-signed.sh and
// of the fixture tool, the window itself, and what the peer tools say.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "signedfiles/signedfileswindow.h"
#include "tests/support/messageboxrecorder.h"
#include "tests/support/temphome.h"

class QTreeWidgetItem;

// One row of the signers' tree: its depth (0 for a file, 1 for a signer, 2
// for a counter-signer or an inner envelope), and its columns' texts.
struct TreeRow
{
    int depth = 0;
    QStringList columns;
    QString accessibleName;
    bool hasIcon = false;
};

class WindowBed
{
public:
    WindowBed();
    QString fixture(const QString& name) const;
    QString work(const QString& name) const { return dir.filePath(name); }
    // Writes a file of the fixture tool's FORM into the work folder.
    QString makeForm(const QString& form, bool detached, const QString& name);
    // Opens the files in the window and waits for all of them.
    bool openAndWait(SignedFilesWindow& window, const QStringList& paths, int timeoutMs = 60000);
    QList<TreeRow> rows(SignedFilesWindow& window) const;

    TempHome home;
    MessageBoxRecorder boxes;
    QTemporaryDir dir;
};

// Exit status of `openssl cms -verify` on the file: with the test
// authority as the only trusted one, or without checking certificates.
int opensslVerify(const QString& signedFile, const QString& content, const QString& caFile);
// The certificate's own subject field (openssl x509), e.g. "serialNumber".
QString certificateField(const QString& pem, const QString& field);
QByteArray readAll(const QString& path);

// A signed file whose embedded content is `size` zero bytes, made sparse so
// that it takes no room and no time: the detached signature `detached` with
// the content put inside. Its signature does not cover those bytes; it
// serves the tests that only need a long verification.
bool makeSparseSigned(const QString& detached, const QString& out, quint64 size);
