/*
 * Fills the tree and the details pane from verification results. showFile stores a result in
 * files, gives each layer a row nested in the one before, and lets addSigners hang the signatures
 * and their counter-signatures below it. fileRows and signerRows tie rows to pointers into that
 * stored result; showDetails and selectedFile go back through them from the current row. A pointer
 * is good only while its entry stays in files, so the maps have to change together with it.
 */
#include "signedfiles/signedfileswindow.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "cardlib/sslowners.h"
#include "dialogs/CertPages.h"
#include "signedfiles/signerfields.h"
#include "signercolumns.h"

namespace {

// Every signature of a layer, counter-signatures included.
void countSignatures(const std::vector<kv::sign::SignerReport>& signers, bool contentMissing,
                     int& valid, int& all)
{
    // Counter-signatures weigh the same as signatures: one valid signer with two invalid
    // counter-signers adds 1 to valid and 3 to all.
    for (const kv::sign::SignerReport& signer : signers) {
        ++all;
        if (countsAsValid(judgeSigner(signer, contentMissing).outcome))
            ++valid;
        countSignatures(signer.counterSigners, contentMissing, valid, all);
    }
}

QString layerSummary(const VerifiedLayer& layer)
{
    int valid = 0;
    int all = 0;
    countSignatures(layer.verification.signers, layer.contentMissing, valid, all);
    const QString document = layer.contentMissing
                                 ? QObject::tr("documento non indicato")
                                 : QObject::tr("documento: %1 (%2)")
                                       .arg(documentName(layer), sizeText(layer.contentSize));
    return QObject::tr("%1 firme valide su %2").arg(valid).arg(all) + QStringLiteral(" - ") +
           document;
}

// The technical facts the engine found, for the folded text.
QString technicalFacts(const kv::sign::SignerReport& signer)
{
    // Each check is reported by itself, so a correct signature value with an untrusted issuer can
    // be told from a document that does not match.
    auto yesNo = [](bool value) { return value ? QStringLiteral("sì") : QStringLiteral("no"); };
    QStringList lines;
    lines << QObject::tr("Firma n. %1").arg(QString::fromStdString(signer.label));
    lines << QObject::tr("Certificato presente nel file: %1").arg(yesNo(signer.certificateFound));
    lines
        << QObject::tr("Impronta del documento corrispondente: %1").arg(yesNo(signer.digestValid));
    lines << QObject::tr("Valore della firma corretto: %1").arg(yesNo(signer.signatureValid));
    lines << QObject::tr("Riferimento al certificato: %1")
                 .arg(QString::fromStdString(signer.certRefText));
    lines << QObject::tr("Emittente fidato: %1").arg(yesNo(signer.trusted));
    if (signer.signingTime)
        lines << QObject::tr("Ora di firma dichiarata: %1")
                     .arg(QString::fromStdString(*signer.signingTime));
    if (!signer.problem.empty())
        lines << QObject::tr("Problema: %1").arg(QString::fromStdString(signer.problem));
    lines << revocationLine(signer);
    return lines.join('\n');
}

QString commonNameOf(X509* cert)
{
    // A missing common name gives a negative return and so an empty string; one longer than 255
    // bytes is cut, the last byte being kept for the terminator.
    char name[256] = {};
    if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof name) <
        0)
        return QString();
    return QString::fromUtf8(name);
}

} // namespace

void SignedFilesWindow::showFile(const LayeredResult& result)
{
    // A file opened again replaces its earlier rows.
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (it->path != result.path)
            continue;
        // Every row of the file goes from the maps before any item is
        // deleted: an inner layer's row left behind would name the entry
        // erased below, and the deletions move the current item, which reads
        // the maps.
        const LayeredResult* earlier = &*it;
        // Only top-level rows are collected for deletion: a QTreeWidgetItem deletes its children,
        // so deleting an inner row as well would free it twice.
        QList<QTreeWidgetItem*> tops;
        fileRows.removeIf([&](auto entry) {
            if (entry.value() != earlier)
                return false;
            if (entry.key()->parent() == nullptr)
                tops << entry.key();
            return true;
        });
        signerRows.removeIf([&](auto entry) { return entry.value().file == earlier; });
        qDeleteAll(tops);
        files.erase(it);
        break;
    }
    // The maps keep addresses of entries while other files are added and erased, so files must be
    // a container that does not move its elements.
    files.push_back(result);
    const LayeredResult* stored = &files.back();

    QTreeWidgetItem* parent = nullptr;
    for (std::size_t i = 0; i < stored->layers.size(); ++i) {
        const VerifiedLayer& layer = stored->layers[i];
        // Three layers give a chain of rows, 0 holding 1 and 1 holding 2, because parent is moved
        // to the new row at the end of each step.
        auto* item = parent == nullptr ? new QTreeWidgetItem(tree) : new QTreeWidgetItem(parent);
        const QString title = i == 0 ? layer.name : tr("Busta interna: %1").arg(layer.name);
        item->setText(NameColumn, title);
        item->setText(OutcomeColumn, layerSummary(layer));
        item->setIcon(NameColumn, style()->standardIcon(QStyle::SP_FileIcon));
        item->setData(NameColumn, Qt::AccessibleTextRole,
                      title + QStringLiteral(": ") + layerSummary(layer));
        item->setFirstColumnSpanned(false);
        fileRows.insert(item, stored);
        addSigners(item, layer.verification.signers, layer.contentMissing, stored);
        item->setExpanded(true);
        parent = item;
    }
    // The new file's outer row is the last top-level one. Making it current calls showDetails, so
    // both maps must be filled by now.
    tree->setCurrentItem(tree->topLevelItem(tree->topLevelItemCount() - 1));
}

