// Slots of the actions that open the device dialogs, and the device
// verification, which needs no dialog of its own besides the PIN keypad.
#include "app/duraruvo.h"

#include <array>
#include <optional>

#include <QMessageBox>

#include "cardlib/device/location.h"
#include "cardlib/device/outcome.h"
#include "cardlib/kvP11.h"
#include "dialogs/Activate.h"
#include "dialogs/CambioPIN.h"
#include "dialogs/Pin.h"
#include "dialogs/SbloccoPIN.h"
#include "dialogs/devicecommand.h"
#include "dialogs/errorbox.h"
#include "dialogs/exception.h"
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
    using device::Close;
    using device::Step;
    const QString title = tr("Vaki Util");
    try {
        device::DeviceFlow flow(this, title);
        device::DeviceCommand command;
        command.validate = [this, &command]() -> std::optional<Notice> {
            return device::takeStoredReader(command, paths.settingsFile());
        };
        command.atrTable = paths.atrTable();
        command.retry = {
            nullptr, title,
            tr("Tentativo di comunicazione con il dispositivo di firma non riuscito.\n"
               "Assicurarsi che questo sia ben collegato e premere Ok per continuare\n"),
            QStringLiteral(":/images/duraruvo.png")};
        // A device that does not open is left as the library left it.
        command.openFailed = [](const kv::device::Opening& opening) {
            if (opening.how == kv::device::Opened::TokenFailed)
                return Step{failure(Exception::DEVICE_CONNECTION_ERROR), Close::Never};
            return Step{warning(tr("Dispositivo di firma NON RICONOSCIUTO")), Close::Never};
        };
        command.check = [](device::DeviceFlow& on, kv::device::Opened) -> std::optional<Step> {
            std::array<char, 65> slotDescription{};
            std::array<char, 33> manufacturer{};
            std::array<char, 17> model{};
            std::array<char, 17> serial{};
            if (kvCheckSmartCard(slotDescription.data(), manufacturer.data(), model.data(),
                                 serial.data()) != 0)
                return Step{warning(tr("Dispositivo di firma NON RICONOSCIUTO")), Close::BeforeBox};
            // One substitution pass: a field that holds "%2" stays as it is.
            on.tell(information(tr("Dispositivo di firma valido\n\nNumero di serie: %1\n"
                                   "Lettore: %2\nProduttore: %3\nModello SmartCard: %4")
                                    .arg(paddedField(serial), paddedField(slotDescription),
                                         paddedField(manufacturer), paddedField(model))));
            return std::nullopt;
        };
        // The user hears of a PIN one wrong try from its lock before typing it.
        command.secret = kv::device::Secret::Pin;
        command.login = [this](device::DeviceFlow& on) -> std::optional<Step> {
            kv::device::Outcome login;
            {
                Pin keypad(this, paths);
                if (keypad.exec() != QDialog::Accepted)
                    return Step{};
                SecretBytes pin(keypad.enteredPin);
                keypad.enteredPin.clear();
                login = kv::device::login(pin.data());
            }
            if (login.ok())
                return std::nullopt;
            return Step{critical(login.text + on.afterRefusal(kv::device::Secret::Pin, login))};
        };
        command.success = {information(tr("PIN corretto"))};
        if (flow.run(command) == device::Ran::Succeeded)
            kvLogout();
    } catch (...) {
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
