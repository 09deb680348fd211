// The main window: its actions with their menus and tool bars, its fixed
// content, and the actions that only show a box or close the window.
#include <QAction>
#include <QBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSettings>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolBar>
#include <QtTest>

#include "app/duraruvo.h"
#include "shellfixture.h"

namespace {

// The entries of a menu or tool bar: action object names, "-" for separators.
QStringList entriesOf(QWidget* container)
{
    QStringList names;
    for (QAction* action : container->actions())
        names << (action->isSeparator() ? QString("-") : action->objectName());
    return names;
}

// The box layout that holds `widget` directly, searched from `layout` down.
QBoxLayout* boxHolding(QLayout* layout, QWidget* widget)
{
    // Items that hold a widget or a spacer have no layout, so the recursion passes null here and
    // ends.
    if (layout == nullptr)
        return nullptr;
    // indexOf() looks at a layout's own items alone, which is why nested layouts need the loop
    // below.
    auto* box = qobject_cast<QBoxLayout*>(layout);
    if (box != nullptr && box->indexOf(widget) >= 0)
        return box;
    for (int i = 0; i < layout->count(); ++i) {
        if (QBoxLayout* inner = boxHolding(layout->itemAt(i)->layout(), widget))
            return inner;
    }
    return nullptr;
}

// QImage comparison takes the pixel format into account, and a picture that went through a pixmap
// may have another format than the loaded one. Both sides are therefore brought to one format
// first.
QImage asArgb(QImage const& image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// A fixture and a window are built anew in each test that needs them, the fixture first, since the
// window starts from the folders that the fixture sets up. Being declared first, the fixture also
// outlives the window.
class MainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void actions_data();
    void actions();
    void actionsCreatedInTableOrder();
    void menusAndToolBars();
    void windowContent();
    void makerLabel();
    void imagesAreDrawn_data();
    void imagesAreDrawn();
    void signaturePinOnlyWarns();
    void exitSavesGeometry();
};

void MainWindowTest::actions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shortcut");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QString>("menu");
    QTest::addColumn<int>("menuIndex"); // separators count
    // A null name and index -1 mark an action that has no tool bar button.
    QTest::addColumn<QString>("toolBar");
    QTest::addColumn<int>("toolBarIndex");

    // Menu and tool bar positions are independent: this action is first in its menu but second in
    // its tool bar, after the reader choice.
    QTest::newRow("verifica") << "verificaAct"
                              << ":/images/verificaSC.png"
                              << "&Verifica Dispositivo di Firma"
                              << "Ctrl+V"
                              << "Verifica il supporto del Dispositivo di Firma utilizzato"
                              << "&Strumenti" << 0 << "File" << 1;
    QTest::newRow("cambioPIN") << "cambioPINAct"
                               << ":/images/cambioPIN.png"
                               << "&Cambio PIN"
                               << "Ctrl+C"
                               << "Permette di cambiare il PIN della Smart Card"
                               << "&Strumenti" << 3 << "File" << 4;
    QTest::newRow("sblocco") << "sbloccoAct"
                             << ":/images/sbloccoPIN.png"
                             << "&Sblocco PIN"
                             << "Ctrl+S"
                             << "Permette lo sblocco del PIN della Smart Card"
                             << "&Strumenti" << 4 << "File" << 5;
    QTest::newRow("attivazione")
        << "attivazioneAct"
        << ":/images/attivazionePIN.png"
        << "&Attivazione PIN di Firma"
        << "Ctrl+A"
        << "Permette di effettuare la prima Attivazione del Dispositivo di Firma"
        << "&Strumenti" << 1 << "File" << 6;
    QTest::newRow("impostazione") << "impostazioneAct"
                                  << ":/images/imp_2_pin.png"
                                  << "PIN di &Firma"
                                  << "Ctrl+F"
                                  << "Permette l'impostazione del PIN alternativo di Firma"
                                  << "&Strumenti" << 5 << "File" << 3;
    QTest::newRow("leggiCert")
        << "leggiCertAct"
        << ":/images/leggiCert.png"
        << "&Mostra Certificati"
        << "Ctrl+M"
        << "Mostra l'elenco dei certificati presenti nel Dispositivo di Firma"
        << "&Strumenti" << 2 << "File" << 2;
    QTest::newRow("lettore") << "lettoreAct"
                             << ":/images/lettore.png"
                             << "Scelta &Lettore"
                             << "Ctrl+L"
                             << "Scelta del Lettore di SmartCard"
                             << "&Impostazioni" << 0 << "File" << 0;
    // Index 2 because the separator after the reader choice takes index 1; the second separator
    // puts the exit action at 4.
    QTest::newRow("proxy") << "proxyAct"
                           << ":/images/proxy.png"
                           << "Configurazione &Proxy"
                           << "Ctrl+P"
                           << "Imposta i parametri per il Proxy"
                           << "&Impostazioni" << 2 << QString() << -1;
    // A null shortcut text makes an empty QKeySequence, which equals that of an action without a
    // shortcut.
    QTest::newRow("note") << "noteAct"
                          << ":/images/about.png"
                          << "Note di Rilascio" << QString()
                          << "Note sul Rilascio della versione corrente di VaKi Util"
                          << "Aiuto" << 0 << QString() << -1;
    QTest::newRow("guida") << "guidaAct"
                           << ":/images/info.png"
                           << "&Guida"
                           << "F1"
                           << "Guida all'utilizzo di Vaki Util"
                           << "Aiuto" << 1 << QString() << -1;
    QTest::newRow("about") << "aboutAct"
                           << ":/images/about.png"
                           << "&Informazioni su VaKi Util"
                           << "Ctrl+I"
                           << "Informazioni su Vaki Util"
                           << "Aiuto" << 3 << QString() << -1;
    QTest::newRow("exit") << "exitAct"
                          << ":/images/esci.png"
                          << "&Esci"
                          << "Ctrl+E"
                          << "Chiude ed esce dall'applicazione"
                          << "&Impostazioni" << 4 << "Other" << 0;
    QTest::newRow("firmaVerifica") << "firmaVerificaAct"
                                   << ":/images/certificate.png"
                                   << "Firma e verifica file..." << QString()
                                   << "Apre e verifica file firmati e ne estrae il documento"
                                   << "&Strumenti" << 6 << "File" << 7;
}

