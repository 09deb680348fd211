// The program's style: Fusion, with the tool bar extension icons fetched
// when first needed. Whatever asks for them and however they are drawn, they
// must be Fusion's own.
#include <memory>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>
#include <QtTest>

#include "app/applicationstyle.h"

namespace {

// QImage's comparison takes the pixel format into account, and a pixmap's image may or may not
// carry alpha. Bringing both sides to one format leaves the size and the pixels to decide.
QImage asArgb(QPixmap const& pixmap)
{
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
}

// A small main window whose menu bar and tool bar both hold more than fits,
// so that each shows its extension button.
class CrowdedWindow : public QMainWindow
{
public:
    // Twelve menus and twelve actions are put in a window 160 pixels wide, far less than their
    // titles need, so both bars overflow at once.
    CrowdedWindow()
    {
        QToolBar* tools = addToolBar(QStringLiteral("Azioni"));
        for (int i = 0; i < 12; ++i) {
            menuBar()->addMenu(QStringLiteral("Menu %1").arg(i));
            tools->addAction(QStringLiteral("Azione %1").arg(i));
        }
        setCentralWidget(new QWidget);
        resize(160, 100);
    }

    // The extension buttons on screen.
    int visibleExtensions() const
    {
        // A tool button made for an action has that action as its default; an extension button has
        // none. A bar without overflow keeps its extension button hidden, hence the visibility
        // check.
        int count = 0;
        for (QToolButton* button : findChildren<QToolButton*>()) {
            if (button->isVisible() && button->defaultAction() == nullptr)
                ++count;
        }
        return count;
    }
};

// Takes a freshly made style, because QApplication becomes its owner and deletes the one set
// before. The style is set before the window is built, so the bars are laid out under it from the
// start. If the window is never exposed the image is null and the count is left untouched.
QImage crowdedWindowUnder(QStyle* style, int* extensions)
{
    QApplication::setStyle(style);
    CrowdedWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return QImage();
    *extensions = window.visibleExtensions();
    return asArgb(window.grab());
}

// The kinds of widget the dialogs are made of, in one window.
std::unique_ptr<QWidget> dialogWidgets()
{
    auto tabs = std::make_unique<QTabWidget>();
    auto* page = new QWidget;
    auto* form = new QFormLayout(page);
    auto* pin = new QLineEdit;
    pin->setEchoMode(QLineEdit::Password);
    pin->setInputMask("99999999");
    form->addRow("PIN", pin);
    auto* choice = new QComboBox;
    choice->addItems({"Virtual PCD 00 00", "Marvok"});
    form->addRow("Lettore", choice);
    form->addRow(new QCheckBox("Usa proxy"));
    auto* list = new QListWidget;
    list->addItems({"Mario Rossi", "Luigi Verdi"});
    // A selected row and, below, a default button bring the highlighted ways of drawing into the
    // picture too.
    list->setCurrentRow(1);
    form->addRow(list);
    auto* ok = new QPushButton("Ok");
    ok->setDefault(true);
    form->addRow(ok);
    tabs->addTab(page, "HTTP");
    tabs->addTab(new QWidget, "LDAP");
    // A fixed size gives both pictures the same dimensions whatever size each style would suggest.
    tabs->resize(320, 280);
    return tabs;
}

std::unique_ptr<QWidget> messageBox()
{
    auto box = std::make_unique<QMessageBox>(QMessageBox::Warning, "Lettore SmartCard",
                                             "Inserire la carta nel lettore",
                                             QMessageBox::Ok | QMessageBox::Cancel);
    // The detailed text also makes the box add its button for showing the details.
    box->setDetailedText("Dettagli");
    return box;
}

// Anything but "message box" gives the tabbed form, which is how the row "form" is served.
std::unique_ptr<QWidget> build(QString const& kind)
{
    return kind == "message box" ? messageBox() : dialogWidgets();
}

// As with the crowded window, the style passes to QApplication and must be in place before the
// widgets exist. A null image means that the window was not exposed.
QImage widgetUnder(QStyle* style, QString const& kind)
{
    QApplication::setStyle(style);
    std::unique_ptr<QWidget> widget = build(kind);
    widget->show();
    if (!QTest::qWaitForWindowExposed(widget.get()))
        return QImage();
    return asArgb(widget->grab());
}

} // namespace

class StyleTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void extensionIconsAreFusions_data();
    void extensionIconsAreFusions();
    void otherIconsAreFusions();
    void crowdedBarsLookTheSame();
    void dialogsLookTheSame_data();
    void dialogsLookTheSame();

private:
    // The reference the icons are compared with. It is not handed to QApplication::setStyle, which
    // would take it over and delete it at the next change of style.
    std::unique_ptr<QStyle> fusion;
};

// When this check fails QtTest skips the test functions, so they can use the reference without
// testing it for null.
void StyleTest::initTestCase()
{
    fusion.reset(QStyleFactory::create("Fusion"));
    QVERIFY(fusion);
}

void StyleTest::cleanupTestCase()
{
    // The other tests of this program run with the program's style.
    QApplication::setStyle(new ApplicationStyle);
}

