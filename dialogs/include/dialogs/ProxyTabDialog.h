// The proxy configuration dialog: an HTTP tab and an LDAP tab with host,
// port, user and password; OK stores each tab whose "Salva Impostazioni" box
// is checked into vaki.ini, its password in the encoded form of pwdcrypt.h.
#pragma once

#include <QDialog>
#include <QFont>
#include <QString>
#include <QWidget>

#include "paths/vakipaths.h"

class QCloseEvent;
class QTabWidget;

// The font the tabs set on their widgets; default-constructed at program
// start, the process-wide value the shell keeps for this dialog.
extern QFont bkfont;

class ProxyHTTPTab : public QWidget
{
    Q_OBJECT

public:
    ProxyHTTPTab(QWidget* parent, QString const& user, QString const& password, QString const& host,
                 QString const& port);
    // Forgets the file-scope pointers to this tab's widgets, which die with
    // it (and with the dialog that holds it).
    ~ProxyHTTPTab() override;
};

class ProxyLDAPTab : public QWidget
{
    Q_OBJECT

public:
    ProxyLDAPTab(QWidget* parent, QString const& user, QString const& password, QString const& host,
                 QString const& port);
    // Forgets the file-scope pointers to this tab's widgets, which die with
    // it (and with the dialog that holds it).
    ~ProxyLDAPTab() override;
};

class ProxyTabDialog : public QDialog
{
    Q_OBJECT

public:
    // The passwords are passed in plain form.
    ProxyTabDialog(QWidget* parent, QString const& userHTTP, QString const& passwordHTTP,
                   QString const& hostHTTP, QString const& portHTTP, QString const& userLDAP,
                   QString const& passwordLDAP, QString const& hostLDAP, QString const& portLDAP);
    // The same, storing into the settings file of `paths` rather than the
    // process-wide one.
    ProxyTabDialog(QWidget* parent, QString const& userHTTP, QString const& passwordHTTP,
                   QString const& hostHTTP, QString const& portHTTP, QString const& userLDAP,
                   QString const& passwordLDAP, QString const& hostLDAP, QString const& portLDAP,
                   VakiPaths const& paths);

private slots:
    void okClicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    VakiPaths paths;
    QTabWidget* tabWidget = nullptr;
};
