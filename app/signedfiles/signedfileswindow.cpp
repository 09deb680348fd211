/*
 * Runs the window where signed files are opened, verified and signed further. Paths from the
 * dialog, the recent list or a drop go through openFiles into the pending queue; startNext hands
 * them one at a time to a VerificationJob, and the result comes back to finishJob, which shows it,
 * may queue the file again with its separate document, and starts the next. A running job or write
 * holds the queue back. updateActions has to follow a change of selection or of running work, or
 * the actions offer what cannot be done. The window object outlives its closing, so closeEvent
 * empties this state itself.
 */
#include "signedfiles/signedfileswindow.h"

#include <algorithm>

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
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "signedfiles/desktopnotice.h"
#include "signedfiles/privatefolder.h"
#include "signedfiles/signingflow.h"
#include "signedfiles/trustlistheader.h"
#include "signedfiles/verificationjob.h"
#include "signercolumns.h"

namespace {

constexpr int kRecentCount = 10;

// A name a signed file is known by: such files dropped are opened, others
// signed.
bool looksSigned(const QString& path)
{
    // Only the end of the name counts, in either case: "atto.pdf.P7M" is opened, "atto.pdf" is
    // offered for signing, whatever the contents are.
    static const QStringList suffixes = {".p7m", ".p7s", ".pem", ".b64"};
    return std::any_of(suffixes.begin(), suffixes.end(),
                       [&](const QString& s) { return path.endsWith(s, Qt::CaseInsensitive); });
}
// The slash makes this the key "recenti" in the INI file's FirmaVerifica section; another string
// here would leave lists already saved unread.
const char kRecentKey[] = "FirmaVerifica/recenti";

} // namespace

SignedFilesWindow::SignedFilesWindow(const VakiPaths& paths, QWidget* parent)
    : QMainWindow(parent), paths(paths)
{
    setObjectName("signedFilesWindow");
    setWindowTitle(tr("Firma e verifica"));
    // Closing only hides the window and keeps the object, so it can be shown again with the same
    // widgets and actions.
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
    // Any change of the current row, including one caused by deleting rows, rebuilds the details,
    // so the row maps must be in order before rows are deleted.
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
    // Progress arrives in thousandths, so a value of 250 fills a quarter of the bar.
    progressBar->setRange(0, 1000);
    progressBar->setAccessibleName(tr("Avanzamento della verifica"));
    cancelButton = new QPushButton(tr("Annulla"), progressPanel);
    cancelButton->setObjectName("cancelButton");
    connect(cancelButton, &QPushButton::clicked, this, &SignedFilesWindow::cancelJob);
    progressLayout->addWidget(progressLabel);
    progressLayout->addWidget(progressBar, 1);
    progressLayout->addWidget(cancelButton);
    progressPanel->setVisible(false);
    createSigningPanel();

    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->addWidget(splitter, 1);
    centralLayout->addWidget(progressPanel);
    centralLayout->addWidget(signingPanel);
    setCentralWidget(central);

    trustLabel = new QLabel(this);
    trustLabel->setObjectName("trustListLabel");
    statusBar()->addPermanentWidget(trustLabel, 1);
    // Until a file is verified: each job names the list it reads itself.
    trustLabel->setText(trustListStatus(readTrustListHeader(paths.userFolder() + "/caCertsList"),
                                        QDateTime::currentDateTimeUtc()));

    // updateActions below dereferences the actions made here, so this call has to come first; with
    // no file yet, that call leaves the document and report actions disabled.
    createActions();
    setTabOrder(tree, technicalToggle);
    setTabOrder(technicalToggle, technicalText);
    setTabOrder(technicalText, cancelButton);
    updateActions();
    resize(1000, 640);
}

SignedFilesWindow::~SignedFilesWindow()
{
    signer.reset(); // the worker's thread joined, its session closed
    if (job) {
        job->cancel();
        job.reset();
    }
}

// Menu and toolbar entries appear in the order of these calls. The file actions go through add and
// the signing ones through addSigning, which differ only in the menu they fill; both also put the
// action on the toolbar.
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
    QMenu* signMenu = menuBar()->addMenu(tr("F&irma"));
    auto addSigning = [&](const char* name, const QString& text, QStyle::StandardPixmap icon,
                          const QKeySequence& keys, void (SignedFilesWindow::*slot)()) {
        auto* action = new QAction(style()->standardIcon(icon), text, this);
        action->setObjectName(name);
        action->setShortcut(keys);
        connect(action, &QAction::triggered, this, slot);
        signMenu->addAction(action);
        bar->addAction(action);
        return action;
    };
    bar->addSeparator();
    signAct = addSigning("signAct", tr("&Firma..."), QStyle::SP_FileDialogNewFolder,
                         QKeySequence(tr("Ctrl+F")), &SignedFilesWindow::chooseFilesToSign);
    addSignerAct =
        addSigning("addSignerAct", tr("&Aggiungi firma"), QStyle::SP_FileDialogContentsView,
                   QKeySequence(), &SignedFilesWindow::addSigner);
    counterSignAct = addSigning("counterSignAct", tr("&Controfirma"), QStyle::SP_FileDialogListView,
                                QKeySequence(), &SignedFilesWindow::counterSign);
    auto* closeAct = new QAction(tr("&Chiudi"), this);
    closeAct->setObjectName("closeAct");
    closeAct->setShortcut(QKeySequence(tr("Ctrl+W")));
    connect(closeAct, &QAction::triggered, this, &QWidget::close);
    fileMenu->addAction(closeAct);
}

