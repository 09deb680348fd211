/*
 * Queries the device's PIN flags around a login and turns them into message boxes or text. Both
 * checkBeforeLogin and afterRefusal test the flags through the masks that flagsOf picks, so PIN
 * and PUK share one path. refusedSecret sorts error numbers for setPinWithPuk and afterRefusal.
 * The library's last error number is shared state: it has to be read before another library call
 * replaces it.
 */
#include "dialogs/pinstate.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "cardlib/kvP11.h"
#include "dialogs/secretbytes.h"

namespace pinstate {

namespace {

QString tr(const char* text)
{
    // The context is given by hand because these are free functions, with no class of their own to
    // supply one.
    return QApplication::translate("pinstate", text);
}

// Bit masks for one secret, to be tested against the state that kvGetPinFlags fills in.
struct Flags
{
    CK_FLAGS countLow;
    CK_FLAGS finalTry;
    CK_FLAGS locked;
};

Flags flagsOf(Secret secret)
{
    // The values are matched to the fields by position: count low, final try, locked.
    if (secret == Secret::Puk)
        return {CKF_SO_PIN_COUNT_LOW, CKF_SO_PIN_FINAL_TRY, CKF_SO_PIN_LOCKED};
    return {CKF_USER_PIN_COUNT_LOW, CKF_USER_PIN_FINAL_TRY, CKF_USER_PIN_LOCKED};
}

bool confirmFinalTry(QWidget* parent, const QString& title, Secret secret)
{
    QMessageBox question(parent);
    question.setIcon(QMessageBox::Warning);
    question.setWindowTitle(title);
    question.setText(finalTryText(secret));
    QPushButton* ok = question.addButton(tr("Ok"), QMessageBox::AcceptRole);
    QPushButton* cancel = question.addButton(tr("Annulla"), QMessageBox::RejectRole);
    question.setDefaultButton(cancel);
    // Escape, or closing the box, counts as "Annulla", so only an explicit "Ok" spends the last
    // try.
    question.setEscapeButton(cancel);
    question.exec();
    return question.clickedButton() == ok;
}

} // namespace

QString countLowText(Secret secret)
{
    if (secret == Secret::Puk)
        return tr("ATTENZIONE: il dispositivo di firma segnala che sono già stati digitati PUK "
                  "errati.\nRestano pochi tentativi: esauriti i tentativi il PUK si blocca e il "
                  "PIN non può più essere sbloccato.");
    return tr("ATTENZIONE: il dispositivo di firma segnala che sono già stati digitati PIN "
              "errati.\nRestano pochi tentativi: esauriti i tentativi il PIN si blocca e per "
              "sbloccarlo serve il PUK.");
}

QString finalTryText(Secret secret)
{
    if (secret == Secret::Puk)
        return tr("ATTENZIONE: resta un solo tentativo.\n"
                  "Un altro PUK errato blocca il PUK: il PIN non potrà più essere sbloccato.\n\n"
                  "Proseguire?");
    return tr("ATTENZIONE: resta un solo tentativo.\n"
              "Un altro PIN errato blocca il PIN: per sbloccarlo servirà il PUK della busta "
              "sigillata.\n\n"
              "Proseguire?");
}

QString lastTryLeftText(Secret secret)
{
    if (secret == Secret::Puk)
        return tr("Resta un solo tentativo: un altro PUK errato blocca il PUK.");
    return tr("Resta un solo tentativo: un altro PIN errato blocca il PIN.");
}

QString blockedText(Secret secret)
{
    if (secret == Secret::Puk)
        return tr("Il PUK è bloccato: il PIN non può più essere sbloccato. Rivolgersi all'ente "
                  "che ha rilasciato il dispositivo di firma.");
    return tr("Il PIN è bloccato: per sbloccarlo usare la funzione \"Sblocco PIN\" con il PUK "
              "della busta sigillata.");
}

Answer checkBeforeLogin(QWidget* parent, const QString& title, Secret secret, WaitCursor& cursor,
                        kv::device::Session& session)
{
    unsigned long state = 0;
    if (kvGetPinFlags(&state, secret == Secret::Puk ? KV_PUK : KV_USER_PIN) != 0)
        return Answer::Go; // unknown: the login itself tells what is wrong

    const Flags flags = flagsOf(secret);
    // Remembered before any box restores the cursor, so that Go shows it again only if the caller
    // had it shown.
    const bool wasShown = cursor.shown();
    // Tested before count low: with both flags set, the user gets only the question.
    if (state & flags.finalTry) {
        cursor.restore();
        if (!confirmFinalTry(parent, title, secret)) {
            session.close();
            return Answer::Cancelled;
        }
    } else if ((state & flags.countLow) && !(state & flags.locked)) {
        // Skipped when the locked flag is also set, since "few tries remain" would contradict it.
        cursor.restore();
        QMessageBox::warning(parent, title, countLowText(secret));
    }
    if (wasShown)
        cursor.show();
    return Answer::Go;
}

bool refusedSecret(unsigned long errorNumber)
{
    return errorNumber == CKR_PIN_INCORRECT || errorNumber == CKR_PIN_LOCKED;
}

PukStep setPinWithPuk(const QString& puk, const QString& newPin)
{
    int rc = 0;
    {
        SecretBytes pukBytes(puk);
        rc = kvLoginSO(pukBytes.data(), pukBytes.length());
    }
    // The new PIN is copied and sent only after kvLoginSO has returned 0.
    if (rc != 0)
        return {rc, true};
    {
        SecretBytes pin(newPin);
        rc = kvInitPin(pin.data(), pin.length());
    }
    // The error number is consulted only when kvInitPin failed; a failure with CKR_PIN_INCORRECT
    // gives pukRefused true, one with an unrelated number gives false.
    return {rc, rc != 0 && refusedSecret(kvGetErrNum())};
}

QString afterRefusal(Secret secret, unsigned long errorNumber)
{
    if (!refusedSecret(errorNumber))
        return {};
    unsigned long state = 0;
    const bool known = kvGetPinFlags(&state) == 0;
    // The flags' query clears the error number that the box describes.
    ErrNum = errorNumber;
    const Flags flags = flagsOf(secret);
    // CKR_PIN_LOCKED is enough even when the flags cannot be read. With CKR_PIN_INCORRECT, a
    // locked flag means the secret is blocked now, and it is tested before final try so that it
    // wins when both are set.
    if (errorNumber == CKR_PIN_LOCKED || (known && (state & flags.locked)))
        return QStringLiteral("\n\n") + blockedText(secret);
    if (known && (state & flags.finalTry))
        return QStringLiteral("\n\n") + lastTryLeftText(secret);
    return {};
}

} // namespace pinstate
