#include "dialogs/deviceopener.h"

#include <array>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "cardlib/device.h"
#include "cardlib/kvP11.h"
#include "resources/resourceimage.h"

void WaitCursor::show()
{
    // Qt stacks override cursors: a second push would need a second restore, so the flag limits
    // this owner to one.
    if (active)
        return;
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    active = true;
}

void WaitCursor::restore()
{
    if (!active)
        return;
    QApplication::restoreOverrideCursor();
    active = false;
}

namespace device {

bool askRetry(const RetryBox& box)
{
    QMessageBox question(box.parent);
    question.setIcon(QMessageBox::Warning);
    question.setWindowTitle(box.title);
    question.setText(box.text);
    if (!box.windowIcon.isEmpty())
        question.setWindowIcon(resourceIcon(box.windowIcon));
    QPushButton* ok =
        question.addButton(QApplication::translate("device", "Ok"), QMessageBox::AcceptRole);
    QPushButton* cancel =
        question.addButton(QApplication::translate("device", "Annulla"), QMessageBox::RejectRole);
    question.setDefaultButton(cancel);
    question.setEscapeButton(cancel);
    question.exec();
    // Escape or closing the frame counts as the escape button, "Annulla", and gives false.
    return question.clickedButton() == ok;
}

bool probeCard(const QByteArray& reader, const QString& atrTable, const RetryBox& box,
               WaitCursor& cursor, ProbeCursor during)
{
    QByteArray readerName = reader;
    QByteArray atrIni = kv::device::nativePath(atrTable);
    for (;;) {
        // The module name is not used: the lookup only tells that the card
        // answers and is known.
        std::array<char, 64> module{};
        if (kvGetPKCS11FromATRLite(readerName.data(), module.data(), atrIni.data()) == 0)
            return true;
        cursor.restore();
        if (!askRetry(box))
            return false;
        if (during == ProbeCursor::Wait)
            cursor.show();
    }
}

Opened openDevice(const QByteArray& reader, const QString& atrTable, const RetryBox& box,
                  WaitCursor& cursor, kv::device::Session& session, ProbeCursor during)
{
    if (kv::device::isToken(reader))
        return session.openToken() ? Opened::Token : Opened::TokenFailed;
    if (!probeCard(reader, atrTable, box, cursor, during))
        return Opened::GaveUp;
    return session.openCard(reader, atrTable) ? Opened::Card : Opened::CardFailed;
}

} // namespace device
