#include "signedfiles/verificationjob.h"

#include <QFile>
#include <QThread>

#include "signedfiles/trustlistheader.h"
#include "trevel_revocation.h"

VerificationJob::VerificationJob(QString path, std::optional<QString> content, QString trustFolder,
                                 QString scratch, QObject* parent)
    : QObject(parent), filePath(std::move(path)), content(std::move(content)),
      trustFolder(std::move(trustFolder)), scratch(std::move(scratch)),
      result(std::make_shared<LayeredResult>())
{}

VerificationJob::~VerificationJob()
{
    if (thread) {
        cancel();
        thread->wait();
    }
}

bool VerificationJob::running() const
{
    return thread && thread->isRunning();
}

void VerificationJob::start()
{
    clock.start();
    // The verification library is initialised here, on the window's thread,
    // once per job: a list imported since the last file counts at once.
    auto trust =
        std::make_shared<kv::sign::TrustList>(QFile::encodeName(trustFolder).toStdString());
    trustStatus =
        ::trustListStatus(readTrustListHeader(trustFolder + QStringLiteral("/caCertsList")),
                          QDateTime::currentDateTimeUtc());
    auto out = result;
    thread.reset(QThread::create([this, trust, out, status = trustStatus] {
        // A closed window waits for this thread: its revocation checks stop too.
        const trevel::RevocationCancel stop([this] { return cancelRequested.load(); });
        const LayerProgress told = [this](int layer, std::uint64_t done, std::uint64_t total) {
            const int permille = total == 0 ? 1000 : static_cast<int>(done * 1000 / total);
            // Only a change of the figure crosses to the window: a file of
            // gigabytes reports thousands of blocks.
            if (lastPermille.exchange(permille + layer * 1001) != permille + layer * 1001)
                QMetaObject::invokeMethod(
                    this, [this, layer, permille] { emit progressed(layer, permille); },
                    Qt::QueuedConnection);
            return !cancelRequested.load();
        };
        *out = verifyLayers(filePath, content, *trust, scratch, told);
        out->trustList = status;
    }));
    connect(thread.get(), &QThread::finished, this, [this] { emit finished(*result); });
    thread->start();
}
