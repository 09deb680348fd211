#include "dialogs/errorbox.h"

#include <QCoreApplication>

Notice critical(const QString& text)
{
    return Notice(QMessageBox::Critical, text);
}

Notice warning(const QString& text)
{
    return Notice(QMessageBox::Warning, text);
}

Notice information(const QString& text, QMessageBox::StandardButton button)
{
    return Notice(QMessageBox::Information, text, button);
}

Notice failure(Exception::Code code)
{
    return critical(Exception(code, QString()).getMessage());
}

void report(QWidget* parent, const QString& title, const Notice& notice)
{
    QWidget* over = notice.ownWindow ? nullptr : parent;
    const QString& shownTitle = notice.title.isEmpty() ? title : notice.title;
    switch (notice.icon) {
    case QMessageBox::Warning:
        QMessageBox::warning(over, shownTitle, notice.text, notice.button);
        break;
    case QMessageBox::Information:
        QMessageBox::information(over, shownTitle, notice.text, notice.button);
        break;
    default:
        QMessageBox::critical(over, shownTitle, notice.text, notice.button);
        break;
    }
}

QString caughtErrorText()
{
    try {
        throw;
    } catch (const Exception& e) {
        return e.getMessage();
    } catch (...) {
        return QCoreApplication::translate("ErrorBox",
                                           "Errore generico nell'esecuzione dell'applicazione");
    }
}

void showCaughtError(QWidget* parent, const QString& title)
{
    report(parent, title, critical(caughtErrorText()));
}
