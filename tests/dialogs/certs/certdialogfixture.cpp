/*
 * Sets up the surroundings a certificate dialog test needs and reads back what the dialogs show. A
 * test builds the environment, stores a reader or fills a token, then opens a dialog or page; a
 * page is read by laying its label's rich text out again in a document and walking the tables
 * found there. The save dialog is answered from a timer, because the click that opens it returns
 * only once it has closed. The data folder is one string shared by the whole program, so a test
 * sets it before it builds an environment.
 */
#include "certdialogfixture.h"

#include <cstring>
#include <vector>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include "cardlib/kvP11.h"
#include "certfixture.h"
#include "dialogs/CertPages.h"
#include "dialogs/LeggiCert.h"
#include "paths/globals.h"
#include "verify/tv.h"

namespace {
QString testDataDir;
} // namespace

QString vakiDataDir()
{
    return testDataDir;
}

void setVakiDataDir(QString const& path)
{
    testDataDir = path;
}

// The header declares home before paths, so the temporary home exists when its folder is handed
// on; swapping the two members would break this.
CertDialogEnv::CertDialogEnv() : paths(home.vakiFolder(), vakiDataDir())
{
    QDir().mkpath(paths.userFolder());
}

CertDialogEnv::~CertDialogEnv()
{
    // This runs before the members are destroyed, so the library lets go of the token while its
    // store and configuration still exist.
    kvFinalize();
}

void CertDialogEnv::storeReader(const QString& reader) const
{
    QSettings settings(paths.settingsFile(), QSettings::IniFormat);
    settings.setValue("Settings/reader", reader);
}

QString CertDialogEnv::makeToken(const QStringList& certificates, bool activated)
{
    if (!hsm.initToken("CNS", testpins::so, activated ? QByteArray(testpins::user) : QByteArray()))
        return hsm.lastError();
    for (int i = 0; i < certificates.size(); ++i) {
        // IDs are two hex digits counted from one: the first certificate gets 01, the tenth 0a.
        const QByteArray id = QByteArray::number(i + 1, 16).rightJustified(2, '0');
        const QByteArray der = certfixture::der(certificates[i]);
        // An empty DER means the fixture has no certificate of that name; those written before it
        // stay on the token.
        if (der.isEmpty())
            return "no test certificate " + certificates[i];
        if (!hsm.writeCertificate("CNS", der, id, certificates[i]))
            return hsm.lastError();
    }
    return QString();
}

bool trustTestAuthority()
{
    QByteArray folder = certfixture::folder().toLocal8Bit();
    // Here nonzero means success, while the card library's calls report success with 0.
    return tvInit_2(folder.data(), nullptr, 2) != 0;
}

QStringList commonNamesOnToken()
{
    QStringList names;
    // A failed open gives an empty list, just as a token without certificates does.
    if (kvOpenSessionLite(ShimConfig::moduleName, 0) != 0)
        return names;
    std::vector<certData> certs;
    if (ReadAllCerts(certs) == 0)
        for (const certData& record : certs)
            names << QString::fromLatin1(record.subjectCN);
    kvFinalize();
    return names;
}

bool waitForReading(LeggiCert* dialog, int timeoutMs)
{
    auto* timer = dialog->findChild<QTimer*>("readTimer");
    if (timer == nullptr)
        return false;
    // Connected after the dialog's own slot, so it fires once that returned.
    QSignalSpy done(timer, &QTimer::timeout);
    // If the dialog is deleted during the wait, this pointer turns null and ends it at once
    // instead of running to the timeout.
    QPointer<LeggiCert> alive(dialog);
    return QTest::qWaitFor([&] { return done.count() > 0 || alive.isNull(); }, timeoutMs) &&
           done.count() == 1;
}