// The size is in logical pixels and the scale is the device pixel ratio: 16 at scale 2 asks for up
// to 32 device pixels a side, 12 at scale 1.5 for up to 18. That last row also runs right to left.
void StyleTest::extensionIconsAreFusions_data()
{
    QTest::addColumn<int>("which");
    QTest::addColumn<bool>("rightToLeft");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qreal>("scale");
    const int horizontal = QStyle::SP_ToolBarHorizontalExtensionButton;
    const int vertical = QStyle::SP_ToolBarVerticalExtensionButton;
    QTest::newRow("horizontal, 16") << horizontal << false << QSize(16, 16) << 1.0;
    QTest::newRow("horizontal, right to left") << horizontal << true << QSize(16, 16) << 1.0;
    QTest::newRow("horizontal, 32") << horizontal << false << QSize(32, 32) << 1.0;
    QTest::newRow("horizontal, 16 at scale 2") << horizontal << false << QSize(16, 16) << 2.0;
    QTest::newRow("horizontal, 12 at scale 1.5") << horizontal << true << QSize(12, 12) << 1.5;
    QTest::newRow("vertical, 10") << vertical << false << QSize(10, 10) << 1.0;
    QTest::newRow("vertical, 20 at scale 2") << vertical << false << QSize(20, 20) << 2.0;
}

void StyleTest::extensionIconsAreFusions()
{
    QFETCH(int, which);
    QFETCH(bool, rightToLeft);
    QFETCH(QSize, size);
    QFETCH(qreal, scale);
    const auto pixmap = static_cast<QStyle::StandardPixmap>(which);
    QStyleOption option;
    option.direction = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;

    ApplicationStyle ours;
    // Asked for with an option that is gone before the icon is first drawn.
    QIcon icon;
    {
        const QStyleOption passing = option;
        icon = ours.standardIcon(pixmap, &passing);
    }
    // The reference icon gets the option that is still alive, with the same direction. A null icon
    // here would make the comparisons below meaningless.
    const QIcon expected = fusion->standardIcon(pixmap, &option);
    QVERIFY(!expected.isNull());

    QCOMPARE(icon.isNull(), false);
    QCOMPARE(icon.availableSizes(), expected.availableSizes());
    QCOMPARE(icon.actualSize(size), expected.actualSize(size));
    // The disabled look is asked for as well, since it may be derived from the normal one by a
    // separate step.
    for (QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
        const QPixmap got = icon.pixmap(size, scale, mode);
        const QPixmap want = expected.pixmap(size, scale, mode);
        QCOMPARE(got.size(), want.size());
        // Two pixmaps with equal pixels but different ratios would be drawn at different sizes.
        QCOMPARE(got.devicePixelRatio(), want.devicePixelRatio());
        QCOMPARE(asArgb(got), asArgb(want));
    }

    // Painted straight onto a surface, as a tool button draws it.
    QImage painted(size * 2, QImage::Format_ARGB32);
    // Both images are still uninitialised here; the fills give them the same background, and the
    // first one separates their shared data. At twice the size, 16 becomes a 32 pixel square, so
    // placement and scaling are compared too.
    QImage paintedExpected = painted;
    painted.fill(Qt::white);
    paintedExpected.fill(Qt::white);
    {
        QPainter painter(&painted);
        icon.paint(&painter, painted.rect());
    }
    {
        QPainter painter(&paintedExpected);
        expected.paint(&painter, paintedExpected.rect());
    }
    QCOMPARE(painted, paintedExpected);

    // A copy that changes leaves the original alone.
    QIcon copy = icon;
    // Adding a pixmap makes the copy detach, which clones the icon's engine. If the clone still
    // shared its state, the 64 pixel size would appear in the original's list.
    copy.addPixmap(QPixmap(QSize(64, 64)));
    QCOMPARE(icon.availableSizes(), expected.availableSizes());
}

// These icons are asked for without an option or a widget. Whether an icon is null only has to
// agree with Fusion.
void StyleTest::otherIconsAreFusions()
{
    ApplicationStyle ours;
    for (auto pixmap : {QStyle::SP_MessageBoxWarning, QStyle::SP_DialogOkButton,
                        QStyle::SP_TitleBarCloseButton}) {
        const QIcon got = ours.standardIcon(pixmap);
        const QIcon want = fusion->standardIcon(pixmap);
        QCOMPARE(got.isNull(), want.isNull());
        QCOMPARE(asArgb(got.pixmap(32)), asArgb(want.pixmap(32)));
    }
}

// The counts start at 0, so a window that is not exposed already fails on them. The two expected
// are the menu bar's button and the tool bar's.
void StyleTest::crowdedBarsLookTheSame()
{
    int fusionExtensions = 0;
    int ourExtensions = 0;
    const QImage underFusion =
        crowdedWindowUnder(QStyleFactory::create("Fusion"), &fusionExtensions);
    const QImage underOurs = crowdedWindowUnder(new ApplicationStyle, &ourExtensions);
    // Both bars show their extension button, or the comparison says little.
    QCOMPARE(fusionExtensions, 2);
    QCOMPARE(ourExtensions, 2);
    QVERIFY(!underFusion.isNull());
    QCOMPARE(underOurs, underFusion);
}

void StyleTest::dialogsLookTheSame_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("tabs, fields, list, buttons") << QString("form");
    QTest::newRow("message box") << QString("message box");
}

// Only Fusion's image is checked for null: a null image of ours would then differ from it and fail
// the comparison.
void StyleTest::dialogsLookTheSame()
{
    QFETCH(QString, kind);
    const QImage underFusion = widgetUnder(QStyleFactory::create("Fusion"), kind);
    const QImage underOurs = widgetUnder(new ApplicationStyle, kind);
    QVERIFY(!underFusion.isNull());
    QCOMPARE(underOurs, underFusion);
}

// Returns what qExec gives, 0 when the tests pass and otherwise the number of failures.
int runStyleTest(int argc, char** argv)
{
    StyleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_style.moc"
