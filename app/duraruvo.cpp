/*
 * Runs the program's start-up in the main window's constructor and routes the user's commands from
 * then on. The file locations are settled first, since the settings, the reader check and the
 * verification library all take theirs from them. The actions come next, because the menus and the
 * tool bars share the same objects. Signed files arrive from a drop, from the menu action or from
 * a caller of openSignedFiles, and all end in one window that is made on demand. The window's
 * place and size are read at start-up and written back on closing.
 */
#include "app/duraruvo.h"

#include <QAction>
#include <QByteArray>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPoint>
#include <QSettings>
#include <QSize>
#include <QTimer>
#include <QToolBar>

#include "app/handproxies.h"
#include "dialogs/exception.h"
#include "ondemand/libcryptoload.h"
#include "paths/globals.h"
#include "paths/vakipaths.h"
#include "resources/resourceimage.h"
#include "signedfiles/signedfileswindow.h"
#include "verify/tv.h"

namespace {

// An action of the main window: the tool tip and the status tip say the same.
QAction* makeAction(QMainWindow* window, char const* name, char const* icon, QString const& text,
                    QString const& shortcut, QString const& tip)
{
    // The window is the action's parent and deletes it, so the members that point to the actions
    // own nothing.
    auto* action = new QAction(resourceIcon(QString::fromLatin1(icon)), text, window);
    action->setObjectName(name);
    // An empty text leaves the action without a shortcut, as for the release notes and the signed
    // files.
    if (!shortcut.isEmpty())
        action->setShortcut(QKeySequence(shortcut));
    action->setToolTip(tip);
    action->setStatusTip(tip);
    return action;
}

} // namespace

duraruvo::duraruvo()
{
    setWindowTitle(tr("Vaki  Util"));
    setWindowIcon(resourceIcon(":/images/duraruvo.png"));

    // Has to stay ahead of every step below that touches a file: updateVakiDir, readSettings,
    // checkReader and the library's initialisation all use these paths.
    paths = VakiPaths::ofHome(QDir::homePath(), vakiDataDir());
    DuRaRuvoFolder = paths.userFolder();
    // Comes before the first reading of the settings, so that the folder exists and its files are
    // refreshed by then.
    updateVakiDir(DuRaRuvoFolder);
    duraRuvoINI = paths.settingsFile();
    ATRini = paths.atrTable();

    settaTextEdit();
    setAcceptDrops(true);
    // The action pointers are null until this has run, and the menus and tool bars add them as
    // they find them, so the order of these calls matters.
    createActions();
    createMenus();
    createToolBars();
    createStatusBar();
    readSettings();
    setIconSize(QSize(32, 32));

    // With no reader stored, or one that is no longer in the list, this opens modal boxes while
    // the main window is still hidden, since show() only follows the constructor.
    checkReader();

    // The library gets the whole path, however long the home directory is.
    QByteArray folder = QFile::encodeName(paths.userFolder());
    // Zero means failure here. The throw leaves the constructor, so no window comes to exist, and
    // the proxies below are handed over only to a library that has started.
    if (tvInit_2(folder.data(), nullptr, 2) == 0)
        throw Exception(Exception::VERIFY_LIB_INIT_ERROR, QString());

    // The stored proxies only serve to configure the library here; nothing
    // of them is kept.
    handStoredProxies(paths.settingsFile());
}

duraruvo::~duraruvo() = default;

// The exit action is connected to close(), so it passes through here just like the window's own
// close button.
void duraruvo::closeEvent(QCloseEvent* event)
{
    // Place and size are saved before anything is closed.
    writeSettings();
    // The verification window and its private folder go with the program.
    if (signedFiles)
        signedFiles->close();
    event->accept();
}

// An empty list just brings the window up, which is how the menu action calls this.
void duraruvo::openSignedFiles(QStringList const& files)
{
    // The QPointer turns null when the window is deleted, so the next call then builds a new one
    // instead of using a dead pointer.
    if (!signedFiles) {
        signedFiles = new SignedFilesWindow(paths, this);
        // Keeps it a top-level window although it has a parent; the parent still deletes it.
        signedFiles->setWindowFlag(Qt::Window);
        // While it signs, the card library's one session is the window's: no
        // command of this window may open the device or ask for a PIN.
        connect(signedFiles, &SignedFilesWindow::deviceBusyChanged, this, [this](bool busy) {
            // Any new action that uses the device or changes the reader belongs in this list. The
            // proxy, help and exit actions stay usable meanwhile.
            for (QAction* action :
                 {verificaAct, cambioPINAct, sbloccoAct, attivazioneAct, leggiCertAct, lettoreAct})
                action->setEnabled(!busy);
        });
    }
    // An already visible window may lie behind others, where show() alone changes nothing; the two
    // calls after it bring it forward.
    signedFiles->show();
    signedFiles->raise();
    signedFiles->activateWindow();
    if (!files.isEmpty())
        signedFiles->openFiles(files);
}

