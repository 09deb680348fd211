#include "dialogs/pinstate.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "cardlib/kvP11.h"

namespace pinstate {

namespace {

QString tr(const char* text)
{
    return QApplication::translate("pinstate", text);
}

struct Flags
{
    CK_FLAGS countLow;
    CK_FLAGS finalTry;
    CK_FLAGS locked;
};

Flags flagsOf(Secret secret)
{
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
    question.setEscapeButton(cancel);
    question.exec();
    return question.clickedButton() == ok;
}

} // namespace

QString countLowText(Secret secret)
{
    if (secret == Secret::Puk)
        return tr("ATTENZIONE: è già stato digitato un PUK errato.\n"
                  "I prossimi tentativi errati vengono contati: esauriti i tentativi il PUK "
                  "si blocca e il dispositivo di firma non può più essere sbloccato.");
    return tr("ATTENZIONE: è già stato digitato un PIN errato.\n"
              "I prossimi tentativi errati vengono contati: esauriti i tentativi il PIN si "
              "blocca.");
}

QString finalTryText(Secret secret)
{
    if (secret == Secret::Puk)
        return tr("ATTENZIONE: resta un solo tentativo.\n"
                  "Un altro PUK errato blocca per sempre il dispositivo di firma.\n\n"
                  "Proseguire?");
    return tr("ATTENZIONE: resta un solo tentativo.\n"
              "Un altro PIN errato blocca il dispositivo di firma.\n\n"
              "Proseguire?");
}

QString lockedText(Secret secret)
{
    if (secret == Secret::Puk)
        return tr("Il PUK del dispositivo di firma è bloccato: nessun tentativo è stato fatto.\n"
                  "Il dispositivo di firma non può più essere sbloccato: rivolgersi all'ente "
                  "che lo ha rilasciato.");
    return tr("Il PIN del dispositivo di firma è bloccato: nessun tentativo è stato fatto.\n"
              "Per sbloccarlo usare la funzione \"Sblocco PIN\" con il PUK della busta "
              "sigillata.");
}

Answer checkBeforeLogin(QWidget* parent, const QString& title, Secret secret, WaitCursor& cursor)
{
    unsigned long state = 0;
    if (kvGetPinFlags(&state) != 0)
        return Answer::Go; // unknown: the login itself tells what is wrong

    const Flags flags = flagsOf(secret);
    const bool wasShown = cursor.shown();
    if (state & flags.locked) {
        cursor.restore();
        QMessageBox::critical(parent, title, lockedText(secret));
        kvFinalize();
        return Answer::Locked;
    }
    if (state & flags.finalTry) {
        cursor.restore();
        if (!confirmFinalTry(parent, title, secret)) {
            kvFinalize();
            return Answer::Cancelled;
        }
    } else if (state & flags.countLow) {
        cursor.restore();
        QMessageBox::warning(parent, title, countLowText(secret));
    }
    if (wasShown)
        cursor.show();
    return Answer::Go;
}

} // namespace pinstate