namespace {

QString cellText(QTextTable* table, int row, int column)
{
    const QTextTableCell cell = table->cellAt(row, column);
    QTextCursor cursor = cell.firstCursorPosition();
    cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    // A cell's line breaks come out of selectedText() as U+2028, so two lines "C=IT" and "O=Ente
    // Test" are rejoined with "\n".
    return cursor.selectedText().replace(QChar::LineSeparator, '\n');
}

QString labelText(const CertPages* page)
{
    auto* label = page->findChild<QLabel*>("fieldTable");
    return label != nullptr ? label->text() : QString();
}

// childFrames() lists direct children only, hence the recursion. A table comes before the ones
// nested in it, so the first entry is an outermost table.
QList<QTextTable*> tablesOf(QTextFrame* frame)
{
    QList<QTextTable*> tables;
    for (QTextFrame* child : frame->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(child))
            tables << table;
        tables << tablesOf(child);
    }
    return tables;
}

} // namespace

QList<PageRow> pageRows(const CertPages* page)
{
    QTextDocument document;
    document.setHtml(labelText(page));
    QList<PageRow> rows;
    const QList<QTextTable*> tables = tablesOf(document.rootFrame());
    if (tables.isEmpty())
        return rows;
    QTextTable* table = tables.first();
    for (int r = 0; r < table->rows(); ++r) {
        QString label = cellText(table, r, 0);
        if (label.endsWith(": "))
            label.chop(2);
        rows << PageRow(label, table->columns() > 1 ? cellText(table, r, 1) : QString());
    }
    return rows;
}

QString markupBeyondTheTable(const CertPages* page)
{
    QTextDocument document;
    document.setHtml(labelText(page));
    const QList<QTextTable*> tables = tablesOf(document.rootFrame());
    if (tables.size() != 1)
        return QString("%1 tables").arg(tables.size());
    if (tables.first()->columns() != 2)
        return QString("%1 columns").arg(tables.first()->columns());
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isImageFormat())
                return "an image: " + it.fragment().text();
            if (format.isAnchor())
                return "a link: " + it.fragment().text();
        }
    }
    return QString();
}

SaveDialogAnswer::SaveDialogAnswer(QString fileName) : answer(std::move(fileName))
{
    // A zero interval fires whenever an event loop is idle, including the dialog's own, so this
    // object must exist before the click.
    timer.setInterval(0);
    connect(&timer, &QTimer::timeout, this, &SaveDialogAnswer::poll);
    timer.start();
}

void SaveDialogAnswer::poll()
{
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr || seen || !dialog->isVisible())
        return;
    // Set before accept(), which may run a nested loop for an overwrite question; a poll from
    // there then returns at once.
    seen = true;
    caption = dialog->windowTitle();
    filters = dialog->nameFilters();
    const QStringList selected = dialog->selectedFiles();
    proposed = selected.isEmpty() ? QString() : selected.first();
    if (answer.isEmpty()) {
        dialog->reject();
        return;
    }
    dialog->selectFile(answer);
    // QFileDialog makes accept() protected; through the public base the virtual call still reaches
    // its version.
    static_cast<QDialog*>(dialog)->accept(); // as its Save button does
}

namespace {

// These are capabilities 1, 2 and 3, so the mask is 0xE and fits in the first of the two data
// words.
constexpr unsigned int kOverrides =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

bool capabilities(__user_cap_data_struct (&data)[2], bool set)
{
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    // Zero means the calling thread.
    header.pid = 0;
    return syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}

} // namespace

WithoutPermissionOverride::WithoutPermissionOverride()
{
    if (geteuid() != 0) {
        dropped = true; // nothing to drop
        return;
    }
    __user_cap_data_struct data[2]{};
    if (!capabilities(data, false))
        return;
    saved[0] = data[0].effective;
    saved[1] = data[1].effective;
    // Only the effective set is cleared. The permitted set keeps the bits, which is what lets the
    // destructor raise them again.
    data[0].effective &= ~kOverrides;
    dropped = capabilities(data, true);
    restore = dropped;
}

WithoutPermissionOverride::~WithoutPermissionOverride()
{
    if (!restore)
        return;
    __user_cap_data_struct data[2]{};
    if (!capabilities(data, false))
        return;
    data[0].effective = saved[0];
    data[1].effective = saved[1];
    capabilities(data, true);
}
