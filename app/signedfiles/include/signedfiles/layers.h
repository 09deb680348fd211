// A signed file read layer by layer: each layer's verification, and the
// envelope inside it (x.pdf.p7m.p7m) opened as the next layer. Runs on any
// thread; nothing here touches a widget.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QDateTime>
#include <QString>

#include "signing/verification.h"

struct VerifiedLayer
{
    // The signed bytes of this layer: for inner layers a private copy, kept
    // for the innermost only (`LayeredResult::innerEnvelope`).
    QString path;
    QString name;        // the name the user knows it by
    QString contentName; // the document inside: the name without ".p7m" / ".p7s"
    QString contentPath; // a detached signature's document, when known
    std::uint64_t contentSize = 0;
    bool detached = false;
    bool contentMissing = false; // detached, and its document not given
    kv::sign::Verification verification;
};

// The innermost envelope written out of a nested file, kept while a result
// that reads it lives (copies share it) and removed with the last of them.
class InnerEnvelope
{
public:
    explicit InnerEnvelope(QString path) : path(std::move(path)) {}
    ~InnerEnvelope();
    InnerEnvelope(const InnerEnvelope&) = delete;
    InnerEnvelope& operator=(const InnerEnvelope&) = delete;

private:
    QString path;
};

struct LayeredResult
{
    QString path;
    QString error; // why the file is not a signed file that can be read (Italian)
    bool cancelled = false;
    std::vector<VerifiedLayer> layers;
    std::shared_ptr<const InnerEnvelope> innerEnvelope;
    QDateTime verifiedAt; // when its signatures were checked, for the report
    QString trustList;    // the status line of the trusted list they were checked against

    bool ok() const { return error.isEmpty() && !cancelled && !layers.empty(); }
    const VerifiedLayer& innermost() const { return layers.back(); }
};

// Told the layer being read (0 for the file itself) and that layer's bytes
// done of its total; answering false cancels.
using LayerProgress = std::function<bool(int layer, std::uint64_t done, std::uint64_t total)>;

// `content`: a detached signature's document; without it a ".p7s" file is
// paired with the file of the same name without ".p7s" beside it, and
// otherwise verified without one (its signers then not checked). Inner
// envelopes are written into `scratch` (a private folder): each goes once
// the next is out of it, the innermost with the result; on cancellation or
// failure nothing written there is left.
LayeredResult verifyLayers(const QString& path, const std::optional<QString>& content,
                           const kv::sign::TrustList& trust, const QString& scratch,
                           const LayerProgress& progress);

// The name without its last ".p7m" or ".p7s" (any case); the name itself
// when it has neither.
QString withoutSignedSuffix(const QString& name);

// The document's name as the user knows it: a detached signature's own
// document where one was given, else the name the signed file implies.
QString documentName(const VerifiedLayer& layer);