void MainWindowTest::actions()
{
    QFETCH(QString, name);
    QFETCH(QString, icon);
    QFETCH(QString, text);
    QFETCH(QString, shortcut);
    QFETCH(QString, tip);
    QFETCH(QString, menu);
    QFETCH(int, menuIndex);
    QFETCH(QString, toolBar);
    QFETCH(int, toolBarIndex);

    ShellFixture fixture;
    duraruvo window;
    auto* action = window.findChild<QAction*>(name);
    QVERIFY(action != nullptr);
    // The window is the action's parent, which actionsCreatedInTableOrder() relies on when it
    // lists the window's direct children.
    QCOMPARE(action->parent(), &window);
    QCOMPARE(action->text(), text);
    QCOMPARE(action->shortcut(), QKeySequence(shortcut));
    QCOMPARE(action->toolTip(), tip);
    QCOMPARE(action->statusTip(), tip);

    QVERIFY(!action->icon().isNull());
    // The picture is loaded straight from the resources to learn its size; asking the icon for a
    // pixmap of that size avoids scaling, which would change pixels.
    const QImage resource(icon);
    QVERIFY2(!resource.isNull(), qPrintable(icon));
    QCOMPARE(asArgb(action->icon().pixmap(resource.size()).toImage()), asArgb(resource));

    QMenu* holder = nullptr;
    // findChildren() also goes down into submenus, and the action has to be in the menu's own list
    // to count.
    for (QMenu* candidate : window.menuBar()->findChildren<QMenu*>())
        if (candidate->actions().contains(action))
            holder = candidate;
    QVERIFY(holder != nullptr);
    QCOMPARE(holder->title(), menu);
    QCOMPARE(holder->actions().indexOf(action), menuIndex);

    QToolBar* bar = nullptr;
    for (QToolBar* candidate : window.findChildren<QToolBar*>())
        if (candidate->actions().contains(action))
            bar = candidate;
    if (toolBar.isEmpty()) {
        QCOMPARE(bar, nullptr);
    } else {
        QVERIFY(bar != nullptr);
        QCOMPARE(bar->windowTitle(), toolBar);
        QCOMPARE(bar->actions().indexOf(action), toolBarIndex);
    }
}

void MainWindowTest::actionsCreatedInTableOrder()
{
    ShellFixture fixture;
    duraruvo window;

    QStringList created;
    // QObject keeps children in the order they were added, so this list shows the order of
    // creation. Direct children alone are taken, because menus and tool bars bring actions of
    // their own, parented to themselves.
    for (QAction* action : window.findChildren<QAction*>(Qt::FindDirectChildrenOnly))
        created << action->objectName();
    QCOMPARE(created,
             QStringList({"verificaAct", "cambioPINAct", "sbloccoAct", "attivazioneAct",
                          "impostazioneAct", "leggiCertAct", "lettoreAct", "proxyAct", "noteAct",
                          "guidaAct", "aboutAct", "exitAct", "firmaVerificaAct"}));
}

