// What the signing tests of the window share: the flow's own dialogs (the
// keypad and the key choice) answered as each opens, and one device put
// through every operation of the window (attached, detached, a batch of
// three, an added signer, a counter-signature), each new file checked by
// `openssl cms -verify` and by the window's own rows.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "signedfiles/signedfileswindow.h"
#include "windowbed.h"

// Where a signing test works: the recorder that answers its boxes, the
// folder of its documents, and the user's folder (~/.vaki) of the window.
struct SigningPlace
{
    SigningPlace(WindowBed& bed) // NOLINT: a bed is such a place
        : boxes(bed.boxes), workFolder(bed.work("")), vakiFolder(bed.home.vakiFolder())
    {}
    SigningPlace(MessageBoxRecorder& boxes, QString workFolder, QString vakiFolder)
        : boxes(boxes), workFolder(std::move(workFolder)), vakiFolder(std::move(vakiFolder))
    {}
    QString work(const QString& name) const { return workFolder + "/" + name; }

    MessageBoxRecorder& boxes;
    QString workFolder;
    QString vakiFolder;
};

class SigningAnswers : public QObject
{
    Q_OBJECT

public:
    SigningAnswers();

    // The next keypad gets `pin` and OK; an empty one is cancelled. A keypad
    // with nothing queued is cancelled too, so that no test hangs on it.
    void queuePin(const QByteArray& pin) { pins.append(pin); }
    // The next key choice takes the row (from 0); -1 cancels it.
    void queueKey(int row) { keyRows.append(row); }

    QStringList keypadCaptions;    // each keypad's title, in order
    QList<QStringList> keyChoices; // each key choice's rows: "holder|issuer|from|until|qualified"

private:
    void poll();

    QTimer timer;
    QList<QByteArray> pins;
    QList<int> keyRows;
    QPointer<QObject> lastHandled;
};

// One device as the tests put it through the window.
struct DeviceUse
{
    QByteArray pin;
    QString caFile;                 // the authority that issued the key's certificate
    QString holder;                 // the signer's name the window must show
    bool askAuthentication = false; // the device holds no signature key
    QString certificate;            // DER file of the certificate that must have signed; empty: any
    QString caption;                // in every keypad's title; empty: not checked
    // How many times the PIN reached the device since the last call.
    std::function<int()> pinsSent;
};

// Runs the whole batch of `files` (one PIN) through the window's "Firma..."
// flow with the form chosen ("Busta .p7m" / "Firma separata .p7s"), the
// summary accepted; false when it did not end in time.
bool signThroughWindow(const SigningPlace& bed, SigningAnswers& answers, SignedFilesWindow& window,
                       const QStringList& files, const QString& form, const DeviceUse& device);
// The same for "Aggiungi firma" on the file's row or "Controfirma" on its
// first signer's row.
bool addToSignedFile(const SigningPlace& bed, SigningAnswers& answers, SignedFilesWindow& window,
                     const QString& file, bool counterSign, const DeviceUse& device);
// Waits for a signing operation started by `start` and for the verification
// of the files it wrote.
bool waitForSigning(SignedFilesWindow& window, const std::function<void()>& start,
                    int timeoutMs = 90000);

// Holds the signing engine mid-way through a file, on the worker's own
// threads: the first progress report past a file's start passes (the window
// shows it), the next report waits until open() (or a minute at most), so
// that what a test does meanwhile (a click on "Annulla", the card pulled
// out) surely lands while the file is still being read.
class ProgressGate
{
public:
    ~ProgressGate() { open(); }
    // The window's real worker, with this gate on its progress.
    SignedFilesWindow::SigningWorkerFactory factory(const QString& atrTable);
    bool holding() const;
    void open();

private:
    void reached(qint64 done, qint64 total);

    mutable std::mutex mutex;
    std::condition_variable opened;
    bool passedOne = false;
    bool held = false;
    bool isOpen = false;
};

// The rows of one file in the window's tree: the file's row, then its
// signers' (depth 1) and counter-signers' (depth 2).
QList<TreeRow> rowsOf(SignedFilesWindow& window, const QString& fileName);

// Every operation of the window on one device (QVERIFY inside: check
// QTest::currentTestFailed() after).
void exerciseDevice(const SigningPlace& bed, SignedFilesWindow& window, const DeviceUse& device);

// The DER bytes of the first signer's certificate in a signed file, as
// `openssl cms -verify -signer` writes it out.
QByteArray signerCertificate(const QString& signedFile);

// Files of the work folder, with their names (to see that nothing else
// was left there).
QStringList filesIn(const QString& folder);
