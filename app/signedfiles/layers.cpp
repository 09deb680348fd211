#include "signedfiles/layers.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

using kv::sign::VerifyFailure;

bool hasSignedSuffix(const QString& name, const char* suffix)
{
    return name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive);
}

std::string local(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// A detached signature's document: the one given, else the file beside it.
std::optional<QString> documentFor(const QString& path, const std::optional<QString>& content)
{
    if (content)
        return content;
    if (!hasSignedSuffix(path, ".p7s"))
        return std::nullopt;
    const QString beside = path.left(path.size() - 4);
    if (QFileInfo(beside).isFile())
        return beside;
    return std::nullopt;
}

} // namespace

InnerEnvelope::~InnerEnvelope()
{
    QFile::remove(path);
}

QString documentName(const VerifiedLayer& layer)
{
    if (layer.detached && !layer.contentPath.isEmpty())
        return QFileInfo(layer.contentPath).fileName();
    return layer.contentName;
}

QString withoutSignedSuffix(const QString& name)
{
    if (hasSignedSuffix(name, ".p7m") || hasSignedSuffix(name, ".p7s"))
        return name.left(name.size() - 4);
    return name;
}

LayeredResult verifyLayers(const QString& path, const std::optional<QString>& content,
                           const kv::sign::TrustList& trust, const QString& scratch,
                           const LayerProgress& progress)
{
    LayeredResult result;
    result.path = path;
    result.verifiedAt = QDateTime::currentDateTime();
    // Inner envelopes: `kept` is the innermost layer read so far, which the
    // document is taken from later; `pending` was written out of it and is
    // not yet known to be an envelope. Only one of each is on disk.
    QString kept;
    QString pending;
    auto drop = [](QString& file) {
        if (!file.isEmpty())
            QFile::remove(file);
        file.clear();
    };
    auto cancelled = [&] {
        drop(kept);
        drop(pending);
        result.cancelled = true;
        result.layers.clear();
        return result;
    };

    QString current = path;
    QString name = QFileInfo(path).fileName();
    for (int layer = 0;; ++layer) {
        VerifiedLayer verified;
        verified.path = current;
        verified.name = name;
        verified.contentName = withoutSignedSuffix(name);
        std::uint64_t total = 0;
        const kv::sign::VerifyProgress told = [&](std::uint64_t done, std::uint64_t all) {
            total = all;
            return !progress || progress(layer, done, all);
        };
        // Only the file itself can be a detached signature with a document
        // beside it; an inner envelope holds its document or nothing.
        const std::optional<QString> document =
            layer == 0 ? documentFor(current, content) : std::nullopt;
        auto run = [&](const std::optional<QString>& with) {
            std::optional<std::string> file;
            if (with)
                file = local(*with);
            return kv::sign::verifySignedFile(local(current), file, trust, told);
        };
        verified.verification = run(document);
        if (verified.verification.failure == VerifyFailure::ContentOption && !document) {
            // A detached signature without its document: its signers are
            // still shown, checked against nothing.
            verified.contentMissing = true;
            verified.verification = run(QStringLiteral("/dev/null"));
        }
        if (verified.verification.failure == VerifyFailure::Cancelled)
            return cancelled();
        if (verified.verification.failure != VerifyFailure::None) {
            if (layer == 0) {
                result.error = QString::fromStdString(verified.verification.error);
                return result;
            }
            drop(pending); // a document that only looks like an envelope
            break;
        }
        verified.detached = verified.verification.detached || verified.contentMissing;
        if (verified.detached && document) {
            verified.contentPath = *document;
            verified.contentSize = static_cast<std::uint64_t>(QFileInfo(*document).size());
        } else {
            verified.contentSize = total;
        }
        result.layers.push_back(verified);
        if (!pending.isEmpty()) {
            drop(kept); // its layer is read and the next one is out of it
            kept = pending;
            pending.clear();
        }
        if (verified.detached || !hasSignedSuffix(verified.contentName, ".p7m"))
            break;

        // The document is itself an envelope: it is written out privately
        // and read as the next layer.
        QTemporaryFile inner(scratch + QStringLiteral("/busta-XXXXXX.p7m"));
        inner.setAutoRemove(false);
        if (!inner.open())
            break;
        const kv::sign::ContentExport exported =
            kv::sign::exportEmbeddedContent(local(current), inner.handle(), told);
        inner.close();
        if (exported != kv::sign::ContentExport::Done)
            QFile::remove(inner.fileName());
        if (exported == kv::sign::ContentExport::Cancelled)
            return cancelled();
        if (exported != kv::sign::ContentExport::Done)
            break;
        pending = inner.fileName();
        current = pending;
        name = verified.contentName;
    }
    if (!kept.isEmpty())
        result.innerEnvelope = std::make_shared<const InnerEnvelope>(kept);
    return result;
}
