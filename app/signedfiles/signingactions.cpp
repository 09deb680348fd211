// "Firma...", "Aggiungi firma" and "Controfirma" of the window: what to sign
// and into which files is settled here, with the user, before the device is
// touched; the signing flow does the rest and the new files are verified
// and shown as any opened file.
#include <QAction>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "signedfiles/signedfileswindow.h"
#include "signedfiles/signingflow.h"

namespace {

enum class Existing { Replace, OtherName, Skip };

QString signingTitle()
{
    return SignedFilesWindow::tr("Firma");
}

// A signer added to an open signed file, or a counter-signature on its
// signer `signer`: written into the file itself, with the document a
// detached signature was verified against.
PlannedTask inPlace(const LayeredResult& file, SigningAction action, int signer)
{
    PlannedTask planned;
    planned.name = QFileInfo(file.path).fileName();
    planned.task.action = action;
    planned.task.input = file.path;
    planned.task.content = file.layers.front().contentPath;
    planned.task.signerIndex = signer;
    return planned;
}

} // namespace

void SignedFilesWindow::createSigningPanel()
{
    signingPanel = new QWidget(this);
    signingPanel->setObjectName("signingPanel");
    auto* layout = new QVBoxLayout(signingPanel);
    auto* top = new QHBoxLayout;
    signingLabel = new QLabel(signingPanel);
    signingLabel->setObjectName("signingLabel");
    signCancelButton = new QPushButton(tr("Annulla"), signingPanel);
    signCancelButton->setObjectName("signCancelButton");
    connect(signCancelButton, &QPushButton::clicked, this, &SignedFilesWindow::cancelSigning);
    top->addWidget(signingLabel, 1);
    top->addWidget(signCancelButton);
    auto makeBar = [&](const char* name, const QString& accessible) {
        auto* bar = new QProgressBar(signingPanel);
        bar->setObjectName(name);
        bar->setRange(0, 1000);
        bar->setAccessibleName(accessible);
        return bar;
    };
    signFileBar = makeBar("signFileBar", tr("Avanzamento della firma del file"));
    signBatchBar = makeBar("signBatchBar", tr("Avanzamento di tutti i file da firmare"));
    auto* bars = new QGridLayout;
    bars->addWidget(new QLabel(tr("File:"), signingPanel), 0, 0);
    bars->addWidget(signFileBar, 0, 1);
    bars->addWidget(new QLabel(tr("Totale:"), signingPanel), 1, 0);
    bars->addWidget(signBatchBar, 1, 1);
    bars->setColumnStretch(1, 1);
    layout->addLayout(top);
    layout->addLayout(bars);
    signingPanel->setVisible(false);
}

SigningFlow& SignedFilesWindow::signingFlow()
{
    if (signer)
        return *signer;
    signer = std::make_unique<SigningFlow>(this, paths);
    connect(signer.get(), &SigningFlow::deviceBusyChanged, this, [this](bool busy) {
        deviceBusy = busy;
        updateActions();
        emit deviceBusyChanged(busy);
    });
    connect(signer.get(), &SigningFlow::batchStarted, this, [this](int count) {
        batchCount = count;
        signFileBar->setValue(0);
        signBatchBar->setValue(0);
        signingLabel->setText(tr("Firma in corso..."));
        signCancelButton->setEnabled(true);
        signingPanel->setVisible(true);
    });
    connect(signer.get(), &SigningFlow::fileStarted, this,
            [this](int position, int count, const QString& name) {
                signingLabel->setText(
                    tr("Firma di %1 (%2 di %3)...").arg(name).arg(position + 1).arg(count));
                signFileBar->setValue(0);
                signBatchBar->setValue(count > 0 ? position * 1000 / count : 0);
            });
    connect(signer.get(), &SigningFlow::fileProgress, this,
            [this](int position, qint64 done, qint64 total) {
                const int permille = total > 0 ? static_cast<int>(done * 1000 / total) : 0;
                signFileBar->setValue(permille);
                if (batchCount > 0)
                    signBatchBar->setValue((position * 1000 + permille) / batchCount);
            });
    connect(signer.get(), &SigningFlow::filesWritten, this, &SignedFilesWindow::signingFinished);
    connect(signer.get(), &SigningFlow::finished, this, &SignedFilesWindow::signingDone);
    return *signer;
}

void SignedFilesWindow::setSigningWorkerFactory(SigningWorkerFactory factory)
{
    signingFlow().setWorkerFactory(std::move(factory));
}

bool SignedFilesWindow::signing() const
{
    return deviceBusy;
}

void SignedFilesWindow::chooseFilesToSign()
{
    const QString answer = chooser(Choice::FilesToSign, QString());
    QStringList files = answer.split('\n', Qt::SkipEmptyParts);
    if (!files.isEmpty())
        signFiles(files);
}

