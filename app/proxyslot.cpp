// The main window's "Configurazione Proxy" command.
#include "app/duraruvo.h"

#include <QMessageBox>
#include <QSettings>

#include "app/exception.h"
#include "app/globals.h"
#include "dialogs/ProxyTabDialog.h"
#include "dialogs/pwdcrypt.h"

namespace {

// Replaces a stored password by its plain form; an empty one stays empty.
void decodeStored(QString& password)
{
    if (password.isEmpty())
        return;
    QString plain;
    if (decryptPwd(password, plain) == -1)
        throw Exception(Exception::PASSWORD_CRYPT_ERROR, QString());
    password = plain;
}

} // namespace

void duraruvo::ConfigurazioneProxy()
{
    try {
        {
            QSettings settings(duraRuvoINI, QSettings::IniFormat);
            settings.beginGroup(QStringLiteral("Settings"));
            userProxy = settings.value(QStringLiteral("userProxy"), QString()).toString();
            pwdProxy = settings.value(QStringLiteral("pwdProxy"), QString()).toString();
            nameProxy = settings.value(QStringLiteral("nameProxy"), QString()).toString();
            portProxy = settings.value(QStringLiteral("portProxy"), QString()).toString();
            userProxyLDAP = settings.value(QStringLiteral("userProxyLDAP"), QString()).toString();
            pwdProxyLDAP = settings.value(QStringLiteral("pwdProxyLDAP"), QString()).toString();
            nameProxyLDAP = settings.value(QStringLiteral("nameProxyLDAP"), QString()).toString();
            portProxyLDAP = settings.value(QStringLiteral("portProxyLDAP"), QString()).toString();
        }
        decodeStored(pwdProxy);
        decodeStored(pwdProxyLDAP);

        ProxyTabDialog dialog(this, userProxy, pwdProxy, nameProxy, portProxy, userProxyLDAP,
                              pwdProxyLDAP, nameProxyLDAP, portProxyLDAP);
        dialog.exec();
    } catch (const Exception& e) {
        QMessageBox::critical(this, tr("Vaki Util"), e.getMessage());
    } catch (...) {
        QMessageBox::critical(this, tr("Vaki Util"),
                              tr("Errore generico nell'esecuzione dell'applicazione"));
    }
    // The plain passwords are needed only while the dialog is open.
    pwdProxy.clear();
    pwdProxyLDAP.clear();
}