// A drag without any file that droppedFiles picks out is not accepted, and Qt then delivers no
// drop for it.
void duraruvo::dragEnterEvent(QDragEnterEvent* event)
{
    if (!SignedFilesWindow::droppedFiles(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void duraruvo::dropEvent(QDropEvent* event)
{
    // This local list hides the member of the same name, which holds the file locations.
    const QStringList paths = SignedFilesWindow::droppedFiles(event->mimeData());
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    openSignedFiles(paths);
}

void duraruvo::paintEvent(QPaintEvent* event)
{
    QMainWindow::paintEvent(event);
    // The start-up leaves libcrypto closed so that the window shows sooner;
    // it is opened right after, before the user can ask for anything that
    // needs it.
    if (!libcryptoScheduled) {
        // Set before the timer is started, so that later repaints do not queue the opening again.
        libcryptoScheduled = true;
        // A zero timer fires only when control is back in the event loop, so the current paint
        // ends first. With the window as context, the call is dropped if the window is deleted
        // before that.
        QTimer::singleShot(0, this, [] { ondemand::openLibcrypto(); });
    }
}

void duraruvo::createActions()
{
    verificaAct = makeAction(this, "verificaAct", ":/images/verificaSC.png",
                             tr("&Verifica Dispositivo di Firma"), tr("Ctrl+V"),
                             tr("Verifica il supporto del Dispositivo di Firma utilizzato"));
    connect(verificaAct, &QAction::triggered, this, &duraruvo::verificaSmartCard);

    cambioPINAct = makeAction(this, "cambioPINAct", ":/images/cambioPIN.png", tr("&Cambio PIN"),
                              tr("Ctrl+C"), tr("Permette di cambiare il PIN della Smart Card"));
    connect(cambioPINAct, &QAction::triggered, this, &duraruvo::cambioPIN);

    sbloccoAct = makeAction(this, "sbloccoAct", ":/images/sbloccoPIN.png", tr("&Sblocco PIN"),
                            tr("Ctrl+S"), tr("Permette lo sblocco del PIN della Smart Card"));
    connect(sbloccoAct, &QAction::triggered, this, &duraruvo::sbloccoPIN);

    attivazioneAct = makeAction(
        this, "attivazioneAct", ":/images/attivazionePIN.png", tr("&Attivazione PIN di Firma"),
        tr("Ctrl+A"), tr("Permette di effettuare la prima Attivazione del Dispositivo di Firma"));
    connect(attivazioneAct, &QAction::triggered, this, &duraruvo::attivazionePIN);

    impostazioneAct =
        makeAction(this, "impostazioneAct", ":/images/imp_2_pin.png", tr("PIN di &Firma"),
                   tr("Ctrl+F"), tr("Permette l'impostazione del PIN alternativo di Firma"));
    connect(impostazioneAct, &QAction::triggered, this, &duraruvo::impostazionePIN);

    leggiCertAct = makeAction(
        this, "leggiCertAct", ":/images/leggiCert.png", tr("&Mostra Certificati"), tr("Ctrl+M"),
        tr("Mostra l'elenco dei certificati presenti nel Dispositivo di Firma"));
    connect(leggiCertAct, &QAction::triggered, this, &duraruvo::leggiCert);

    lettoreAct = makeAction(this, "lettoreAct", ":/images/lettore.png", tr("Scelta &Lettore"),
                            tr("Ctrl+L"), tr("Scelta del Lettore di SmartCard"));
    connect(lettoreAct, &QAction::triggered, this, &duraruvo::lettoreSmartCard);

    proxyAct = makeAction(this, "proxyAct", ":/images/proxy.png", tr("Configurazione &Proxy"),
                          tr("Ctrl+P"), tr("Imposta i parametri per il Proxy"));
    connect(proxyAct, &QAction::triggered, this, &duraruvo::ConfigurazioneProxy);

    noteAct = makeAction(this, "noteAct", ":/images/about.png", tr("Note di Rilascio"), QString(),
                         tr("Note sul Rilascio della versione corrente di VaKi Util"));
    connect(noteAct, &QAction::triggered, this, &duraruvo::noteRilascio);

    guidaAct = makeAction(this, "guidaAct", ":/images/info.png", tr("&Guida"), tr("F1"),
                          tr("Guida all'utilizzo di Vaki Util"));
    connect(guidaAct, &QAction::triggered, this, &duraruvo::guida);

    aboutAct = makeAction(this, "aboutAct", ":/images/about.png", tr("&Informazioni su VaKi Util"),
                          tr("Ctrl+I"), tr("Informazioni su Vaki Util"));
    connect(aboutAct, &QAction::triggered, this, &duraruvo::about);

    exitAct = makeAction(this, "exitAct", ":/images/esci.png", tr("&Esci"), tr("Ctrl+E"),
                         tr("Chiude ed esce dall'applicazione"));
    // Closing the window, rather than quitting the application directly, lets closeEvent save the
    // geometry and close the signed-files window.
    connect(exitAct, &QAction::triggered, this, &duraruvo::close);

    firmaVerificaAct = makeAction(this, "firmaVerificaAct", ":/images/certificate.png",
                                  tr("Firma e verifica file..."), QString(),
                                  tr("Apre e verifica file firmati e ne estrae il documento"));
    // The signal carries a bool and no file list, so a lambda supplies the empty one.
    connect(firmaVerificaAct, &QAction::triggered, this, [this] { openSignedFiles({}); });
}

// The entries are the same QAction objects as on the tool bar, so disabling one in openSignedFiles
// greys it in both places.
void duraruvo::createMenus()
{
    QMenu* settingsMenu = menuBar()->addMenu(tr("&Impostazioni"));
    settingsMenu->setObjectName("settingsMenu");
    settingsMenu->addAction(lettoreAct);
    settingsMenu->addSeparator();
    settingsMenu->addAction(proxyAct);
    settingsMenu->addSeparator();
    settingsMenu->addAction(exitAct);

    toolsMenu = menuBar()->addMenu(tr("&Strumenti"));
    toolsMenu->setObjectName("toolsMenu");
    toolsMenu->addAction(verificaAct);
    toolsMenu->addAction(attivazioneAct);
    toolsMenu->addAction(leggiCertAct);
    toolsMenu->addAction(cambioPINAct);
    toolsMenu->addAction(sbloccoAct);
    toolsMenu->addAction(impostazioneAct);
    toolsMenu->addAction(firmaVerificaAct);

    menuBar()->addSeparator();

    helpMenu = menuBar()->addMenu(tr("Aiuto"));
    helpMenu->setObjectName("helpMenu");
    helpMenu->addAction(noteAct);
    helpMenu->addAction(guidaAct);
    helpMenu->addSeparator();
    helpMenu->addAction(aboutAct);
}

void duraruvo::createToolBars()
{
    fileToolBar = addToolBar(tr("File"));
    fileToolBar->setObjectName("fileToolBar");
    fileToolBar->addAction(lettoreAct);
    fileToolBar->addAction(verificaAct);
    fileToolBar->addAction(leggiCertAct);
    fileToolBar->addAction(impostazioneAct);
    fileToolBar->addAction(cambioPINAct);
    fileToolBar->addAction(sbloccoAct);
    fileToolBar->addAction(attivazioneAct);
    fileToolBar->addAction(firmaVerificaAct);
    fileToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);

    otherToolBar = addToolBar(tr("Other"));
    otherToolBar->setObjectName("otherToolBar");
    otherToolBar->addAction(exitAct);
    otherToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
}

void duraruvo::readSettings()
{
    QSettings settings(paths.settingsFile(), QSettings::IniFormat);
    // Without a stored value the window opens at 200,200 with a size of 1050 by 300. The keys must
    // match those in writeSettings.
    const QPoint pos = settings.value("Windows/duraruvo_pos", QPoint(200, 200)).toPoint();
    const QSize size = settings.value("Windows/duraruvo_size", QSize(1050, 300)).toSize();
    // resize() takes the size without the frame and move() the position with it, just as size()
    // and pos() report them when they are saved.
    resize(size);
    move(pos);
}

// The values reach the file at the latest when the local QSettings object is destroyed at the end.
void duraruvo::writeSettings()
{
    QSettings settings(paths.settingsFile(), QSettings::IniFormat);
    settings.setValue("Windows/duraruvo_pos", pos());
    settings.setValue("Windows/duraruvo_size", size());
}

// Only shows a message and touches neither settings nor device, so its action may stay enabled
// while the card is busy.
void duraruvo::impostazionePIN()
{
    QMessageBox::warning(this, tr("PIN alternativo di Firma"),
                         tr("Funzione non implementata; \nIl PIN di firma e il PIN di carta devono "
                            "essere coincidenti"),
                         QMessageBox::Ok);
}
