#include "signedfiles/signedfileswindow.h"

#include <atomic>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QStatusBar>
#include <QThread>

#include "signedfiles/contentwrite.h"
#include "signedfiles/pdfreport.h"
#include "signedfiles/privatefolder.h"
#include "signedfiles/riskytypes.h"

SignedFilesWindow::DocumentWrite SignedFilesWindow::writeDocument(const LayeredResult& file,
                                                                  int output)
{
    // Copies: the window keeps taking input meanwhile.
    const VerifiedLayer layer = file.innermost();
    const QString fileName = QFileInfo(file.path).fileName();
    auto stop = std::make_shared<std::atomic<bool>>(false);
    writingStop = stop;
    progressLabel->setText(tr("Scrittura di %1...").arg(layer.contentName));
    progressBar->setValue(0);
    cancelButton->setEnabled(true);
    progressPanel->setVisible(true);
    updateActions();

    // A document of gigabytes: written on a thread of its own, the window
    // answering and the progress bar moving, "Annulla" stopping it.
    ContentWrite outcome = ContentWrite::Failed;
    {
        auto shown = std::make_shared<std::atomic<int>>(-1);
        const kv::sign::VerifyProgress told = [this, stop, shown](std::uint64_t done,
                                                                  std::uint64_t total) {
            const int permille = total == 0 ? 1000 : static_cast<int>(done * 1000 / total);
            if (shown->exchange(permille) != permille)
                QMetaObject::invokeMethod(
                    this, [this, permille] { progressBar->setValue(permille); },
                    Qt::QueuedConnection);
            return !stop->load();
        };
        const std::unique_ptr<QThread> writing(QThread::create(
            [&outcome, &layer, output, told] { outcome = writeContent(layer, output, told); }));
        QEventLoop waiting;
        connect(writing.get(), &QThread::finished, &waiting, &QEventLoop::quit);
        writing->start();
        waiting.exec();
        writing->wait();
    }
    // Cancelled also when the window was closed meanwhile: its rows are gone.
    if (stop->load())
        outcome = ContentWrite::Cancelled;
    writingStop.reset();
    progressPanel->setVisible(false);
    updateActions();
    if (outcome == ContentWrite::Failed)
        QMessageBox::critical(
            this, tr("Firma e verifica"),
            tr("Impossibile scrivere il documento contenuto in %1.").arg(fileName));
    if (outcome == ContentWrite::Cancelled)
        statusBar()->showMessage(
            tr("Scrittura di %1 annullata: nessun file è stato scritto.").arg(layer.contentName));
    // Files dropped meanwhile waited for the write.
    startNext();
    return outcome == ContentWrite::Written     ? DocumentWrite::Written
           : outcome == ContentWrite::Cancelled ? DocumentWrite::Cancelled
                                                : DocumentWrite::Failed;
}

void SignedFilesWindow::openDocument()
{
    const LayeredResult* file = selectedFile();
    if (file == nullptr || !file->ok())
        return;
    const VerifiedLayer& layer = file->innermost();
    // The file that is opened is the one checked: for a detached signature
    // the document the user gave, whatever the signature's own name says
    // (both must pass).
    const QString name = documentName(layer);
    auto refused = [&](const QByteArray& head, bool executable) {
        if (!runsCode(name, head, executable) && !runsCode(layer.contentName, head, executable))
            return false;
        QMessageBox::warning(this, tr("Firma e verifica"),
                             tr("Il documento %1 è un programma o uno script: aprirlo lo "
                                "eseguirebbe. Salvarlo con \"Salva documento...\" e aprirlo "
                                "solo se se ne conosce la provenienza.")
                                 .arg(name));
        return true;
    };
    auto headOf = [](const QString& path) {
        QFile in(path);
        return in.open(QIODevice::ReadOnly) ? in.read(kRiskyHeadSize) : QByteArray();
    };
    if (layer.detached) {
        // The document is already a file of the user's: it is opened where it is.
        if (refused(headOf(layer.contentPath), QFileInfo(layer.contentPath).isExecutable()))
            return;
        if (!openDocumentWith(layer.contentPath))
            QMessageBox::critical(this, tr("Firma e verifica"),
                                  tr("Nessuna applicazione può aprire %1.").arg(name));
        return;
    }
    // Refused by its name before anything is written.
    if (refused(QByteArray(), false))
        return;
    const QString sub = privateFolder().newSubfolder();
    if (sub.isEmpty())
        return;
    const QString target = sub + QStringLiteral("/") + QFileInfo(name).fileName();
    auto dropTarget = [&] {
        QFile::remove(target);
        QDir().rmdir(sub);
    };
    {
        QFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
            !out.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
            writeDocument(*file, out.handle()) != DocumentWrite::Written) {
            // Nothing half written stays in the folder.
            out.close();
            dropTarget();
            return;
        }
    }
    if (refused(headOf(target), false)) {
        dropTarget();
        return;
    }
    if (!openDocumentWith(target))
        QMessageBox::critical(this, tr("Firma e verifica"),
                              tr("Nessuna applicazione può aprire %1.").arg(name));
}

