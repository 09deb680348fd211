// The main window's fixed content and its help commands: central picture,
// maker's label, About box, user guide and release notes.
#include "app/duraruvo.h"

#include <utility>

#include <QDesktopServices>
#include <QDir>
#include <QFont>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QProcess>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFormat>
#include <QUrl>

#include "resources/resourceimage.h"

namespace {

char const* const siteAddress = "http://www.korvane.it";

} // namespace

void duraruvo::settaTextEdit()
{
    textEdit = new QTextEdit;
    textEdit->setObjectName("textEdit");
    const QString logo = QStringLiteral(":/images/duraruvo2.png");
    // Left alone, the document decodes the PNG when it first lays the picture
    // out. It looks a picture named after a resource up under the resource's
    // "qrc:" address first, so given the pixels decoded at build time there,
    // it decodes nothing.
    QImage pixels = prerenderedImage(logo);
    if (!pixels.isNull())
        textEdit->document()->addResource(QTextDocument::ImageResource,
                                          QUrl(QStringLiteral("qrc") + logo),
                                          QPixmap::fromImage(std::move(pixels)));
    // The picture is one line taller than the window: left alone, the edit
    // would scroll to its cursor's bottom edge when shown. Naming the picture
    // as an anchor lets the edit open on its top instead.
    QTextImageFormat picture;
    picture.setName(logo);
    picture.setAnchor(true);
    picture.setAnchorNames({"logo"});
    QTextCursor cursor = textEdit->textCursor();
    cursor.insertImage(picture);
    textEdit->scrollToAnchor("logo");
    textEdit->setReadOnly(true);
    setCentralWidget(textEdit);
}

void duraruvo::createStatusBar()
{
    auto* maker = new QLabel(this);
    maker->setObjectName("makerLabel");
    maker->setText(tr("<font color=\"darkblue\">&nbsp;&nbsp;Korvane&nbsp;&nbsp;</font>"));
    maker->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    maker->setFont(QFont("Times", 11, QFont::Bold, false));
    statusBar()->addWidget(maker, 0);
}

void duraruvo::about()
{
    QMessageBox::about(
        this, tr("* VaKi Util *"),
        tr("<br><b><font color=\"grey\" size=\"5\">Korvane</font></b>"
           "<br><br><b><i><font color=\"darkblue\" face=\"Courier\" size=\"5\">VaKi "
           "Util</font></i></b>"
           "<br><br>Software per la gestione delle SmartCard<br>di Firma Digitale"
           "<br><br>VERSIONE 4.2.8"
           "<br><br><b>Sito Internet:</b><br><a href=\"%1\"><font color=\"black\">%1</font></a>"
           "<br><br><br>")
            .arg(siteAddress));
}

void duraruvo::guida()
{
    // Always the installation's guide, never the user's copy.
    viewDoc(paths.installedFile("guida.pdf"));
}

void duraruvo::viewDoc(QString const& path)
{
    // No shell in between: the path is one argument whatever it holds. The
    // window waits for the viewer's launcher, whose outcome is not reported.
    QProcess::execute("xdg-open", {QDir::toNativeSeparators(path)});
}

void duraruvo::noteRilascio()
{
    QDesktopServices::openUrl(QUrl(QString("%1/utilita/novita.php").arg(siteAddress)));
}
