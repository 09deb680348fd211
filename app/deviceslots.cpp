// Slots of the actions that open the device dialogs, and the device
// verification, which needs no dialog of its own besides the PIN keypad.
#include "app/duraruvo.h"

#include <array>

#include <QMessageBox>

#include "cardlib/device.h"
#include "cardlib/devicesession.h"
#include "cardlib/kvP11.h"
#include "dialogs/Activate.h"
#include "dialogs/CambioPIN.h"
#include "dialogs/Pin.h"
#include "dialogs/SbloccoPIN.h"
#include "dialogs/deviceopener.h"
#include "dialogs/errorbox.h"
#include "dialogs/exception.h"
#include "dialogs/pinstate.h"
#include "dialogs/secretbytes.h"

// ---------------------------------------------------------------- verification and PIN dialogs

namespace {

// A PKCS#11 text field copied blank-padded, one byte longer for the NUL.
// PKCS#11 writes these fields in UTF-8 (a maker "Società" takes 8 bytes), so
// they are decoded as such; the padding blanks stay, as the module gave them.
template <std::size_t N> QString paddedField(std::array<char, N>& field)
{
    field[N - 1] = '\0';
    return QString::fromUtf8(field.data());
}

} // namespace

void duraruvo::verificaSmartCard()
{
    const QString title = tr("Vaki Util");
    WaitCursor cursor;
    try {
        const QByteArray stored = kv::device::storedReaderBytes(paths.settingsFile());
        if (stored.isEmpty()) {
            QMessageBox::critical(this, title,
                                  tr("Nessun Lettore di SmartCard settato!\n"
                                     "Nessuna operazione possibile."));
            return;
        }
        cursor.show();
        const device::RetryBox retry{
            nullptr, title,
            tr("Tentativo di comunicazione con il dispositivo di firma non riuscito.\n"
               "Assicurarsi che questo sia ben collegato e premere Ok per continuare\n"),
            QStringLiteral(":/images/duraruvo.png")};
        // Armed once the device is open: the later ways out show their box
        // first and close the library afterwards, when the session goes. A
        // device that does not open is left as the library left it.
        kv::device::Session session;
        switch (device::openDevice(stored, paths.atrTable(), retry, cursor, session)) {
        case device::Opened::Token:
        case device::Opened::Card:
            break;
        case device::Opened::GaveUp:
            return;
        case device::Opened::TokenFailed:
            throw Exception(Exception::DEVICE_CONNECTION_ERROR, QString());
        case device::Opened::CardFailed:
            cursor.restore();
            QMessageBox::warning(this, title, tr("Dispositivo di firma NON RICONOSCIUTO"));
            return;
        }

        std::array<char, 65> slotDescription{};
        std::array<char, 33> manufacturer{};
        std::array<char, 17> model{};
        std::array<char, 17> serial{};
        if (kvCheckSmartCard(slotDescription.data(), manufacturer.data(), model.data(),
                             serial.data()) != 0) {
            session.close();
            cursor.restore();
            QMessageBox::warning(this, title, tr("Dispositivo di firma NON RICONOSCIUTO"));
            return;
        }
        cursor.restore();
        // One substitution pass: a field that holds "%2" stays as it is.
        QMessageBox::information(this, title,
                                 tr("Dispositivo di firma valido\n\nNumero di serie: %1\n"
                                    "Lettore: %2\nProduttore: %3\nModello SmartCard: %4")
                                     .arg(paddedField(serial), paddedField(slotDescription),
                                          paddedField(manufacturer), paddedField(model)));

        // The user hears of a PIN one wrong try from its lock before typing it.
        if (pinstate::checkBeforeLogin(this, title, pinstate::Secret::Pin, cursor, session) !=
            pinstate::Answer::Go)
            return;

        int rc = 0;
        {
            Pin keypad(this, paths);
            if (keypad.exec() != QDialog::Accepted)
                return;
            SecretBytes pin(keypad.enteredPin);
            keypad.enteredPin.clear();
            rc = kvLogin(pin.data());
        }
        if (rc != 0) {
            const QString now = pinstate::afterRefusal(pinstate::Secret::Pin, kvGetErrNum());
            QMessageBox::critical(this, title, kv::device::lastError() + now);
            return;
        }
        QMessageBox::information(this, title, tr("PIN corretto"));
        kvLogout();
    } catch (...) {
        cursor.restore();
        showCaughtError(this, title);
    }
}

void duraruvo::cambioPIN()
{
    CambioPIN dialog(this, paths);
    dialog.exec();
}

void duraruvo::sbloccoPIN()
{
    SbloccoPIN dialog(this, paths);
    dialog.exec();
}

void duraruvo::attivazionePIN()
{
    Activate dialog(this, paths);
    dialog.exec();
}
