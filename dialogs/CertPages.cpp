#include "dialogs/CertPages.h"

#include <array>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QStringList>
#include <QThreadPool>
#include <QVBoxLayout>

#include <openssl/x509.h>

#include "cardlib/kvP11.h"
#include "cardlib/sslowners.h"
#include "dialogs/revocationwords.h"
#include "richtextlabel.h"

namespace {

// The extractors write at most this much (terminator included).
constexpr long kFieldSize = 256;

using FieldExtractor = int (*)(unsigned char*, long, char*, long);

// Everything inserted into the table comes from the certificate, which anyone
// may have filled with any text: it is escaped, so that it shows as written
// and can add no row, link, image or formatting.
QString escaped(const QString& text)
{
    return text.toHtmlEscaped();
}

QString row(const QString& label, const QString& cellHtml)
{
    return "<tr><td><b><font color=blue>" + label + "</font></b></td>" + "  <td><b>" + cellHtml +
           "</b></td>";
}

// Runs one extractor on the certificate; the text as the extractor wrote it
// (bytes up to the first NUL), or nothing when it failed.
bool extract(FieldExtractor extractor, QByteArray& certificate, QByteArray& text)
{
    std::array<char, kFieldSize> buffer{};
    if (extractor(reinterpret_cast<unsigned char*>(certificate.data()), certificate.size(),
                  buffer.data(), kFieldSize) != 0)
        return false;
    buffer.back() = '\0';
    text = QByteArray(buffer.data());
    return true;
}

// The extractors hand the name fields back one byte per character (Latin-1);
// the one-line subject keeps the UTF-8 of its printer.
QString latin1(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

// "YYYYMMDD..." as DD/MM/YYYY.
QString dayFirst(const QByteArray& stamp)
{
    const QString text = QString::fromLatin1(stamp);
    return text.mid(6, 2) + "/" + text.mid(4, 2) + "/" + text.left(4);
}

QString keyUsageNames(int keyUsage)
{
    struct Usage
    {
        int bit;
        const char* name;
    };
    static const Usage usages[] = {{0x40, QT_TRANSLATE_NOOP("CertPages", "Non Ripudio")},
                                   {0x80, QT_TRANSLATE_NOOP("CertPages", "Firma digitale")},
                                   {0x20, QT_TRANSLATE_NOOP("CertPages", "Crittografia chiave")},
                                   {0x10, QT_TRANSLATE_NOOP("CertPages", "Crittografia dati")}};
    QStringList names;
    for (const Usage& usage : usages)
        if (keyUsage & usage.bit)
            names << CertPages::tr(usage.name);
    return names.join(", ");
}

QString fieldTable(QByteArray certificate, const QByteArray& commonName, int keyUsage)
{
    struct NameRow
    {
        const char* label;
        FieldExtractor extractor;
    };
    static const NameRow nameRows[] = {
        {"Nome: ", kvGetFirstName},       {"Cognome: ", kvGetLastName},
        {"Pseudonimo: ", kvGetPseudonym}, {"Cod. fiscale: ", kvGetCodFisc},
        {"Emesso da: ", kvGetIssuerCN},
    };

    QString html = "<html><table border=0>";
    QByteArray text;
    for (const NameRow& nameRow : nameRows)
        if (extract(nameRow.extractor, certificate, text))
            html += row(nameRow.label, escaped(latin1(text))) + "</tr>";

    if (extract(kvGetSubjectDN, certificate, text)) {
        // One component per line; each piece escaped before the breaks join them.
        QString lines;
        for (const QString& piece : QString::fromUtf8(text).split(',', Qt::KeepEmptyParts)) {
            if (!lines.isEmpty())
                lines += "<br>";
            lines += escaped(piece);
        }
        html += row("Distinguished Name: ", lines) + "</tr>";
    }

    if (!commonName.isEmpty())
        html += row("Nome Comune: ", escaped(latin1(commonName))) + "</tr>";

    unsigned long serial = 0;
    if (kvX509GetSerial(reinterpret_cast<unsigned char*>(certificate.data()), certificate.size(),
                        &serial) == 0 &&
        serial != 0)
        html += row("Num. serie: ", QString::number(serial)) + "</tr>";

    std::array<char, 32> notBefore{};
    std::array<char, 32> notAfter{};
    if (kvGetCertDate(reinterpret_cast<unsigned char*>(certificate.data()), certificate.size(),
                      notBefore.data(), notAfter.data()) == 0) {
        notBefore.back() = notAfter.back() = '\0';
        html += row("Valido dal: ", escaped(dayFirst(QByteArray(notBefore.data())))) + "</tr>";
        html += row("Al: ", escaped(dayFirst(QByteArray(notAfter.data())))) + "</tr></font>";
    }

    html += row("Utilizzo: ", keyUsageNames(keyUsage)) + "</tr>";
    html += "</table></html>";
    return html;
}

} // namespace

CertPages::CertPages(const QByteArray& certificate, const QByteArray& commonName, int keyUsage,
                     QWidget* parent)
    : QDialog(parent), cert(certificate)
{
    // The common name is a NUL-terminated text: nothing after the first NUL.
    QByteArray name = commonName;
    const qsizetype nul = name.indexOf('\0');
    if (nul >= 0)
        name.truncate(nul);

    // Children made with their parent: no reparenting when the layouts take them.
    label = new RichTextLabel(this);
    label->setObjectName(QStringLiteral("fieldTable"));
    label->setText(fieldTable(cert, name, keyUsage));

    // Beside the table, not in it: the table is the certificate's own
    // fields, this line what its authority says of it now.
    revocationLabel = new QLabel(tr("Stato di revoca: non ancora verificato"), this);
    revocationLabel->setObjectName(QStringLiteral("revocationLabel"));
    revocationLabel->setWordWrap(true);
    revocationLabel->setTextFormat(Qt::PlainText);

    saveButton = new QPushButton(tr("Salva su file..."), this);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    connect(saveButton, &QPushButton::clicked, this, &CertPages::saveit);

    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(saveButton);
    buttonRow->addStretch();

    auto* content = new QVBoxLayout;
    content->addWidget(label);
    content->addWidget(revocationLabel);
    content->addLayout(buttonRow);

    auto* mainLayout = new QVBoxLayout;
    mainLayout->addLayout(content);
    mainLayout->addStretch(1);
    setLayout(mainLayout);
}

QSize CertPages::sizeHint() const
{
    return isHidden() ? QSize(0, 0) : QDialog::sizeHint();
}

QSize CertPages::minimumSizeHint() const
{
    return isHidden() ? QSize(0, 0) : QDialog::minimumSizeHint();
}

void CertPages::setRevocation(const trevel::RevocationResult& result)
{
    revocationAsked = true;
    revocationLabel->setText(tr("Stato di revoca: %1").arg(revocationWords(result)));
}

void CertPages::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!revocationAsked)
        startRevocationCheck();
}