// Answers a path question, from choosePath when one is set and from a dialog otherwise. An empty
// string means that nothing was chosen. FilesToSign is the one choice whose dialog can give
// several paths, joined by line feeds, so the caller has to split them.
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
    case Choice::FilesToSign:
        return QFileDialog::getOpenFileNames(this, tr("File da firmare"), proposed,
                                             tr("Tutti i file (*)"))
            .join('\n');
    case Choice::SignedOutput:
        // A name that is taken is asked about by the window itself.
        return QFileDialog::getSaveFileName(this, tr("Nome del file firmato"), proposed,
                                            tr("File firmati (*.p7m *.p7s);;Tutti i file (*)"),
                                            nullptr, QFileDialog::DontConfirmOverwrite);
    }
    return QString();
}

void SignedFilesWindow::chooseFiles()
{
    const QString path = chooser(Choice::OpenSigned, QString());
    if (!path.isEmpty())
        openFiles({path});
}

// Queues the paths without checking or merging them: a path given twice is verified twice. If a
// job is running, startNext does nothing now and finishJob calls it again later.
void SignedFilesWindow::openFiles(const QStringList& paths)
{
    // The absolute form fixes the path now, since the job may start much later. The empty optional
    // means that no separate document is known.
    for (const QString& path : paths)
        pending.push_back({QFileInfo(path).absoluteFilePath(), std::nullopt});
    startNext();
}

// Signing is not counted here: signer and deviceBusy are left out, so false does not mean that no
// signature is being made.
bool SignedFilesWindow::busy() const
{
    return job != nullptr || !pending.empty() || writingStop != nullptr;
}

QString SignedFilesWindow::privateFolderPath() const
{
    return folder ? folder->path() : QString();
}

PrivateFolder& SignedFilesWindow::privateFolder()
{
    // Made when first needed: a window that only shows signers, or one just
    // closed, leaves no empty folder in /tmp.
    if (!folder)
        folder = std::make_unique<PrivateFolder>();
    return *folder;
}

// Keeps to one job at a time and takes files in the order they were queued.
void SignedFilesWindow::startNext()
{
    if (job || writingStop || pending.empty())
        return;
    const Pending next = pending.front();
    pending.pop_front();
    job = std::make_unique<VerificationJob>(next.path, next.content, paths.userFolder(),
                                            privateFolder().path(), nullptr);
    // Say job 4 is dropped on closing while its finish is still queued, and job 5 starts: the late
    // call carries 4, jobGeneration is 5, and finishJob is not called.
    const quint64 generation = ++jobGeneration;
    connect(job.get(), &VerificationJob::progressed, this, [this](int layer, int permille) {
        progressBar->setValue(permille);
        // Layers count from 0, so layer 1, the first inner envelope, is shown as number 2; for
        // layer 0 the file name set below stays.
        if (layer > 0)
            progressLabel->setText(tr("Verifica della busta interna n. %1...").arg(layer + 1));
    });
    // The finish is queued: it may arrive after the job was dropped (window
    // closed, or a newer job started), and then it is not this job's to act on.
    connect(
        job.get(), &VerificationJob::finished, this,
        [this, generation](const LayeredResult& result) {
            if (job && generation == jobGeneration)
                finishJob(result);
        },
        Qt::QueuedConnection);
    progressLabel->setText(tr("Verifica di %1...").arg(QFileInfo(next.path).fileName()));
    progressBar->setValue(0);
    cancelButton->setEnabled(true);
    progressPanel->setVisible(true);
    updateActions();
    // Started only after the signals are connected and the panel is reset, so no progress is
    // missed or overwritten.
    job->start();
    trustLabel->setText(job->trustListStatus());
}

// One button serves both a write and a verification, and a write is handled first. Both are only
// asked to stop, and the button is disabled against a second click. A cancelled verification still
// ends in finishJob, which goes on with the queue, so cancelling stops one file and not the rest.
void SignedFilesWindow::cancelJob()
{
    if (writingStop) {
        cancelButton->setEnabled(false);
        writingStop->store(true);
        return;
    }
    if (!job)
        return;
    cancelButton->setEnabled(false);
    job->cancel();
}

