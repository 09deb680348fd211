// Qt's own texts, after the start-up's preparation: the standard buttons of
// the message boxes and of the proxy dialog's button box, and the save
// dialog of "Salva su file..." opened the way the program opens it, all in
// Italian.
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include "dialogs/CertPages.h"

namespace {

bool catalogueInstalled()
{
    return QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_it.qm");
}

// What a save dialog shows, read as soon as it is the active modal window;
// then it is cancelled.
struct SeenDialog
{
    bool seen = false;
    QMap<QString, QString> labels;   // object name -> text
    QMap<QString, QString> toolTips; // object name -> tool tip
    QStringList buttons;             // the dialog's push buttons, in order
    QStringList headers;             // the detail view's column titles
};

} // namespace

class QtTextsTest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        if (!catalogueInstalled())
            QSKIP("Qt's Italian catalogue qtbase_it.qm is missing (package "
                  "qt6-translations-l10n, scripts/install-deps.sh)");
    }

    void standardButtons_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("text");
        QTest::newRow("Cancel") << int(QMessageBox::Cancel) << "Annulla";
        QTest::newRow("Close") << int(QMessageBox::Close) << "Chiudi";
        QTest::newRow("Yes") << int(QMessageBox::Yes) << QString::fromUtf8("&Sì");
        QTest::newRow("Save") << int(QMessageBox::Save) << "Salva";
        QTest::newRow("Open") << int(QMessageBox::Open) << "Apri";
    }
    void standardButtons()
    {
        QFETCH(int, button);
        QFETCH(QString, text);
        const auto standard = static_cast<QMessageBox::StandardButton>(button);
        QMessageBox box(QMessageBox::Warning, "Vaki Util", "Testo", standard);
        QCOMPARE(box.button(standard)->text(), text);

        QDialogButtonBox buttons(static_cast<QDialogButtonBox::StandardButton>(button));
        QCOMPARE(buttons.button(static_cast<QDialogButtonBox::StandardButton>(button))->text(),
                 text);
    }

    // The static call of the certificate page, with its caption, name and
    // filters: whatever dialog the platform gives, its texts are Italian.
    void saveDialog()
    {
        SeenDialog seen;
        QTimer watcher;
        watcher.setInterval(10);
        connect(&watcher, &QTimer::timeout, [&seen] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || seen.seen || !dialog->isVisible())
                return;
            seen.seen = true;
            for (auto* label : dialog->findChildren<QLabel*>())
                if (label->isVisible() && !label->objectName().isEmpty())
                    seen.labels.insert(label->objectName(), label->text());
            for (auto* button : dialog->findChildren<QAbstractButton*>()) {
                if (!button->isVisible())
                    continue;
                if (!button->objectName().isEmpty() && !button->toolTip().isEmpty())
                    seen.toolTips.insert(button->objectName(), button->toolTip());
                if (qobject_cast<QPushButton*>(button) != nullptr)
                    seen.buttons << button->text();
            }
            if (auto* view = dialog->findChild<QTreeView*>("treeView"))
                for (int i = 0; i < view->model()->columnCount(); ++i)
                    seen.headers << view->model()->headerData(i, Qt::Horizontal).toString();
            dialog->reject();
        });
        watcher.start();

        const QString chosen = QFileDialog::getSaveFileName(
            nullptr, "QFileDialog::getSaveFileName()", "certificate.cer",
            "All Files (*);;Certificate Files (*.cer)");
        watcher.stop();

        QVERIFY(seen.seen);
        QVERIFY(chosen.isEmpty());
        const QMap<QString, QString> labels{{"lookInLabel", "Cerca in:"},
                                            {"fileNameLabel", "&Nome del file:"},
                                            {"fileTypeLabel", "File di tipo:"}};
        QCOMPARE(seen.labels, labels);
        const QMap<QString, QString> toolTips{{"backButton", "Indietro"},
                                              {"forwardButton", "Vai avanti"},
                                              {"toParentButton", "Cartella superiore"},
                                              {"newFolderButton", "Crea nuova cartella"},
                                              {"listModeButton", "Vista a elenco"},
                                              {"detailModeButton", "Vista dettagliata"}};
        QCOMPARE(seen.toolTips, toolTips);
        QCOMPARE(seen.buttons, (QStringList{"&Salva", "Annulla"}));
        QCOMPARE(seen.headers, (QStringList{"Nome", "Dimensione", "Tipo", "Data di modifica"}));
    }

    // The certificate page's own English texts (its save dialog's caption
    // and filter names) come out Italian through the program's catalogue,
    // while its code keeps them as they are.
    void certificatePageSaveDialog()
    {
        QTemporaryDir dir;
        QProcess openssl;
        openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                  dir.filePath("k.pem"), "-subj", "/CN=PROVA", "-days", "1",
                                  "-outform", "DER", "-out", dir.filePath("c.der")});
        QVERIFY(openssl.waitForFinished(60000) && openssl.exitCode() == 0);
        QFile der(dir.filePath("c.der"));
        QVERIFY(der.open(QIODevice::ReadOnly));
        CertPages page(der.readAll(), "PROVA", 0x40, nullptr);
        page.show();

        QString title;
        QStringList filters;
        QTimer watcher;
        watcher.setInterval(10);
        connect(&watcher, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible() || !title.isEmpty())
                return;
            title = dialog->windowTitle();
            filters = dialog->nameFilters();
            dialog->reject();
        });
        watcher.start();
        QPushButton* save = nullptr;
        for (auto* button : page.findChildren<QPushButton*>())
            if (button->text() == "Salva su file...")
                save = button;
        QVERIFY(save != nullptr);
        save->click();
        watcher.stop();
        QCOMPARE(title, QString("Salva il certificato"));
        QCOMPARE(filters, (QStringList{"Tutti i file (*)", "File di certificato (*.cer)"}));
    }
};

int runQtTextsTest(int argc, char** argv)
{
    QtTextsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_qttexts.moc"
