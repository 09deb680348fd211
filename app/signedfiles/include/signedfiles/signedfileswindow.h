// "Firma e verifica": opens signed files, verifies every signature on a
// worker thread, shows who signed what, and hands out the document inside.
// Not modal; several files at once, one after another.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include <QHash>
#include <QMainWindow>
#include <QStringList>

#include "paths/vakipaths.h"
#include "signedfiles/layers.h"
#include "signedfiles/outcome.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QToolButton;
class QPlainTextEdit;
class QVBoxLayout;
class PrivateFolder;
class VerificationJob;
class SigningFlow;
class SigningWorker;

class SignedFilesWindow : public QMainWindow
{
    Q_OBJECT

public:
    // `paths`: the user's folder (~/.vaki) whose caCertsList the window
    // trusts and whose settings keep the recent files.
    explicit SignedFilesWindow(const VakiPaths& paths, QWidget* parent = nullptr);
    ~SignedFilesWindow() override;

    // Queues the files; each is verified in turn.
    void openFiles(const QStringList& paths);

    // Signs the files with the device of the stored reader, the form asked
    // first ("Firma...", and files dropped that are not signed files).
    void signFiles(const QStringList& paths);

    // What the window asks a file dialog for; tests answer it themselves.
    // FilesToSign may answer several files, one per line; SignedOutput is
    // the other name of a signed file whose name is taken (a name answered
    // that is taken too is asked about again, as the first).
    enum class Choice { OpenSigned, Content, SaveDocument, SaveReport, FilesToSign, SignedOutput };
    using PathChooser = std::function<QString(Choice choice, const QString& proposed)>;
    void setPathChooser(PathChooser chooser) { choosePath = std::move(chooser); }
    // How a document is handed to the desktop; tests watch it.
    using DocumentOpener = std::function<bool(const QString& path)>;
    void setDocumentOpener(DocumentOpener opener) { openDocumentWith = std::move(opener); }

    // How the signing worker of each operation is made (by default the
    // program's own); tests wrap the real one to watch it on its thread.
    using SigningWorkerFactory =
        std::function<std::unique_ptr<SigningWorker>(const QString& reader)>;
    void setSigningWorkerFactory(SigningWorkerFactory factory);

    bool busy() const;
    // Whether a signing operation has the device (key list to session closing).
    bool signing() const;
    QString privateFolderPath() const;

    // The files the user may drop: local files only.
    static QStringList droppedFiles(const class QMimeData* data);

signals:
    // A file's verification ended (also when cancelled or failed).
    void fileDone(const QString& path);
    // The device is being worked on by a signing operation, or free again:
    // no other device command may run meanwhile (the card library has one
    // session for the whole process).
    void deviceBusyChanged(bool busy);
    // A signing operation ended (its summary, if any, was shown).
    void signingDone();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(class QDragEnterEvent* event) override;
    void dropEvent(class QDropEvent* event) override;

private:
    struct SignerRow
    {
        const kv::sign::SignerReport* report = nullptr;
        bool contentMissing = false;
        const LayeredResult* file = nullptr;
    };

    void createActions();
    void chooseFiles();
    void startNext();
    void finishJob(const LayeredResult& result);
    void cancelJob();
    void showFile(const LayeredResult& result);
    void addSigners(QTreeWidgetItem* parent, const std::vector<kv::sign::SignerReport>& signers,
                    bool contentMissing, const LayeredResult* file);
    void showDetails();
    void openDocument();
    void saveDocument();
    void saveReport();
    void askForContent(const LayeredResult& result);
    void rememberRecent(const QString& path);
    void fillRecent();
    void updateActions();
    void notifyIfUnfocused(const QString& path, qint64 elapsedMs);
    const LayeredResult* selectedFile() const;
    // Signing (signingactions.cpp).
    void createSigningPanel();
    void chooseFilesToSign();
    void addSigner();
    void counterSign();
    void startSigning(std::vector<struct PlannedTask> planned);
    // The three-way question while the file's output name is taken.
    void askAboutTakenName(struct PlannedTask& file);
    void signingFinished(const QStringList& written, const QStringList& contents);
    void cancelSigning();
    // The selected signer's place among its file's outermost signers, or -1.
    int selectedTopSigner() const;
    // What "Controfirma" does on the selected row, or why it cannot.
    QString counterSignHint() const;
    SigningFlow& signingFlow();
    // Writes the file's document into `output` off the window's thread,
    // with the progress panel; a failure's box shown.
    enum class DocumentWrite { Written, Failed, Cancelled };
    DocumentWrite writeDocument(const LayeredResult& file, int output);
    QString chooser(Choice choice, const QString& proposed);
    PrivateFolder& privateFolder();

    VakiPaths paths;
    PathChooser choosePath;
    DocumentOpener openDocumentWith;
    std::unique_ptr<PrivateFolder> folder;
    std::list<LayeredResult> files;
    QHash<QTreeWidgetItem*, SignerRow> signerRows;
    QHash<QTreeWidgetItem*, const LayeredResult*> fileRows;
    struct Pending
    {
        QString path;
        std::optional<QString> content;
    };
    std::list<Pending> pending;
    std::unique_ptr<VerificationJob> job;
    std::unique_ptr<SigningFlow> signer;
    bool deviceBusy = false;
    int batchCount = 0;
    // Counts the jobs started; a finish heard from an earlier one is stale.
    quint64 jobGeneration = 0;
    // Set while a document is being written; true asks it to stop.
    std::shared_ptr<std::atomic<bool>> writingStop;

    QTreeWidget* tree = nullptr;
    QLabel* reasonLabel = nullptr;
    QToolButton* technicalToggle = nullptr;
    QPlainTextEdit* technicalText = nullptr;
    QVBoxLayout* certificateHolder = nullptr;
    QWidget* certificatePage = nullptr;
    QWidget* progressPanel = nullptr;
    QLabel* progressLabel = nullptr;
    QProgressBar* progressBar = nullptr;
    QPushButton* cancelButton = nullptr;
    QLabel* trustLabel = nullptr;
    QMenu* recentMenu = nullptr;
    QAction* openAct = nullptr;
    QAction* openDocumentAct = nullptr;
    QAction* saveDocumentAct = nullptr;
    QAction* saveReportAct = nullptr;
    QAction* signAct = nullptr;
    QAction* addSignerAct = nullptr;
    QAction* counterSignAct = nullptr;
    QWidget* signingPanel = nullptr;
    QLabel* signingLabel = nullptr;
    QProgressBar* signFileBar = nullptr;
    QProgressBar* signBatchBar = nullptr;
    QPushButton* signCancelButton = nullptr;
};