// The whole layout at once, so that no extra entry slips in.
void MainWindowTest::menusAndToolBars()
{
    ShellFixture fixture;
    duraruvo window;

    QStringList topLevel;
    for (QAction* entry : window.menuBar()->actions())
        topLevel << (entry->isSeparator() ? QString("-") : entry->text());
    QCOMPARE(topLevel, QStringList({"&Impostazioni", "&Strumenti", "-", "Aiuto"}));

    QCOMPARE(entriesOf(window.findChild<QMenu*>("settingsMenu")),
             QStringList({"lettoreAct", "-", "proxyAct", "-", "exitAct"}));
    QCOMPARE(entriesOf(window.findChild<QMenu*>("toolsMenu")),
             QStringList({"verificaAct", "attivazioneAct", "leggiCertAct", "cambioPINAct",
                          "sbloccoAct", "impostazioneAct", "firmaVerificaAct"}));
    QCOMPARE(entriesOf(window.findChild<QMenu*>("helpMenu")),
             QStringList({"noteAct", "guidaAct", "-", "aboutAct"}));

    auto* fileBar = window.findChild<QToolBar*>("fileToolBar");
    auto* otherBar = window.findChild<QToolBar*>("otherToolBar");
    QVERIFY(fileBar != nullptr && otherBar != nullptr);
    // Not the menu's order: the activation comes second in the tools menu and seventh here.
    QCOMPARE(entriesOf(fileBar),
             QStringList({"lettoreAct", "verificaAct", "leggiCertAct", "impostazioneAct",
                          "cambioPINAct", "sbloccoAct", "attivazioneAct", "firmaVerificaAct"}));
    QCOMPARE(fileBar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QCOMPARE(entriesOf(otherBar), QStringList({"exitAct"}));
    QCOMPARE(otherBar->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    QCOMPARE(window.iconSize(), QSize(32, 32));
}

void MainWindowTest::windowContent()
{
    ShellFixture fixture;
    duraruvo window;

    QCOMPARE(window.windowTitle(), QString("Vaki  Util"));
    // 48 by 48 is the picture's own size, as imagesAreDrawn() checks, so no scaling disturbs the
    // comparison.
    QCOMPARE(asArgb(window.windowIcon().pixmap(QSize(48, 48)).toImage()),
             asArgb(QImage(":/images/duraruvo.png")));

    auto* text = qobject_cast<QTextEdit*>(window.centralWidget());
    QVERIFY(text != nullptr);
    QVERIFY(text->isReadOnly());
    QVERIFY(text->toHtml().contains("src=\":/images/duraruvo2.png\""));
    QVERIFY(!text->toHtml().contains("href"));
    // A text document represents an inline image by one object replacement character, so this
    // equality proves that the image is the only content.
    QCOMPARE(text->toPlainText(), QString(QChar::ObjectReplacementCharacter));
    // Opens on the top of the logo.
    window.show();
    // Scroll bar ranges depend on the laid-out window, so the checks wait until it is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(text->verticalScrollBar()->value() <= text->document()->documentMargin());
    // Shows that the content is taller than the view. Without something to scroll, the position
    // check above would pass for any starting point.
    QVERIFY(text->verticalScrollBar()->maximum() > 0);
}

// The maker's name, two blanks either side inside its colour, at the left of
// the status bar, where the actions' status tips take its place for a while.
void MainWindowTest::makerLabel()
{
    ShellFixture fixture;
    duraruvo window;
    window.show();
    // isVisible() is false for children of a window that isn't shown, and the checks at the end
    // depend on it.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    auto* maker = window.statusBar()->findChild<QLabel*>("makerLabel");
    QVERIFY(maker != nullptr);
    QCOMPARE(maker->parent(), window.statusBar()); // the status bar adopts the label
    // With AutoText the label guesses the format from the text, so the markup has to be
    // recognisable as rich text; otherwise the tags would be shown as typed.
    QCOMPARE(maker->textFormat(), Qt::AutoText);
    QVERIFY(Qt::mightBeRichText(maker->text()));
    // Parsing the markup compares what a user sees and not how it is written. HTML collapses
    // ordinary runs of blanks, so the two on either side survive only if the markup keeps them.
    QTextDocument shown;
    shown.setHtml(maker->text());
    QCOMPARE(shown.toPlainText(), QString("  Korvane  "));
    QCOMPARE(shown.blockCount(), 1);
    // A fragment is a run of one format, so the loop also covers the outer blanks if they are
    // formatted apart from the name.
    for (auto fragment = shown.firstBlock().begin(); !fragment.atEnd(); ++fragment)
        QCOMPARE(fragment.fragment().charFormat().foreground().color(), QColor("darkblue"));
    QCOMPARE(maker->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
    QCOMPARE(maker->font().family(), QString("Times"));
    QCOMPARE(maker->font().pointSize(), 11);
    QCOMPARE(maker->font().weight(), QFont::Bold);
    QVERIFY(!maker->font().italic());

    // The row of widgets may be nested inside the status bar's outer layout, so it is searched for
    // and not assumed.
    QBoxLayout* row = boxHolding(window.statusBar()->layout(), maker);
    QVERIFY(row != nullptr);
    QCOMPARE(row->indexOf(maker), 1); // after the status bar's leading spacing
    QCOMPARE(row->stretch(row->indexOf(maker)), 0);
    QVERIFY(maker->isVisible());

    auto* verifica = window.findChild<QAction*>("verificaAct");
    // Sends the status tip as hovering over the menu entry would. A temporary message hides
    // widgets added with addWidget(), while permanent ones stay, so this also checks how the label
    // was added.
    verifica->showStatusText(&window);
    QCOMPARE(window.statusBar()->currentMessage(), verifica->statusTip());
    QVERIFY(!maker->isVisible());

    window.statusBar()->clearMessage();
    QVERIFY(maker->isVisible());
}

void MainWindowTest::imagesAreDrawn_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");

    QTest::newRow("logo") << "duraruvo2" << QSize(1000, 568);
    QTest::newRow("window icon") << "duraruvo" << QSize(48, 48);
    QTest::newRow("about") << "about" << QSize(48, 48);
    QTest::newRow("info") << "info" << QSize(32, 32);
    for (const char* icon : {"verificaSC", "cambioPIN", "sbloccoPIN", "attivazionePIN", "imp_2_pin",
                             "leggiCert", "lettore", "proxy", "esci"})
        QTest::newRow(icon) << icon << QSize(48, 48);
}

// Each image has its size and a drawing: several colours, not one flat square.
void MainWindowTest::imagesAreDrawn()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);

    const QImage image(":/images/" + name + ".png");
    QVERIFY(!image.isNull());
    QCOMPARE(image.size(), size);
    QSet<QRgb> colours;
    // Samples every second pixel in both directions: a 48 by 48 icon gives 24 times 24, so 576
    // samples, and the 1000 by 568 logo 500 times 284, so 142000.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    // Alpha is part of a QRgb, so pixels that differ in transparency alone count as separate
    // colours. The count is put in the message for a failing row.
    QVERIFY2(colours.size() >= 4, qPrintable(QString::number(colours.size())));
}