void SignedFilesWindow::addSigners(QTreeWidgetItem* parent,
                                   const std::vector<kv::sign::SignerReport>& signers,
                                   bool contentMissing, const LayeredResult* file)
{
    for (const kv::sign::SignerReport& signer : signers) {
        auto* item = new QTreeWidgetItem(parent);
        const SignerJudgement judgement = judgeSigner(signer, contentMissing);
        const SignerFields fields = fieldsOf(signer);
        item->setText(NameColumn, fields.name);
        item->setIcon(OutcomeColumn, outcomeIcon(judgement.outcome));
        item->setText(OutcomeColumn, outcomeWords(judgement.outcome));
        item->setText(TaxColumn, fields.taxCode);
        item->setText(IssuerColumn, fields.issuer);
        item->setText(TimeColumn, fields.signingTime);
        item->setText(ValidColumn, fields.validAtSigningTime);
        item->setText(QualifiedColumn, fields.qualified);
        // Plain text: the line holds URLs the certificate chose.
        item->setToolTip(OutcomeColumn,
                         QStringLiteral("<p>%1</p>").arg(revocationLine(signer).toHtmlEscaped()));
        // Read out without the indentation a sighted user sees: counter-
        // signatures carry a label with a dot ("1.1").
        const QString label = QString::fromStdString(signer.label);
        const QString kind =
            label.contains('.') ? tr("Controfirma %1").arg(label) : tr("Firma %1").arg(label);
        item->setData(NameColumn, Qt::AccessibleTextRole,
                      tr("%1: %2, %3").arg(kind, fields.name, outcomeWords(judgement.outcome)));
        // The address is that of the report inside the stored result, not of a copy, so the signer
        // vectors must not be changed while the row exists.
        signerRows.insert(item, SignerRow{&signer, contentMissing, file});
        addSigners(item, signer.counterSigners, contentMissing, file);
        item->setExpanded(true);
    }
}

void SignedFilesWindow::showDetails()
{
    if (certificatePage != nullptr) {
        certificatePage->deleteLater();
        certificatePage = nullptr;
    }
    QTreeWidgetItem* item = tree->currentItem();
    const auto row = signerRows.constFind(item);
    // Called before the early returns, so the actions follow the selection even when there are no
    // signer details to show.
    updateActions();
    if (row == signerRows.constEnd()) {
        // A file row shows its layer summary here; with no current row the text is emptied.
        reasonLabel->setText(item != nullptr ? item->text(OutcomeColumn) : QString());
        technicalText->clear();
        return;
    }
    const kv::sign::SignerReport& signer = *row->report;
    const SignerJudgement judgement = judgeSigner(signer, row->contentMissing);
    reasonLabel->setText(
        (judgement.reason.isEmpty()
             ? tr("La firma è valida.")
             : outcomeWords(judgement.outcome) + QStringLiteral(". ") + judgement.reason) +
        QStringLiteral("\n") + revocationLine(signer));
    technicalText->setPlainText(technicalFacts(signer));
    if (signer.certificate.empty())
        return;
    const QByteArray der(signer.certificate.data(), static_cast<int>(signer.certificate.size()));
    // d2i_X509 moves the pointer it is given, so it gets this one and der stays whole for the
    // page. Data it cannot parse gives null, and the pane keeps just the texts.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(der.constData());
    kv::ssl::X509Ptr cert(d2i_X509(nullptr, &bytes, der.size()));
    if (!cert)
        return;
    // Keeps the low eight usage bits: digital signature (0x80) with non-repudiation (0x40) gives
    // 0xC0, or 192. Without the extension OpenSSL returns all bits set, which becomes 255, meaning
    // no restriction.
    const int keyUsage = static_cast<int>(X509_get_key_usage(cert.get()) & 0xff);
    auto* page = new CertPages(der, commonNameOf(cert.get()).toUtf8(), keyUsage, this);
    page->setObjectName("certificatePage");
    // The verification asked already: the page shows that answer.
    page->setRevocation(signer.revocation);
    page->setWindowFlags(Qt::Widget);
    certificateHolder->addWidget(page);
    // Needed because setWindowFlags hides the widget; the Qt::Widget flag keeps it embedded in the
    // pane instead of a window of its own.
    page->show();
    certificatePage = page;
}

// Climbs from the current row until a map knows it. With no known row it falls back to the file
// stored last, so the result is null only when no file is held.
const LayeredResult* SignedFilesWindow::selectedFile() const
{
    QTreeWidgetItem* item = tree->currentItem();
    for (; item != nullptr; item = item->parent()) {
        if (fileRows.contains(item))
            return fileRows.value(item);
        if (signerRows.contains(item))
            return signerRows.value(item).file;
    }
    return files.empty() ? nullptr : &files.back();
}
