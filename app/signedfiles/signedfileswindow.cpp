#include "signedfiles/signedfileswindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "cardlib/sslowners.h"
#include "dialogs/CertPages.h"
#include "signedfiles/desktopnotice.h"
#include "signedfiles/pdfreport.h"
#include "signedfiles/privatefolder.h"
#include "signedfiles/riskytypes.h"
#include "signedfiles/signerfields.h"
#include "signedfiles/trustlistheader.h"
#include "signedfiles/verificationjob.h"

namespace {

constexpr int kRecentCount = 10;
const char kRecentKey[] = "FirmaVerifica/recenti";

enum Column {
    NameColumn,
    OutcomeColumn,
    TaxColumn,
    IssuerColumn,
    TimeColumn,
    ValidColumn,
    QualifiedColumn,
    ColumnCount
};

std::string local(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// Every signature of a layer, counter-signatures included.
void countSignatures(const std::vector<kv::sign::SignerReport>& signers, bool contentMissing,
                     int& valid, int& all)
{
    for (const kv::sign::SignerReport& signer : signers) {
        ++all;
        if (countsAsValid(judgeSigner(signer, contentMissing).outcome))
            ++valid;
        countSignatures(signer.counterSigners, contentMissing, valid, all);
    }
}

QString layerSummary(const VerifiedLayer& layer)
{
    int valid = 0;
    int all = 0;
    countSignatures(layer.verification.signers, layer.contentMissing, valid, all);
    const QString document =
        layer.contentMissing
            ? QObject::tr("documento non indicato")
            : QObject::tr("documento: %1 (%2)").arg(layer.contentName, sizeText(layer.contentSize));
    return QObject::tr("%1 firme valide su %2").arg(valid).arg(all) + QStringLiteral(" - ") +
           document;
}

// The technical facts the engine found, for the folded text.
QString technicalFacts(const kv::sign::SignerReport& signer)
{
    auto yesNo = [](bool value) { return value ? QStringLiteral("sì") : QStringLiteral("no"); };
    QStringList lines;
    lines << QObject::tr("Firma n. %1").arg(QString::fromStdString(signer.label));
    lines << QObject::tr("Certificato presente nel file: %1").arg(yesNo(signer.certificateFound));
    lines
        << QObject::tr("Impronta del documento corrispondente: %1").arg(yesNo(signer.digestValid));
    lines << QObject::tr("Valore della firma corretto: %1").arg(yesNo(signer.signatureValid));
    lines << QObject::tr("Riferimento al certificato: %1")
                 .arg(QString::fromStdString(signer.certRefText));
    lines << QObject::tr("Emittente fidato: %1").arg(yesNo(signer.trusted));
    if (signer.signingTime)
        lines << QObject::tr("Ora di firma dichiarata: %1")
                     .arg(QString::fromStdString(*signer.signingTime));
    if (!signer.problem.empty())
        lines << QObject::tr("Problema: %1").arg(QString::fromStdString(signer.problem));
    return lines.join('\n');
}

QString commonNameOf(X509* cert)
{
    char name[256] = {};
    if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof name) <
        0)
        return QString();
    return QString::fromUtf8(name);
}

} // namespace