void MainWindowTest::signaturePinOnlyWarns()
{
    ShellFixture fixture;
    duraruvo window;
    // Boxes from the start-up are dropped, so that a count of 1 means the action's own warning.
    fixture.boxes.clear();

    window.findChild<QAction*>("impostazioneAct")->trigger();

    QCOMPARE(fixture.boxes.boxes().size(), 1);
    const RecordedBox box = fixture.boxes.boxes().first();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QCOMPARE(box.title, QString("PIN alternativo di Firma"));
    QCOMPARE(box.text, QString("Funzione non implementata; \nIl PIN di firma e il PIN di carta "
                               "devono essere coincidenti"));
    QCOMPARE(box.buttons.size(), 1);
    // The window's position is written when the exit action closes it, as exitSavesGeometry()
    // shows. Its absence means that the warning neither closed the window nor stored its place.
    QVERIFY(!QSettings(fixture.userFile("vaki.ini"), QSettings::IniFormat)
                 .contains("Windows/duraruvo_pos"));
}

void MainWindowTest::exitSavesGeometry()
{
    ShellFixture fixture;
    duraruvo window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Moved and resized after the window is exposed, so that its first placement on screen comes
    // before these values and not after them.
    window.move(310, 220);
    window.resize(900, 350);

    window.findChild<QAction*>("exitAct")->trigger();

    QVERIFY(!window.isVisible());
    // The window object still exists here, so the values must have been stored by the exit action
    // and not by its destructor.
    QSettings settings(fixture.userFile("vaki.ini"), QSettings::IniFormat);
    QCOMPARE(settings.value("Windows/duraruvo_pos").toPoint(), QPoint(310, 220));
    QCOMPARE(settings.value("Windows/duraruvo_size").toSize(), QSize(900, 350));
    // The reader name comes from the installed vaki.ini; saving the geometry has to leave it in
    // the user's file.
    QCOMPARE(settings.value("Settings/reader").toString(), QString("Marvok"));
}

int runMainWindowTest(int argc, char** argv)
{
    MainWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mainwindow.moc"
