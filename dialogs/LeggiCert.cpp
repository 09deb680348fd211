#include "dialogs/LeggiCert.h"

#include <vector>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "cardlib/device.h"
#include "cardlib/devicesession.h"
#include "cardlib/kvP11.h"
#include "dialogs/CertPages.h"
#include "dialogs/deviceopener.h"
#include "dialogs/errorbox.h"
#include "dialogs/exception.h"
#include "resources/resourceimage.h"

namespace {

// How long the empty dialog stays on screen before the device is read.
constexpr int kReadDelayMs = 100;

// A signature certificate the verification library trusts, with the
// non-repudiation bit.
bool isQualified(const certData& record)
{
    return record.trusted != 0 && (record.keyUsage & 0x40) != 0;
}

} // namespace

LeggiCert::LeggiCert(QWidget* parent) : LeggiCert(parent, VakiPaths::fromGlobals()) {}

LeggiCert::LeggiCert(QWidget* parent, VakiPaths const& paths) : QDialog(parent), paths(paths)
{
    setWindowTitle(tr("Lettura  Certificati"));
    setWindowIcon(resourceIcon(QStringLiteral(":/images/listacert.png")));

    certificateIcon = resourceIcon(QStringLiteral(":/images/certificate.png"));
    qualifiedIcon = resourceIcon(QStringLiteral(":/images/coccarda.png"));

    contentsWidget = new QListWidget;
    contentsWidget->setObjectName(QStringLiteral("certificateList"));
    contentsWidget->setViewMode(QListView::ListMode);
    contentsWidget->setIconSize(QSize(48, 48));
    contentsWidget->setMovement(QListView::Free);
    contentsWidget->setSpacing(12);

    pagesWidget = new QStackedWidget;
    pagesWidget->setObjectName(QStringLiteral("certificatePages"));

    auto* closeButton = new QPushButton(tr("Annulla"));
    closeButton->setObjectName(QStringLiteral("closeButton"));
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    auto* horizontalLayout = new QHBoxLayout;
    horizontalLayout->addWidget(contentsWidget);
    horizontalLayout->addWidget(pagesWidget);

    auto* buttonsLayout = new QHBoxLayout;
    buttonsLayout->addStretch();
    buttonsLayout->addWidget(closeButton);
    buttonsLayout->addStretch();

    auto* mainLayout = new QVBoxLayout;
    mainLayout->addLayout(horizontalLayout);
    mainLayout->addLayout(buttonsLayout);
    setLayout(mainLayout);

    setWindowModality(Qt::WindowModal);
    readSettings();

    auto* readTimer = new QTimer(this);
    readTimer->setObjectName(QStringLiteral("readTimer"));
    readTimer->setSingleShot(true);
    readTimer->setTimerType(Qt::PreciseTimer); // not up to 5 ms late, as a coarse one may be
    connect(readTimer, &QTimer::timeout, this, &LeggiCert::singleShot);
    readTimer->start(kReadDelayMs);
}

void LeggiCert::singleShot()
{
    WaitCursor cursor;
    try {
        // The list closes the library on every way out but "Annulla" in the
        // retry box, whether the device opened or not, and before its box.
        kv::device::Session session;
        session.arm();
        cursor.show();
        const QByteArray reader = kv::device::storedReaderBytes(paths.settingsFile());
        if (reader.isEmpty()) {
            cursor.restore();
            throw Exception(Exception::NO_READER_SET, QString());
        }

        const device::RetryBox retryBox{
            nullptr, tr("Lettura Certificati"),
            tr("Tentativo di comunicazione con la SmartCard non riuscito.\nAssicurarsi che questa "
               "sia ben collegata e premere Ok per continuare\n"),
            QStringLiteral(":/images/duraruvo.png")};
        switch (device::openDevice(reader, paths.atrTable(), retryBox, cursor, session)) {
        case device::Opened::Token:
            // A token not activated yet (its user PIN never set) is refused.
            if (kvCNSToBeActivatedLite(kv::device::kTokenSlot) == 1) {
                session.close();
                cursor.restore();
                throw Exception(Exception::DEVICE_CONNECTION_ERROR, QString());
            }
            break;
        case device::Opened::Card:
            break;
        case device::Opened::TokenFailed:
        case device::Opened::CardFailed:
            cursor.restore();
            throw Exception(Exception::DEVICE_CONNECTION_ERROR, QString());
        case device::Opened::GaveUp:
            session.disarm();
            // reject() sends no close event: the geometry is kept only when
            // the user closes the list (its button or the window's control).
            reject();
            return;
        }

        getCertificate();
        session.close();
        cursor.restore();
    } catch (...) {
        // The session, gone with the block, has closed the library.
        cursor.restore();
        showCaughtError(this, tr("Lettura Certificati"));
    }
}

void LeggiCert::getCertificate()
{
    std::vector<certData> certs;
    if (ReadAllCerts(certs) != 0)
        throw Exception(Exception::CERT_READ_ERROR, QString());

    for (const certData& record : certs) {
        const QByteArray certificate(reinterpret_cast<const char*>(record.value),
                                     static_cast<int>(record.valueLen));
        // The record's name is NUL-terminated inside its field.
        const QByteArray commonName(
            record.subjectCN,
            static_cast<int>(qstrnlen(record.subjectCN, sizeof record.subjectCN)));
        pagesWidget->addWidget(
            new CertPages(certificate, commonName, static_cast<int>(record.keyUsage), nullptr));

        auto* item = new QListWidgetItem(contentsWidget);
        item->setIcon(isQualified(record) ? qualifiedIcon : certificateIcon);
        item->setText(QString::fromLatin1(commonName));
        item->setTextAlignment(Qt::AlignBottom);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        if (contentsWidget->count() == 1)
            contentsWidget->setCurrentItem(item);
    }
    connect(contentsWidget, &QListWidget::currentItemChanged, this, &LeggiCert::changePage,
            Qt::UniqueConnection);
}

void LeggiCert::changePage(QListWidgetItem* current, QListWidgetItem* previous)
{
    if (current == nullptr)
        current = previous;
    pagesWidget->setCurrentIndex(contentsWidget->row(current));
}

void LeggiCert::closeEvent(QCloseEvent* event)
{
    writeSettings();
    event->accept();
}

void LeggiCert::readSettings()
{
    QSettings settings(paths.settingsFile(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Windows"));
    const QPoint position =
        settings.value(QStringLiteral("leggicert_pos"), QPoint(200, 200)).toPoint();
    const QSize size = settings.value(QStringLiteral("leggicert_size"), QSize(750, 500)).toSize();
    resize(size);
    move(position);
}

void LeggiCert::writeSettings()
{
    QSettings settings(paths.settingsFile(), QSettings::IniFormat);
    settings.beginGroup(QStringLiteral("Windows"));
    settings.setValue(QStringLiteral("leggicert_pos"), pos());
    settings.setValue(QStringLiteral("leggicert_size"), size());
}
