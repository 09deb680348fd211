// The main window: runs the whole start-up in its constructor, then waits
// for the user; every action opens one modal dialog or one message box.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "paths/vakipaths.h"

class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QPaintEvent;
class QMenu;
class QTextEdit;
class QToolBar;
class SignedFilesWindow;

class duraruvo : public QMainWindow
{
    Q_OBJECT

public:
    duraruvo();
    virtual ~duraruvo();

    // Creates the per-user folder if needed and refreshes its files from the
    // system-wide data folder. Throws TEMP_FILE_ACCESS_ERROR.
    void updateVakiDir(QString const& folder);

    // Opens the "Firma e verifica" window (made at its first use) with the
    // files, which it verifies one after another.
    void openSignedFiles(QStringList const& files);

protected:
    void closeEvent(QCloseEvent* event) override;
    // Once the window is first painted, opens libcrypto while the user looks.
    void paintEvent(QPaintEvent* event) override;
    // Signed files dropped on the window open in "Firma e verifica".
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void verificaSmartCard();
    void cambioPIN();
    void sbloccoPIN();
    void attivazionePIN();
    void impostazionePIN();
    void leggiCert();
    void lettoreSmartCard();
    void about();
    void guida();
    void noteRilascio();
    void ConfigurazioneProxy();
    void settaTextEdit();

private:
    void createActions();
    void createMenus();
    void createToolBars();
    void createStatusBar();
    void readSettings();
    void writeSettings();
    void viewDoc(QString const& path);

    // Reader selection.
    QStringList readerChoices();
    void checkReader();

    // Where the user's and the installation's files lie; set by the start-up
    // and handed to every dialog the window opens.
    VakiPaths paths;
    bool libcryptoScheduled = false;
    QMenu* toolsMenu = nullptr;
    QMenu* helpMenu = nullptr;
    QToolBar* fileToolBar = nullptr;
    QToolBar* otherToolBar = nullptr;
    QAction* verificaAct = nullptr;
    QAction* cambioPINAct = nullptr;
    QAction* sbloccoAct = nullptr;
    QAction* attivazioneAct = nullptr;
    QAction* impostazioneAct = nullptr;
    QAction* leggiCertAct = nullptr;
    QAction* exitAct = nullptr;
    QAction* lettoreAct = nullptr;
    QAction* aboutAct = nullptr;
    QAction* guidaAct = nullptr;
    QAction* noteAct = nullptr;
    QAction* proxyAct = nullptr;
    QAction* firmaVerificaAct = nullptr;
    QPointer<SignedFilesWindow> signedFiles;
    QString reader;
    QString userProxy, pwdProxy, nameProxy, portProxy;
    QString userProxyLDAP, pwdProxyLDAP, nameProxyLDAP, portProxyLDAP;
    QTextEdit* textEdit = nullptr;
};