void SignedFilesWindow::saveDocument()
{
    const LayeredResult* file = selectedFile();
    if (file == nullptr || !file->ok())
        return;
    const QString proposed =
        QFileInfo(file->path).absolutePath() + QStringLiteral("/") + file->innermost().contentName;
    const QString path = chooser(Choice::SaveDocument, proposed);
    if (path.isEmpty())
        return;
    if (QFileInfo::exists(path) &&
        QMessageBox::question(
            this, tr("Firma e verifica"), tr("Il file %1 esiste già. Sostituirlo?").arg(path),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        QMessageBox::critical(this, tr("Firma e verifica"),
                              tr("Impossibile scrivere il file %1.").arg(path));
        return;
    }
    if (writeDocument(*file, out.handle()) != DocumentWrite::Written) {
        out.cancelWriting(); // its temporary file goes, the old file stays
        return;
    }
    if (!out.commit()) {
        QMessageBox::critical(this, tr("Firma e verifica"),
                              tr("Impossibile scrivere il file %1.").arg(path));
        return;
    }
    QMessageBox::information(this, tr("Firma e verifica"),
                             tr("Documento salvato in %1.").arg(path));
}

void SignedFilesWindow::saveReport()
{
    const LayeredResult* selected = selectedFile();
    if (selected == nullptr || !selected->ok())
        return;
    // A copy: while the file is hashed the event loop runs, and a close or a
    // reopening of the same file may drop the entry it was taken from.
    const auto file = std::make_shared<const LayeredResult>(*selected);
    const QString proposed = file->path + QStringLiteral(".rapporto.pdf");
    const QString path = chooser(Choice::SaveReport, proposed);
    if (path.isEmpty())
        return;
    if (QFileInfo::exists(path) &&
        QMessageBox::question(
            this, tr("Firma e verifica"), tr("Il file %1 esiste già. Sostituirlo?").arg(path),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // A file of gigabytes takes a while to hash: on a thread of its own, the
    // window repainting meanwhile but taking no input.
    QString digest;
    {
        const std::unique_ptr<QThread> hashing(
            QThread::create([&digest, signedPath = file->path] { digest = sha256Of(signedPath); }));
        QEventLoop waiting;
        connect(hashing.get(), &QThread::finished, &waiting, &QEventLoop::quit);
        hashing->start();
        waiting.exec(QEventLoop::ExcludeUserInputEvents);
        hashing->wait();
    }
    const bool written = !digest.isEmpty() && writePdfReport(path, *file, file->trustList, digest);
    QApplication::restoreOverrideCursor();
    if (!written) {
        QMessageBox::critical(this, tr("Firma e verifica"),
                              tr("Impossibile scrivere il rapporto %1.").arg(path));
        return;
    }
    QMessageBox::information(this, tr("Firma e verifica"), tr("Rapporto salvato in %1.").arg(path));
}
