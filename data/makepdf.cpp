// Build tool: lays out an HTML document as an A4 PDF.
//   vaki_makepdf <in.html> <out.pdf> <title>
#include <cstdio>

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QString>
#include <QTextDocument>
#include <QUrl>

int main(int argc, char* argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <in.html> <out.pdf> <title>\n", argv[0]);
        return 2;
    }
    // Text layout needs the font machinery of a GUI application.
    QGuiApplication app(argc, argv);

    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const QString html = QString::fromUtf8(source.readAll());

    QPdfWriter writer(QString::fromLocal8Bit(argv[2]));
    writer.setTitle(QString::fromUtf8(argv[3]));
    writer.setCreator("Korvane VaKi Util");
    writer.setResolution(300);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(18, 18, 18, 18), QPageLayout::Millimeter));

    QTextDocument document;
    document.setDefaultFont(QFont("DejaVu Sans", 10));
    document.setDefaultStyleSheet("h1 { color: #1f3f7a; } h2 { color: #1f3f7a; } "
                                  "h3 { color: #2f6fc0; } th { background-color: #dce8f8; }");
    // Pictures are named relative to the HTML file.
    document.setBaseUrl(
        QUrl::fromLocalFile(QFileInfo(source.fileName()).absolutePath() + QLatin1Char('/')));
    document.setHtml(html);
    document.print(&writer);
    return 0;
}