// Sorts a finished job into cancelled, failed or shown; only a shown file enters the recent list.
// fileDone is emitted in each case, and startNext comes last so that a document chosen in
// askForContent is already queued.
void SignedFilesWindow::finishJob(const LayeredResult& result)
{
    const LayeredResult copy = result;
    // Read before the reset below, which destroys the job. Clearing job this early also lets an
    // openFiles call made while the warning box is open start at once; the startNext at the end
    // then finds a job and returns.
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
    // The outer envelope came without its document, so its signatures need a second run with a
    // file the user points to.
    if (!copy.cancelled && copy.ok() && copy.layers.front().contentMissing)
        askForContent(copy);
    startNext();
}

// Queues the same file again, now with the chosen document; the second result replaces the first
// one's rows in showFile. On an empty answer the first result stays, shown without its document.
void SignedFilesWindow::askForContent(const LayeredResult& result)
{
    const QString proposed = withoutSignedSuffix(result.path);
    const QString content = chooser(Choice::Content, proposed);
    if (content.isEmpty())
        return;
    pending.push_back({result.path, content});
}

// Opening and saving depend on the innermost document, while a further signature depends on the
// outermost envelope having its content. Signing follows deviceBusy and not idle, so it stays
// possible during a verification.
void SignedFilesWindow::updateActions()
{
    const LayeredResult* file = selectedFile();
    const bool document = file != nullptr && file->ok() && !file->innermost().contentMissing;
    const bool idle = !job && !writingStop;
    openDocumentAct->setEnabled(document && idle);
    saveDocumentAct->setEnabled(document && idle);
    saveReportAct->setEnabled(file != nullptr && file->ok() && idle);
    signAct->setEnabled(!deviceBusy);
    addSignerAct->setEnabled(!deviceBusy && file != nullptr && file->ok() &&
                             !file->layers.front().contentMissing);
    counterSignAct->setEnabled(!deviceBusy && file != nullptr &&
                               !file->layers.front().contentMissing && selectedTopSigner() >= 0);
    // Said on the action itself, enabled or not: a disabled "Controfirma"
    // tells why on its button's tip and in the status bar of its menu.
    const QString hint = counterSignHint();
    counterSignAct->setToolTip(hint);
    counterSignAct->setStatusTip(hint);
}

void SignedFilesWindow::rememberRecent(const QString& path)
{
    QSettings settings(paths.settingsFile(), QSettings::IniFormat);
    QStringList recent = settings.value(kRecentKey).toStringList();
    // Removing before prepending moves a known path to the top instead of listing it twice: with
    // A, B, C stored, opening C gives C, A, B.
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > kRecentCount)
        recent.removeLast();
    settings.setValue(kRecentKey, recent);
    // Reads the list through a second QSettings; Qt shares values between such objects in one
    // process, so the change above is already visible.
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
    // Both conditions must hold for a notice: at least 3000 ms spent and the window not active. A
    // check of 2999 ms stays silent.
    if (elapsedMs < 3000 || isActiveWindow())
        return;
    sendDesktopNotice(tr("Firma e verifica"),
                      tr("Verifica di %1 terminata.").arg(QFileInfo(path).fileName()));
}

// Folders, missing files and remote URLs are skipped, not refused, so a mixed drop keeps its
// usable files. Null data gives an empty list.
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
    // Signed files are opened; any other file is offered for signing.
    QStringList signedOnes;
    QStringList others;
    for (const QString& path : paths)
        (looksSigned(path) ? signedOnes : others) << path;
    if (!signedOnes.isEmpty())
        openFiles(signedOnes);
    if (!others.isEmpty())
        signFiles(others);
}

// Stops work first and frees data after it: queue, signer, job and write, then rows, results and
// folder. Nothing here asks the user, and the event is always accepted.
void SignedFilesWindow::closeEvent(QCloseEvent* event)
{
    pending.clear();
    if (signer) {
        // The running file stops and leaves nothing; the session is closed
        // before the window goes.
        signer->cancel();
        signer.reset();
        signingPanel->setVisible(false);
        if (deviceBusy) {
            deviceBusy = false;
            emit deviceBusyChanged(false);
        }
    }
    if (job) {
        job->cancel();
        job.reset();
    }
    if (writingStop)
        writingStop->store(true); // the write's loop ends and drops what it wrote
    // The documents taken out go with the window, and the rows that point
    // into them; a later opening makes a fresh folder.
    if (certificatePage != nullptr) {
        // The pointer is cleared at once although the page dies later, since tree->clear() can
        // call showDetails, which would handle the same page again.
        certificatePage->deleteLater();
        certificatePage = nullptr;
    }
    // Maps before tree, tree before files: clearing the tree can call showDetails, which must find
    // no stale row, and selectedFile may still return a pointer to the last entry of files.
    signerRows.clear();
    fileRows.clear();
    tree->clear();
    files.clear();
    progressPanel->setVisible(false);
    // Goes after the job, which was given this folder's path to work in.
    folder.reset();
    event->accept();
}
