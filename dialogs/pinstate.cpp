#include "dialogs/pinstate.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace pinstate {

namespace {

QString tr(const char* text)
{
    // The context is given by hand because these are free functions, with no class of their own to
    // supply one.
    return QApplication::translate("pinstate", text);
}

} // namespace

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

QString afterRefusalText(Secret secret, kv::device::PinAdvice advice)
{
    using kv::device::PinAdvice;
    switch (advice) {
    case PinAdvice::NowBlocked:
    case PinAdvice::WasBlocked:
        return QStringLiteral("\n\n") + blockedText(secret);
    case PinAdvice::OneTryLeft:
        return QStringLiteral("\n\n") + lastTryLeftText(secret);
    default:
        return {};
    }
}

} // namespace pinstate
