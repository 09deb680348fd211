/*
 * Writes a verification result as an A4 PDF report. The report is first built as one HTML string:
 * a heading with the file's data, then a section per layer, outermost first, with a table for each
 * signer and its countersigners nested below. A QTextDocument then lays the string out and prints
 * it through QPdfWriter into a QSaveFile, which replaces the target only on commit. Text taken
 * from files or certificates has to be escaped before it joins the HTML.
 */
#include "signedfiles/pdfreport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextDocument>

#include "signedfiles/outcome.h"
#include "signedfiles/signerfields.h"

namespace {

// Gives the free functions here a tr() of their own, under the "PdfReport" context.
QString tr(const char* text)
{
    return QCoreApplication::translate("PdfReport", text);
}

// Appends to `html` and calls itself for countersigners, one `depth` deeper each time; 0 is a
// signer of the document.
void signerRows(QString& html, const std::vector<kv::sign::SignerReport>& signers,
                bool contentMissing, int depth)
{
    for (const kv::sign::SignerReport& signer : signers) {
        const SignerFields fields = fieldsOf(signer);
        const SignerJudgement judgement = judgeSigner(signer, contentMissing);
        const QString kind = depth == 0 ? tr("Firma") : tr("Controfirma");
        // The first arg() fills both %1 with the indent, 48 for depth 2; the second then fills %2
        // to %4 in a single pass, so a percent sign in a name does no harm.
        html += QStringLiteral("<h3 style=\"margin-left:%1px\">%2 %3: %4</h3><table "
                               "style=\"margin-left:%1px\">")
                    .arg(depth * 24)
                    .arg(kind, QString::fromStdString(signer.label).toHtmlEscaped(),
                         fields.name.toHtmlEscaped());
        // An empty value drops its row below. `qualified` is the exception: empty becomes "no", so
        // that the row is always printed.
        const QString rows[][2] = {
            {tr("Esito"), outcomeWords(judgement.outcome)},
            {tr("Motivo"), judgement.reason},
            {tr("Nome e cognome"), fields.name},
            {tr("Codice fiscale"), fields.taxCode},
            {tr("Emittente"), fields.issuer},
            {tr("Data di firma"), fields.signingTime},
            {tr("Certificato valido alla firma"), fields.validAtSigningTime},
            {tr("Stato di revoca"), revocationStatus(signer)},
            {tr("Qualificata"), fields.qualified.isEmpty() ? tr("no") : fields.qualified}};
        for (const auto& row : rows)
            if (!row[1].isEmpty())
                html += QStringLiteral("<tr><td>%1:</td><td>%2</td></tr>")
                            .arg(row[0].toHtmlEscaped(), row[1].toHtmlEscaped());
        html += QStringLiteral("</table>");
        // A missing document affects the countersigners too: they are judged with the same flag as
        // the signer above them.
        signerRows(html, signer.counterSigners, contentMissing, depth + 1);
    }
}

} // namespace

// Lowercase hex, or an empty string when the file cannot be opened or read to its end. The device
// is hashed in pieces, so a large file is not loaded whole.
QString sha256Of(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QString();
    return QString::fromLatin1(hash.result().toHex());
}

// `sha256` goes into the HTML as it is, so it must be plain hex such as sha256Of returns. False
// means the PDF could not be opened or saved.
bool writePdfReport(const QString& path, const LayeredResult& file, const QString& trustList,
                    const QString& sha256)
{
    QString html = QStringLiteral("<h1>%1</h1>").arg(tr("Rapporto di verifica"));
    // The date is `verifiedAt`, taken when the verification began, not when the report is written.
    html += QStringLiteral("<p>%1: %2<br>%3: %4<br>%5: %6<br>%7</p>")
                .arg(tr("File"), QFileInfo(file.path).fileName().toHtmlEscaped(), tr("SHA-256"),
                     sha256, tr("Verificato il"),
                     file.verifiedAt.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")),
                     trustList.toHtmlEscaped());
    // A file whose own verification failed has no layers, and its report ends after the heading.
    for (std::size_t i = 0; i < file.layers.size(); ++i) {
        const VerifiedLayer& layer = file.layers[i];
        html += QStringLiteral("<h2>%1</h2>")
                    .arg((i == 0 ? tr("File %1") : tr("Busta interna %1"))
                             .arg(layer.name.toHtmlEscaped()));
        html += QStringLiteral("<p>%1: %2</p>")
                    .arg(tr("Documento"), layer.contentMissing
                                              ? tr("non indicato")
                                              : documentName(layer).toHtmlEscaped() + " (" +
                                                    sizeText(layer.contentSize) + ")");
        signerRows(html, layer.verification.signers, layer.contentMissing, 0);
    }

    // Until commit() the data goes to a temporary file, so a failure leaves an earlier report at
    // `path` intact.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    {
        // The block destroys the document and the writer before commit(), so nothing still uses
        // `out` when it is closed and renamed.
        QPdfWriter writer(&out);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setTitle(tr("Rapporto di verifica"));
        writer.setCreator(QStringLiteral("VaKi Util"));
        QTextDocument document;
        // Without ligatures: "fi" drawn as one glyph comes out of the PDF as
        // U+FB01, and a search for "firma" in the archived text would miss.
        QFont font = document.defaultFont();
        font.setStyleStrategy(QFont::PreferNoShaping);
        document.setDefaultFont(font);
        document.setHtml(html);
        document.setPageSize(writer.pageLayout().paintRectPixels(writer.resolution()).size());
        document.print(&writer);
    }
    // Also false when an earlier write to `out` failed, for instance on a full disk.
    return out.commit();
}
