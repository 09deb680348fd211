// Reference program for bench/certdialog/run.sh: the certificate list as a
// plain Qt program would show it, written the obvious way and with nothing
// the card holder's program adds around it (no stored reader, retry box,
// trust check, activation check or window settings).
//
//   qtlister MODULE SLOT COUNT
//
// Shows a small main window and lets it settle as the benchmark does with
// ours, then opens a dialog like the certificate list (an icon list beside
// a stack of pages, "Annulla" below), lets it paint and, 100 ms later, reads
// the token's certificates straight from the PKCS#11 module, decodes each
// with OpenSSL and fills one entry and one page per certificate: a plain
// rich-text QLabel with the same rows and markup as ours, and a "Salva su
// file..." button. Prints, in ms, the wall and the process CPU time from the
// read timer firing to the list filled and painted: the figures that
// bench_certdialog calls "operation" and "cpu-op" for ours.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <dlfcn.h>

#include <openssl/bio.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <p11-kit/pkcs11.h>

#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "commandtimer.h"

namespace {

// Every certificate object's value, in the token's order; empty on failure.
std::vector<QByteArray> readCertificates(const char* modulePath, CK_SLOT_ID slot)
{
    std::vector<QByteArray> values;
    // Left loaded, as pkcs11-tool leaves it, until the process ends.
    void* module = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
    auto getFunctionList =
        module != nullptr
            ? reinterpret_cast<CK_C_GetFunctionList>(dlsym(module, "C_GetFunctionList"))
            : nullptr;
    CK_FUNCTION_LIST_PTR p11 = nullptr;
    if (getFunctionList == nullptr || getFunctionList(&p11) != CKR_OK ||
        p11->C_Initialize(nullptr) != CKR_OK)
        return values;

    CK_SESSION_HANDLE session = 0;
    if (p11->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &session) == CKR_OK) {
        CK_OBJECT_CLASS certificateClass = CKO_CERTIFICATE;
        CK_ATTRIBUTE byClass{CKA_CLASS, &certificateClass, sizeof certificateClass};
        std::vector<CK_OBJECT_HANDLE> objects;
        if (p11->C_FindObjectsInit(session, &byClass, 1) == CKR_OK) {
            CK_OBJECT_HANDLE found[64];
            CK_ULONG count = 0;
            while (p11->C_FindObjects(session, found, 64, &count) == CKR_OK && count > 0)
                objects.insert(objects.end(), found, found + count);
            p11->C_FindObjectsFinal(session);
        }
        for (CK_OBJECT_HANDLE object : objects) {
            CK_ATTRIBUTE value{CKA_VALUE, nullptr, 0};
            if (p11->C_GetAttributeValue(session, object, &value, 1) != CKR_OK)
                continue;
            QByteArray bytes(static_cast<qsizetype>(value.ulValueLen), '\0');
            value.pValue = bytes.data();
            if (p11->C_GetAttributeValue(session, object, &value, 1) == CKR_OK)
                values.push_back(bytes);
        }
        p11->C_CloseSession(session);
    }
    p11->C_Finalize(nullptr);
    return values;
}

QString entryText(const X509_NAME* name, int nid)
{
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0)
        return {};
    unsigned char* utf8 = nullptr;
    const int length =
        ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
    if (length < 0)
        return {};
    QString text = QString::fromUtf8(reinterpret_cast<const char*>(utf8), length);
    OPENSSL_free(utf8);
    return text;
}

QString oneLine(const X509_NAME* name)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return QString::fromUtf8(data, static_cast<qsizetype>(length));
}

QString dayFirst(const ASN1_TIME* time)
{
    tm fields{};
    if (ASN1_TIME_to_tm(time, &fields) != 1)
        return {};
    return QDate(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday)
        .toString(QStringLiteral("dd/MM/yyyy"));
}

QString row(const QString& label, const QString& cell)
{
    return "<tr><td><b><font color=blue>" + label + "</font></b></td>  <td><b>" + cell +
           "</b></td></tr>";
}