SignedFilesWindow::SignedFilesWindow(const VakiPaths& paths, QWidget* parent)
    : QMainWindow(parent), paths(paths), folder(std::make_unique<PrivateFolder>())
{
    setObjectName("signedFilesWindow");
    setWindowTitle(tr("Firma e verifica"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAcceptDrops(true);
    openDocumentWith = [](const QString& path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };

    tree = new QTreeWidget(this);
    tree->setObjectName("signersTree");
    tree->setColumnCount(ColumnCount);
    tree->setHeaderLabels({tr("Firmatario"), tr("Esito"), tr("Codice fiscale"), tr("Emittente"),
                           tr("Data di firma"), tr("Certificato valido alla firma"),
                           tr("Qualificata")});
    tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tree->setAccessibleName(tr("File aperti e firmatari"));
    connect(tree, &QTreeWidget::currentItemChanged, this, &SignedFilesWindow::showDetails);
    connect(tree, &QTreeWidget::itemActivated, this, [this] { showDetails(); });

    auto* details = new QWidget(this);
    details->setObjectName("detailsPane");
    auto* detailsLayout = new QVBoxLayout(details);
    reasonLabel = new QLabel(details);
    reasonLabel->setObjectName("reasonLabel");
    reasonLabel->setWordWrap(true);
    reasonLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    technicalToggle = new QToolButton(details);
    technicalToggle->setObjectName("technicalToggle");
    technicalToggle->setText(tr("Dettagli tecnici"));
    technicalToggle->setCheckable(true);
    technicalToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    technicalToggle->setArrowType(Qt::RightArrow);
    technicalText = new QPlainTextEdit(details);
    technicalText->setObjectName("technicalText");
    technicalText->setReadOnly(true);
    technicalText->setVisible(false);
    connect(technicalToggle, &QToolButton::toggled, this, [this](bool open) {
        technicalText->setVisible(open);
        technicalToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    });
    certificateHolder = new QVBoxLayout;
    detailsLayout->addWidget(reasonLabel);
    detailsLayout->addLayout(certificateHolder, 1);
    detailsLayout->addWidget(technicalToggle);
    detailsLayout->addWidget(technicalText);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(tree);
    splitter->addWidget(details);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);

    progressPanel = new QWidget(this);
    progressPanel->setObjectName("progressPanel");
    auto* progressLayout = new QHBoxLayout(progressPanel);
    progressLabel = new QLabel(progressPanel);
    progressLabel->setObjectName("progressLabel");
    progressBar = new QProgressBar(progressPanel);
    progressBar->setObjectName("progressBar");
    progressBar->setRange(0, 1000);
    progressBar->setAccessibleName(tr("Avanzamento della verifica"));
    cancelButton = new QPushButton(tr("Annulla"), progressPanel);
    cancelButton->setObjectName("cancelButton");
    connect(cancelButton, &QPushButton::clicked, this, &SignedFilesWindow::cancelJob);
    progressLayout->addWidget(progressLabel);
    progressLayout->addWidget(progressBar, 1);
    progressLayout->addWidget(cancelButton);
    progressPanel->setVisible(false);

    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->addWidget(splitter, 1);
    centralLayout->addWidget(progressPanel);
    setCentralWidget(central);

    trustLabel = new QLabel(this);
    trustLabel->setObjectName("trustListLabel");
    statusBar()->addPermanentWidget(trustLabel, 1);
    trustLabel->setText(trustListStatus(readTrustListHeader(paths.userFolder() + "/caCertsList"),
                                        QDateTime::currentDateTimeUtc()));

    createActions();
    setTabOrder(tree, technicalToggle);
    setTabOrder(technicalToggle, technicalText);
    setTabOrder(technicalText, cancelButton);
    updateActions();
    resize(1000, 640);
}

SignedFilesWindow::~SignedFilesWindow()
{
    if (job) {
        job->cancel();
        job.reset();
    }
}

void SignedFilesWindow::createActions()
{
    QMenu* fileMenu = menuBar()->addMenu(tr("&File"));
    QToolBar* bar = addToolBar(tr("Firma e verifica"));
    bar->setObjectName("signedFilesToolBar");
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto add = [&](const char* name, const QString& text, QStyle::StandardPixmap icon,
                   const QKeySequence& keys, void (SignedFilesWindow::*slot)()) {
        auto* action = new QAction(style()->standardIcon(icon), text, this);
        action->setObjectName(name);
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, slot);
        fileMenu->addAction(action);
        bar->addAction(action);
        return action;
    };
    openAct = add("openAct", tr("&Apri..."), QStyle::SP_DialogOpenButton,
                  QKeySequence(tr("Ctrl+O")), &SignedFilesWindow::chooseFiles);
    recentMenu = fileMenu->addMenu(tr("&Recenti"));
    recentMenu->setObjectName("recentMenu");
    fillRecent();
    fileMenu->addSeparator();
    openDocumentAct = add("openDocumentAct", tr("Apri &documento"), QStyle::SP_FileIcon,
                          QKeySequence(), &SignedFilesWindow::openDocument);
    saveDocumentAct = add("saveDocumentAct", tr("&Salva documento..."), QStyle::SP_DialogSaveButton,
                          QKeySequence(tr("Ctrl+S")), &SignedFilesWindow::saveDocument);
    saveReportAct =
        add("saveReportAct", tr("Salva &rapporto PDF..."), QStyle::SP_FileDialogDetailedView,
            QKeySequence(tr("Ctrl+R")), &SignedFilesWindow::saveReport);
    fileMenu->addSeparator();
    auto* closeAct = new QAction(tr("&Chiudi"), this);
    closeAct->setObjectName("closeAct");
    closeAct->setShortcut(QKeySequence(tr("Ctrl+W")));
    connect(closeAct, &QAction::triggered, this, &QWidget::close);
    fileMenu->addAction(closeAct);
}

