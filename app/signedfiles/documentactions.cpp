#include "signedfiles/signedfileswindow.h"

#include <memory>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QSaveFile>
#include <QThread>

#include "signedfiles/pdfreport.h"
#include "signedfiles/privatefolder.h"
#include "signedfiles/riskytypes.h"

namespace {

std::string local(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

bool SignedFilesWindow::writeDocument(const LayeredResult& file, int output)
{
    const VerifiedLayer& layer = file.innermost();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool written = false;
    if (layer.detached) {
        QFile in(layer.contentPath);
        QFile out;
        written = in.open(QIODevice::ReadOnly) &&
                  out.open(output, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
        while (written && !in.atEnd()) {
            const QByteArray block = in.read(1 << 20);
            written = out.write(block) == block.size();
        }
        written = written && out.flush();
    } else {
        written = kv::sign::exportEmbeddedContent(local(layer.path), output) ==
                  kv::sign::ContentExport::Done;
    }
    QApplication::restoreOverrideCursor();
    if (!written)
        QMessageBox::critical(this, tr("Firma e verifica"),
                              tr("Impossibile scrivere il documento contenuto in %1.")
                                  .arg(QFileInfo(file.path).fileName()));
    return written;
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
            !writeDocument(*file, out.handle())) {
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
    if (!writeDocument(*file, out.handle()))
        return; // the QSaveFile drops its temporary file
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