void CertPages::startRevocationCheck()
{
    revocationAsked = true;
    revocationLabel->setText(tr("Stato di revoca: verifica in corso..."));
    // The check waits on the network (bounded by the library's time-out):
    // never on this thread. The page may be gone when it ends; its answer
    // then goes nowhere.
    QPointer<CertPages> page(this);
    const QByteArray der = cert;
    QThreadPool::globalInstance()->start([page, der]() {
        const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
        const kv::ssl::X509Ptr certificate(d2i_X509(nullptr, &bytes, der.size()));
        trevel::RevocationResult result;
        if (certificate)
            result = trevel::checkRevocation(certificate.get(), nullptr);
        else
            result.status = trevel::RevocationStatus::NotCheckable;
        QMetaObject::invokeMethod(
            qApp,
            [page, result]() {
                if (page)
                    page->setRevocation(result);
            },
            Qt::QueuedConnection);
    });
}

void CertPages::saveit()
{
    const QString fileName = QFileDialog::getSaveFileName(
        this, tr("QFileDialog::getSaveFileName()"), QStringLiteral("certificate.cer"),
        tr("All Files (*);;Certificate Files (*.cer)"));
    if (fileName.isEmpty())
        return;

    // Written beside the chosen file and renamed over it only when complete:
    // a failed save leaves an existing file as it was.
    QSaveFile file(fileName);
    const bool saved =
        file.open(QIODevice::WriteOnly) && file.write(cert) == cert.size() && file.commit();
    if (!saved) {
        file.cancelWriting();
        QMessageBox::critical(this, tr("Duraruvo"),
                              tr("Impossibile salvare il certificato nel file\n%1\n\nVerificare di "
                                 "poter scrivere nella cartella scelta. Un file già presente con "
                                 "questo nome non è stato modificato.")
                                  .arg(QDir::toNativeSeparators(fileName)));
        return;
    }
    QMessageBox::warning(this, tr("Duraruvo"), tr("Certificato salvato su file"), QMessageBox::Ok);
}