void SignedFilesWindow::signFiles(const QStringList& chosen)
{
    if (deviceBusy || chosen.isEmpty())
        return;
    QMessageBox form(this);
    form.setIcon(QMessageBox::Question);
    form.setWindowTitle(signingTitle());
    form.setText(chosen.size() == 1
                     ? tr("Firma di %1 con il dispositivo di firma.")
                           .arg(QFileInfo(chosen.front()).fileName())
                     : tr("Firma di %1 file con il dispositivo di firma.").arg(chosen.size()));
    form.setInformativeText(
        tr("Busta .p7m: il documento è contenuto nel file firmato.\n"
           "Firma separata .p7s: la firma è in un file a parte, accanto al documento."));
    QPushButton* attached = form.addButton(tr("Busta .p7m"), QMessageBox::AcceptRole);
    QPushButton* detached = form.addButton(tr("Firma separata .p7s"), QMessageBox::AcceptRole);
    QPushButton* cancel = form.addButton(tr("Annulla"), QMessageBox::RejectRole);
    form.setDefaultButton(attached);
    form.setEscapeButton(cancel);
    form.exec();
    if (form.clickedButton() != attached && form.clickedButton() != detached)
        return;
    const bool separate = form.clickedButton() == detached;

    std::vector<PlannedTask> planned;
    for (const QString& given : chosen) {
        const QString input = QFileInfo(given).absoluteFilePath();
        PlannedTask file;
        file.name = QFileInfo(input).fileName();
        file.task.action = separate ? SigningAction::SignDetached : SigningAction::Sign;
        file.task.input = input;
        file.task.output = input + (separate ? QStringLiteral(".p7s") : QStringLiteral(".p7m"));
        if (!QFileInfo(input).isFile()) {
            file.skip = true;
            file.skipReason = tr("non è un file che si possa leggere");
        } else {
            askAboutTakenName(file);
        }
        planned.push_back(file);
    }
    startSigning(std::move(planned));
}

void SignedFilesWindow::askAboutTakenName(PlannedTask& file)
{
    // Asked again for every name that is taken, the one chosen instead too:
    // nothing is replaced without its own question.
    while (!file.skip && !file.task.replaceExisting && QFileInfo::exists(file.task.output)) {
        const QString taken = QFileInfo(file.task.output).fileName();
        QMessageBox question(this);
        question.setIcon(QMessageBox::Warning);
        question.setWindowTitle(signingTitle());
        question.setText(
            tr("Il file %1 esiste già.\nCosa fare della firma di %2?").arg(taken, file.name));
        QPushButton* replace = question.addButton(tr("Sostituisci"), QMessageBox::AcceptRole);
        QPushButton* other =
            question.addButton(tr("Scegli un altro nome"), QMessageBox::ActionRole);
        QPushButton* skip = question.addButton(tr("Salta"), QMessageBox::RejectRole);
        question.setDefaultButton(skip);
        question.setEscapeButton(skip);
        question.exec();
        if (question.clickedButton() == replace) {
            file.task.replaceExisting = true;
        } else if (question.clickedButton() == other) {
            const QString name = chooser(Choice::SignedOutput, file.task.output);
            if (name.isEmpty()) {
                file.skip = true;
                file.skipReason = tr("nessun altro nome scelto");
            } else if (QFileInfo(name).absoluteFilePath() == file.task.input) {
                file.skip = true;
                file.skipReason = tr("il nome scelto è quello del documento stesso");
            } else {
                file.task.output = QFileInfo(name).absoluteFilePath();
            }
        } else {
            file.skip = true;
            file.skipReason = tr("il file %1 esiste già").arg(taken);
        }
    }
}

void SignedFilesWindow::addSigner()
{
    const LayeredResult* file = selectedFile();
    if (!deviceBusy && file != nullptr && file->ok())
        startSigning({inPlace(*file, SigningAction::AddSigner, -1)});
}

void SignedFilesWindow::counterSign()
{
    const LayeredResult* file = selectedFile();
    const int index = selectedTopSigner();
    if (!deviceBusy && file != nullptr && index >= 0)
        startSigning({inPlace(*file, SigningAction::CounterSign, index)});
}

int SignedFilesWindow::selectedTopSigner() const
{
    const auto row = signerRows.constFind(tree->currentItem());
    if (row == signerRows.constEnd() || row->file == nullptr || !row->file->ok())
        return -1;
    const std::vector<kv::sign::SignerReport>& top = row->file->layers.front().verification.signers;
    for (std::size_t i = 0; i < top.size(); ++i)
        if (&top[i] == row->report)
            return static_cast<int>(i);
    return -1; // a counter-signer, or a signer of an inner envelope
}

QString SignedFilesWindow::counterSignHint() const
{
    QTreeWidgetItem* item = tree->currentItem();
    const auto row = signerRows.constFind(item);
    if (row == signerRows.constEnd() || row->file == nullptr || !row->file->ok())
        return tr("Controfirma il firmatario scelto nell'elenco");
    if (selectedTopSigner() >= 0)
        return tr("Controfirma il firmatario selezionato con il dispositivo di firma");
    // The engine counter-signs the signers of the file's own (outermost)
    // envelope only.
    if (item->parent() != nullptr && signerRows.contains(item->parent()))
        return tr("Una controfirma non si può controfirmare: si possono controfirmare soltanto i "
                  "firmatari della busta esterna");
    return tr("Il firmatario di una busta interna non si può controfirmare: si possono "
              "controfirmare soltanto i firmatari della busta esterna");
}

void SignedFilesWindow::startSigning(std::vector<PlannedTask> planned)
{
    statusBar()->showMessage(tr("Lettura del dispositivo di firma..."));
    if (!signingFlow().start(std::move(planned)))
        statusBar()->clearMessage();
}

void SignedFilesWindow::cancelSigning()
{
    signCancelButton->setEnabled(false);
    signingLabel->setText(tr("Annullamento in corso..."));
    if (signer)
        signer->cancel();
}

void SignedFilesWindow::signingFinished(const QStringList& written, const QStringList& contents)
{
    signingPanel->setVisible(false);
    statusBar()->clearMessage();
    for (int i = 0; i < written.size(); ++i) {
        const QString content = contents.value(i);
        pending.push_back({QFileInfo(written[i]).absoluteFilePath(),
                           content.isEmpty() ? std::nullopt : std::optional<QString>(content)});
    }
    startNext();
    updateActions();
}