// The same rows, in the same markup, as the program's details page.
QString fieldTable(X509* certificate, QString* commonName)
{
    const X509_NAME* subject = X509_get_subject_name(certificate);
    const struct
    {
        const char* label;
        const X509_NAME* name;
        int nid;
    } nameRows[] = {{"Nome: ", subject, NID_givenName},
                    {"Cognome: ", subject, NID_surname},
                    {"Pseudonimo: ", subject, NID_pseudonym},
                    {"Cod. fiscale: ", subject, NID_serialNumber},
                    {"Emesso da: ", X509_get_issuer_name(certificate), NID_commonName}};
    QString html = "<html><table border=0>";
    for (const auto& nameRow : nameRows) {
        const QString text = entryText(nameRow.name, nameRow.nid);
        if (!text.isEmpty())
            html += row(nameRow.label, text.toHtmlEscaped());
    }
    QStringList lines;
    for (const QString& piece : oneLine(subject).split(','))
        lines << piece.toHtmlEscaped();
    html += row("Distinguished Name: ", lines.join("<br>"));
    *commonName = entryText(subject, NID_commonName);
    if (!commonName->isEmpty())
        html += row("Nome Comune: ", commonName->toHtmlEscaped());
    const long serial = ASN1_INTEGER_get(X509_get0_serialNumber(certificate));
    if (serial > 0)
        html += row("Num. serie: ", QString::number(serial));
    html += row("Valido dal: ", dayFirst(X509_get0_notBefore(certificate)));
    html += row("Al: ", dayFirst(X509_get0_notAfter(certificate)));
    // No key-usage extension reads as every usage; the program lists none then.
    uint32_t usage = X509_get_key_usage(certificate);
    if (usage == UINT32_MAX)
        usage = 0;
    QStringList usages;
    if (usage & KU_NON_REPUDIATION)
        usages << "Non Ripudio";
    if (usage & KU_DIGITAL_SIGNATURE)
        usages << "Firma digitale";
    if (usage & KU_KEY_ENCIPHERMENT)
        usages << "Crittografia chiave";
    if (usage & KU_DATA_ENCIPHERMENT)
        usages << "Crittografia dati";
    html += row("Utilizzo: ", usages.join(", "));
    return html + "</table></html>";
}

QWidget* page(const QString& html)
{
    auto* widget = new QWidget;
    auto* label = new QLabel(html, widget);
    auto* save = new QPushButton(QStringLiteral("Salva su file..."), widget);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(save);
    buttonRow->addStretch();
    auto* layout = new QVBoxLayout(widget);
    layout->addWidget(label);
    layout->addLayout(buttonRow);
    layout->addStretch(1);
    return widget;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: qtlister MODULE SLOT COUNT\n");
        return 2;
    }
    const char* modulePath = argv[1];
    const auto slot = static_cast<CK_SLOT_ID>(std::strtoul(argv[2], nullptr, 10));
    const int expected = std::atoi(argv[3]);

    QApplication app(argc, argv);
    app.setStyle(QStringLiteral("Fusion"));
    QMainWindow window;
    QAction* command = window.menuBar()
                           ->addMenu(QStringLiteral("&Certificati"))
                           ->addAction(QStringLiteral("&Mostra Certificati"));
    window.resize(600, 400);
    window.show();
    QEventLoop settle;
    QTimer::singleShot(300, &settle, &QEventLoop::quit);
    settle.exec();

    double wallMs = -1;
    double cpuMs = 0;
    int listed = 0;
    QObject::connect(command, &QAction::triggered, [&] {
        QDialog dialog(&window);
        auto* list = new QListWidget;
        list->setIconSize(QSize(48, 48));
        list->setSpacing(12);
        auto* pages = new QStackedWidget;
        auto* close = new QPushButton(QStringLiteral("Annulla"));
        auto* columns = new QHBoxLayout;
        columns->addWidget(list);
        columns->addWidget(pages);
        auto* buttons = new QHBoxLayout;
        buttons->addStretch();
        buttons->addWidget(close);
        buttons->addStretch();
        auto* layout = new QVBoxLayout(&dialog);
        layout->addLayout(columns);
        layout->addLayout(buttons);
        QObject::connect(list, &QListWidget::currentRowChanged, pages,
                         &QStackedWidget::setCurrentIndex);
        dialog.resize(750, 500);

        QTimer::singleShot(100, Qt::PreciseTimer, &dialog, [&] {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = bench::processCpuMs();
            const QIcon icon = dialog.style()->standardIcon(QStyle::SP_FileIcon);
            for (const QByteArray& der : readCertificates(modulePath, slot)) {
                const auto* bytes = reinterpret_cast<const unsigned char*>(der.constData());
                std::unique_ptr<X509, decltype(&X509_free)> certificate(
                    d2i_X509(nullptr, &bytes, der.size()), X509_free);
                if (!certificate)
                    continue;
                QString commonName;
                pages->addWidget(page(fieldTable(certificate.get(), &commonName)));
                auto* item = new QListWidgetItem(icon, commonName, list);
                item->setTextAlignment(Qt::AlignBottom);
                if (list->count() == 1)
                    list->setCurrentItem(item);
            }
            listed = list->count();
            QCoreApplication::sendPostedEvents();
            dialog.repaint();
            wallMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            cpuMs = bench::processCpuMs() - cpuStart;
            dialog.accept();
        });
        dialog.exec();
    });
    command->trigger();
    if (listed != expected) {
        std::fprintf(stderr, "listed %d certificates, not %d\n", listed, expected);
        return 1;
    }
    std::printf("%.3f %.3f\n", wallMs, cpuMs);
    return 0;
}
