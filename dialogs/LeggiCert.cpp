#include "dialogs/LeggiCert.h"

#include <optional>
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

#include "cardlib/device/location.h"
#include "cardlib/device/signingkeys.h"
#include "cardlib/kvP11.h"
#include "dialogs/CertPages.h"
#include "dialogs/devicecommand.h"
#include "dialogs/errorbox.h"
#include "dialogs/exception.h"
#include "resources/resourceimage.h"

namespace {

// How long the empty dialog stays on screen before the device is read.
constexpr int kReadDelayMs = 100;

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
    using device::Close;
    using device::Step;
    const QString title = tr("Lettura Certificati");
    try {
        // The list closes the library before its box on every way out but
        // "Annulla" in the retry box, whether the device opened or not.
        device::DeviceFlow flow(this, title);
        device::DeviceCommand command;
        command.validate = [this, &command]() -> std::optional<Notice> {
            command.reader = kv::device::storedReaderBytes(paths.settingsFile());
            if (command.reader.isEmpty())
                return failure(Exception::NO_READER_SET);
            return std::nullopt;
        };
        command.atrTable = paths.atrTable();
        command.retry = {
            nullptr, title,
            tr("Tentativo di comunicazione con la SmartCard non riuscito.\nAssicurarsi "
               "che questa sia ben collegata e premere Ok per continuare\n"),
            QStringLiteral(":/images/duraruvo.png")};
        const Step connectionError{failure(Exception::DEVICE_CONNECTION_ERROR), Close::BeforeBox};
        command.openFailed = [&](const kv::device::Opening&) { return connectionError; };
        // A token not activated yet (its user PIN never set) is refused.
        command.check = [&](device::DeviceFlow&, kv::device::Opened how) -> std::optional<Step> {
            if (how == kv::device::Opened::Token &&
                kvCNSToBeActivatedLite(kv::device::kTokenSlot) == 1)
                return connectionError;
            return std::nullopt;
        };
        command.act = [this](device::DeviceFlow&) -> std::optional<Step> {
            if (getCertificate())
                return std::nullopt;
            return Step{failure(Exception::CERT_READ_ERROR), Close::BeforeBox};
        };
        command.success = {std::nullopt, Close::BeforeBox};
        // reject() sends no close event: the geometry is kept only when the
        // user closes the list (its button or the window's control).
        if (flow.run(command) == device::Ran::Stopped)
            reject();
    } catch (...) {
        // The flow, gone with the block, has closed the library and restored
        // the cursor.
        showCaughtError(this, title);
    }
}

bool LeggiCert::getCertificate()
{
    // Every token of the reader: a card with a signature PIN keeps its
    // signature certificate in a token of its own.
    std::vector<certData> certs;
    if (kvReadReaderCerts(certs) != 0)
        return false;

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
        item->setIcon(kv::device::qualifiedSignature(record) ? qualifiedIcon : certificateIcon);
        item->setText(QString::fromLatin1(commonName));
        item->setTextAlignment(Qt::AlignBottom);
        item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        if (contentsWidget->count() == 1)
            contentsWidget->setCurrentItem(item);
    }
    connect(contentsWidget, &QListWidget::currentItemChanged, this, &LeggiCert::changePage,
            Qt::UniqueConnection);
    return true;
}

void LeggiCert::changePage(QListWidgetItem* current, QListWidgetItem* previous)
{
    // With no current item the previous one is used, so the page on show stays.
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