QString SignedFilesWindow::chooser(Choice choice, const QString& proposed)
{
    if (choosePath)
        return choosePath(choice, proposed);
    switch (choice) {
    case Choice::OpenSigned:
        return QFileDialog::getOpenFileName(
            this, tr("Apri file firmato"), proposed,
            tr("File firmati (*.p7m *.p7s *.P7M *.P7S *.pem *.b64);;Tutti i file (*)"));
    case Choice::Content:
        return QFileDialog::getOpenFileName(this, tr("Documento firmato con la firma separata"),
                                            proposed, tr("Tutti i file (*)"));
    case Choice::SaveDocument:
        return QFileDialog::getSaveFileName(this, tr("Salva documento"), proposed,
                                            tr("Tutti i file (*)"), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    case Choice::SaveReport:
        return QFileDialog::getSaveFileName(this, tr("Salva rapporto PDF"), proposed,
                                            tr("Documenti PDF (*.pdf)"), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    }
    return QString();
}

void SignedFilesWindow::chooseFiles()
{
    const QString path = chooser(Choice::OpenSigned, QString());
    if (!path.isEmpty())
        openFiles({path});
}

void SignedFilesWindow::openFiles(const QStringList& paths)
{
    for (const QString& path : paths)
        pending.push_back({QFileInfo(path).absoluteFilePath(), std::nullopt});
    startNext();
}

bool SignedFilesWindow::busy() const
{
    return job != nullptr || !pending.empty();
}

QString SignedFilesWindow::privateFolderPath() const
{
    return folder->path();
}

void SignedFilesWindow::startNext()
{
    if (job || pending.empty())
        return;
    const Pending next = pending.front();
    pending.pop_front();
    job = std::make_unique<VerificationJob>(next.path, next.content, paths.userFolder(),
                                            folder->path(), nullptr);
    connect(job.get(), &VerificationJob::progressed, this, [this](int layer, int permille) {
        progressBar->setValue(permille);
        if (layer > 0)
            progressLabel->setText(tr("Verifica della busta interna n. %1...").arg(layer + 1));
    });
    connect(job.get(), &VerificationJob::finished, this, &SignedFilesWindow::finishJob,
            Qt::QueuedConnection);
    progressLabel->setText(tr("Verifica di %1...").arg(QFileInfo(next.path).fileName()));
    progressBar->setValue(0);
    cancelButton->setEnabled(true);
    progressPanel->setVisible(true);
    updateActions();
    job->start();
}

void SignedFilesWindow::cancelJob()
{
    if (!job)
        return;
    cancelButton->setEnabled(false);
    job->cancel();
}

void SignedFilesWindow::finishJob(const LayeredResult& result)
{
    const LayeredResult copy = result;
    const qint64 elapsed = job ? job->elapsedMs() : 0;
    job.reset();
    progressPanel->setVisible(false);
    if (copy.cancelled) {
        statusBar()->showMessage(tr("Verifica di %1 annullata: nessun file è stato scritto.")
                                     .arg(QFileInfo(copy.path).fileName()));
    } else if (!copy.error.isEmpty()) {
        QMessageBox::warning(this, tr("Firma e verifica"),
                             tr("Il file %1 non può essere aperto come file firmato.\n\n%2")
                                 .arg(QFileInfo(copy.path).fileName(), copy.error));
    } else {
        showFile(copy);
        rememberRecent(copy.path);
    }
    notifyIfUnfocused(copy.path, elapsed);
    updateActions();
    emit fileDone(copy.path);
    if (!copy.cancelled && copy.ok() && copy.layers.front().contentMissing)
        askForContent(copy);
    startNext();
}

void SignedFilesWindow::askForContent(const LayeredResult& result)
{
    const QString proposed = withoutSignedSuffix(result.path);
    const QString content = chooser(Choice::Content, proposed);
    if (content.isEmpty())
        return;
    pending.push_back({result.path, content});
}

void SignedFilesWindow::showFile(const LayeredResult& result)
{
    // A file opened again replaces its earlier rows.
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (it->path != result.path)
            continue;
        for (auto row = fileRows.begin(); row != fileRows.end(); ++row) {
            if (row.value() == &*it) {
                QTreeWidgetItem* item = row.key();
                fileRows.erase(row);
                signerRows.removeIf([&](auto entry) { return entry.value().file == &*it; });
                delete item;
                break;
            }
        }
        files.erase(it);
        break;
    }
    files.push_back(result);
    const LayeredResult* stored = &files.back();

    QTreeWidgetItem* parent = nullptr;
    for (std::size_t i = 0; i < stored->layers.size(); ++i) {
        const VerifiedLayer& layer = stored->layers[i];
        auto* item = parent == nullptr ? new QTreeWidgetItem(tree) : new QTreeWidgetItem(parent);
        const QString title = i == 0 ? layer.name : tr("Busta interna: %1").arg(layer.name);
        item->setText(NameColumn, title);
        item->setText(OutcomeColumn, layerSummary(layer));
        item->setIcon(NameColumn, style()->standardIcon(QStyle::SP_FileIcon));
        item->setData(NameColumn, Qt::AccessibleTextRole,
                      title + QStringLiteral(": ") + layerSummary(layer));
        item->setFirstColumnSpanned(false);
        fileRows.insert(item, stored);
        addSigners(item, layer.verification.signers, layer.contentMissing, stored);
        item->setExpanded(true);
        parent = item;
    }
    tree->setCurrentItem(tree->topLevelItem(tree->topLevelItemCount() - 1));
}

void SignedFilesWindow::addSigners(QTreeWidgetItem* parent,
                                   const std::vector<kv::sign::SignerReport>& signers,
                                   bool contentMissing, const LayeredResult* file)
{
    for (const kv::sign::SignerReport& signer : signers) {
        auto* item = new QTreeWidgetItem(parent);
        const SignerJudgement judgement = judgeSigner(signer, contentMissing);
        const SignerFields fields = fieldsOf(signer);
        item->setText(NameColumn, fields.name);
        item->setIcon(OutcomeColumn, outcomeIcon(judgement.outcome));
        item->setText(OutcomeColumn, outcomeWords(judgement.outcome));
        item->setText(TaxColumn, fields.taxCode);
        item->setText(IssuerColumn, fields.issuer);
        item->setText(TimeColumn, fields.signingTime);
        item->setText(ValidColumn, fields.validAtSigningTime);
        item->setText(QualifiedColumn, fields.qualified);
        item->setData(NameColumn, Qt::AccessibleTextRole,
                      tr("%1, %2").arg(fields.name, outcomeWords(judgement.outcome)));
        signerRows.insert(item, SignerRow{&signer, contentMissing, file});
        addSigners(item, signer.counterSigners, contentMissing, file);
        item->setExpanded(true);
    }
}

void SignedFilesWindow::showDetails()
{
    if (certificatePage != nullptr) {
        certificatePage->deleteLater();
        certificatePage = nullptr;
    }
    QTreeWidgetItem* item = tree->currentItem();
    const auto row = signerRows.constFind(item);
    updateActions();
    if (row == signerRows.constEnd()) {
        reasonLabel->setText(item != nullptr ? item->text(OutcomeColumn) : QString());
        technicalText->clear();
        return;
    }
    const kv::sign::SignerReport& signer = *row->report;
    const SignerJudgement judgement = judgeSigner(signer, row->contentMissing);
    reasonLabel->setText(judgement.reason.isEmpty() ? tr("La firma è valida.")
                                                    : outcomeWords(judgement.outcome) +
                                                          QStringLiteral(". ") + judgement.reason);
    technicalText->setPlainText(technicalFacts(signer));
    if (signer.certificate.empty())
        return;
    const QByteArray der(signer.certificate.data(), static_cast<int>(signer.certificate.size()));
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    kv::ssl::X509Ptr cert(d2i_X509(nullptr, &bytes, der.size()));
    if (!cert)
        return;
    const int keyUsage = static_cast<int>(X509_get_key_usage(cert.get()) & 0xff);
    auto* page = new CertPages(der, commonNameOf(cert.get()).toUtf8(), keyUsage, this);
    page->setObjectName("certificatePage");
    page->setWindowFlags(Qt::Widget);
    certificateHolder->addWidget(page);
    page->show();
    certificatePage = page;
}

const LayeredResult* SignedFilesWindow::selectedFile() const
{
    QTreeWidgetItem* item = tree->currentItem();
    for (; item != nullptr; item = item->parent()) {
        if (fileRows.contains(item))
            return fileRows.value(item);
        if (signerRows.contains(item))
            return signerRows.value(item).file;
    }
    return files.empty() ? nullptr : &files.back();
}

void SignedFilesWindow::updateActions()
{
    const LayeredResult* file = selectedFile();
    const bool document = file != nullptr && file->ok() && !file->innermost().contentMissing;
    openDocumentAct->setEnabled(document && !job);
    saveDocumentAct->setEnabled(document && !job);
    saveReportAct->setEnabled(file != nullptr && file->ok() && !job);
}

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
    const QString name = layer.contentName;
    QByteArray head;
    bool executable = false;
    if (layer.detached) {
        QFile in(layer.contentPath);
        if (in.open(QIODevice::ReadOnly))
            head = in.read(16);
        executable = QFileInfo(layer.contentPath).isExecutable();
    }
    const QString sub = folder->newSubfolder();
    const QString target = sub + QStringLiteral("/") + QFileInfo(name).fileName();
    if (!layer.detached && !runsCode(name, head, executable)) {
        QFile out(target);
        folder->track(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
            !out.setPermissions(QFile::ReadOwner | QFile::WriteOwner) ||
            !writeDocument(*file, out.handle()))
            return;
        out.close();
        QFile peek(target);
        if (peek.open(QIODevice::ReadOnly))
            head = peek.read(16);
    }
    if (runsCode(name, head, executable)) {
        QFile::remove(target);
        QMessageBox::warning(this, tr("Firma e verifica"),
                             tr("Il documento %1 è un programma o uno script: aprirlo lo "
                                "eseguirebbe. Salvarlo con \"Salva documento...\" e aprirlo "
                                "solo se se ne conosce la provenienza.")
                                 .arg(name));
        return;
    }
    if (layer.detached) {
        // The document is already a file of the user's: it is opened where it is.
        if (!openDocumentWith(layer.contentPath))
            QMessageBox::critical(this, tr("Firma e verifica"),
                                  tr("Nessuna applicazione può aprire %1.").arg(name));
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
    const LayeredResult* file = selectedFile();
    if (file == nullptr || !file->ok())
        return;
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
    const bool written = writePdfReport(path, *file, trustLabel->text());
    QApplication::restoreOverrideCursor();
    if (!written) {
        QMessageBox::critical(this, tr("Firma e verifica"),
                              tr("Impossibile scrivere il rapporto %1.").arg(path));
        return;
    }
    QMessageBox::information(this, tr("Firma e verifica"), tr("Rapporto salvato in %1.").arg(path));
}

void SignedFilesWindow::rememberRecent(const QString& path)
{
    QSettings settings(paths.settingsFile(), QSettings::IniFormat);
    QStringList recent = settings.value(kRecentKey).toStringList();
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > kRecentCount)
        recent.removeLast();
    settings.setValue(kRecentKey, recent);
    fillRecent();
}

