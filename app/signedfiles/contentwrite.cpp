/*
 * Streams a layer's document to the caller's descriptor: embedded content through the signing
 * library, a detached document copied here block by block.
 */
#include "signedfiles/contentwrite.h"

#include <QFile>

ContentWrite writeContent(const VerifiedLayer& layer, int output,
                          const kv::sign::VerifyProgress& progress)
{
    if (!layer.detached) {
        switch (kv::sign::exportEmbeddedContent(QFile::encodeName(layer.path).toStdString(),
                                                output, progress)) {
        case kv::sign::ContentExport::Done:
            return ContentWrite::Written;
        case kv::sign::ContentExport::Cancelled:
            return ContentWrite::Cancelled;
        default:
            return ContentWrite::Failed;
        }
    }
    QFile in(layer.contentPath);
    QFile out;
    // The caller still commits or removes its file afterwards, so `out` must leave the descriptor
    // open.
    if (!in.open(QIODevice::ReadOnly) ||
        !out.open(output, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        return ContentWrite::Failed;
    const auto total = static_cast<std::uint64_t>(in.size());
    std::uint64_t done = 0;
    while (!in.atEnd()) {
        // Since atEnd() was false, an empty block means a read error; an empty document skips the
        // loop and counts as written.
        const QByteArray block = in.read(1 << 20);
        if (block.isEmpty() || out.write(block) != block.size())
            return ContentWrite::Failed;
        done += static_cast<std::uint64_t>(block.size());
        if (progress && !progress(done, total))
            return ContentWrite::Cancelled;
    }
    // QFile buffers writes, so a full disk may show only here.
    return out.flush() ? ContentWrite::Written : ContentWrite::Failed;
}