void SignedFilesWindow::fillRecent()
{
    recentMenu->clear();
    const QStringList recent =
        QSettings(paths.settingsFile(), QSettings::IniFormat).value(kRecentKey).toStringList();
    for (const QString& path : recent) {
        QAction* action = recentMenu->addAction(QFileInfo(path).fileName());
        action->setToolTip(path);
        connect(action, &QAction::triggered, this, [this, path] { openFiles({path}); });
    }
    recentMenu->setEnabled(!recent.isEmpty());
}

void SignedFilesWindow::notifyIfUnfocused(const QString& path, qint64 elapsedMs)
{
    if (elapsedMs < 3000 || isActiveWindow())
        return;
    sendDesktopNotice(tr("Firma e verifica"),
                      tr("Verifica di %1 terminata.").arg(QFileInfo(path).fileName()));
}

QStringList SignedFilesWindow::droppedFiles(const QMimeData* data)
{
    QStringList paths;
    if (data == nullptr)
        return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && QFileInfo(url.toLocalFile()).isFile())
            paths << url.toLocalFile();
    return paths;
}

void SignedFilesWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void SignedFilesWindow::dropEvent(QDropEvent* event)
{
    const QStringList paths = droppedFiles(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    openFiles(paths);
}

void SignedFilesWindow::closeEvent(QCloseEvent* event)
{
    pending.clear();
    if (job) {
        job->cancel();
        job.reset();
    }
    // The documents taken out go with the window, and the rows that point
    // into them; a fresh folder serves a later opening.
    if (certificatePage != nullptr) {
        certificatePage->deleteLater();
        certificatePage = nullptr;
    }
    signerRows.clear();
    fileRows.clear();
    tree->clear();
    files.clear();
    progressPanel->setVisible(false);
    folder = std::make_unique<PrivateFolder>();
    event->accept();
}
