#include "workerbed.h"

#include <algorithm>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "cardlib_internal/p11state.h"
#include "signing/verification.h"

QString vakiDataDir()
{
    return QStringLiteral(VAKI_DATA_DIR);
}

int vakiTestMain(int argc, char** argv, int (*run)(int argc, char** argv))
{
    QApplication app(argc, argv);
    return run(argc, argv) == 0 ? 0 : 1;
}

namespace workerbed {

namespace {

QByteArray derOfPem(const QByteArray& pem)
{
    QProcess openssl;
    openssl.start("openssl", {"x509", "-outform", "DER"});
    openssl.write(pem);
    openssl.closeWriteChannel();
    openssl.waitForFinished(30000);
    return openssl.readAllStandardOutput();
}

void countValid(const std::vector<kv::sign::SignerReport>& reports, bool counter, Verdicts& out)
{
    for (const kv::sign::SignerReport& report : reports) {
        if (report.valid() && report.trusted)
            ++(counter ? out.counterSigners : out.signers);
        countValid(report.counterSigners, true, out);
    }
}

} // namespace

KeyList listKeys(SigningWorker& worker)
{
    QSignalSpy listed(&worker, &SigningWorker::keysListed);
    worker.listKeys();
    if (!listed.wait(60000))
        return KeyList{{}, "keysListed never came"};
    return listed.first().first().value<KeyList>();
}

PinState readPinState(SigningWorker& worker, int keyIndex)
{
    QSignalSpy read(&worker, &SigningWorker::pinStateRead);
    worker.readPinState(keyIndex);
    if (!read.wait(60000)) {
        PinState none;
        none.error = "pinStateRead never came";
        return none;
    }
    return read.first().first().value<PinState>();
}

Batch signBatch(SigningWorker& worker, int keyIndex, const QByteArray& pin,
                std::vector<SigningTask> tasks, int timeoutMs)
{
    Batch batch;
    QObject receiver;
    QObject::connect(&worker, &SigningWorker::taskStarted, &receiver,
                     [&](int index) { batch.started << index; });
    QObject::connect(&worker, &SigningWorker::taskFinished, &receiver,
                     [&](const TaskResult& task) { batch.finishedTasks << task; });
    QObject::connect(&worker, &SigningWorker::taskProgress, &receiver,
                     [&](int, qint64, qint64) { ++batch.progressSignals; });
    QSignalSpy finished(&worker, &SigningWorker::batchFinished);
    worker.signBatch(keyIndex, pin, std::move(tasks));
    batch.finished = finished.wait(timeoutMs);
    if (batch.finished) {
        batch.result = finished.first().first().value<BatchResult>();
        // The queued signals before batchFinished are all delivered by now.
        QCoreApplication::processEvents();
    }
    return batch;
}

SigningTask sign(const QString& input, const QString& output, bool detached)
{
    SigningTask task;
    task.action = detached ? SigningAction::SignDetached : SigningAction::Sign;
    task.input = input;
    task.output = output;
    return task;
}

SigningTask addSigner(const QString& signedFile, const QString& content)
{
    SigningTask task;
    task.action = SigningAction::AddSigner;
    task.input = signedFile;
    task.content = content;
    return task;
}

SigningTask counterSign(const QString& signedFile, int signer)
{
    SigningTask task;
    task.action = SigningAction::CounterSign;
    task.input = signedFile;
    task.signerIndex = signer;
    return task;
}

Verdicts verify(const QString& signedFile, const QString& content, const QString& caFile,
                const QString& trustFolder)
{
    Verdicts verdicts;
    QTemporaryDir dir;
    const QString signerFile = dir.filePath("signers.pem");
    // Any purpose: a CNS authentication certificate names client
    // authentication alone, which S/MIME's purpose check refuses although the
    // signature is sound.
    QStringList arguments = {"cms", "-verify",  "-binary",  "-inform", "DER",
                             "-in", signedFile, "-CAfile",  caFile,    "-purpose",
                             "any", "-signer",  signerFile, "-out",    "/dev/null"};
    if (!content.isEmpty())
        arguments << "-content" << content;
    QProcess openssl;
    openssl.start("openssl", arguments);
    if (!openssl.waitForFinished(120000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        verdicts.failure =
            "openssl cms -verify: " + QString::fromUtf8(openssl.readAllStandardError());
        return verdicts;
    }
    const QByteArray pems = readAll(signerFile);
    const QByteArray end = "-----END CERTIFICATE-----";
    for (int from = 0, at; (at = pems.indexOf(end, from)) >= 0; from = at + end.size())
        verdicts.signerCerts.append(derOfPem(pems.mid(from, at + end.size() - from)));
    std::sort(verdicts.signerCerts.begin(), verdicts.signerCerts.end());

    const kv::sign::TrustList trust(QFile::encodeName(trustFolder).toStdString());
    const std::optional<std::string> detachedContent =
        content.isEmpty() ? std::nullopt
                          : std::optional<std::string>(QFile::encodeName(content).toStdString());
    const kv::sign::Verification ours = kv::sign::verifySignedFile(
        QFile::encodeName(signedFile).toStdString(), detachedContent, trust);
    if (kv::sign::verdictOf(ours) != kv::sign::Verdict::Valid) {
        verdicts.failure = "our verification: " + QString::fromStdString(ours.error) + " verdict " +
                           QString::number(int(kv::sign::verdictOf(ours)));
        return verdicts;
    }
    countValid(ours.signers, false, verdicts);
    return verdicts;
}

bool libraryClosed()
{
    return !kv::p11::moduleLoaded() && !kv::p11::sessionOpen() && !kv::p11::loggedIn();
}

QByteArray sha256Of(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return hash.result().toHex();
}

QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool makeLargeFile(const QString& path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray marks = "VaKi Util: a large content to sign\n";
    return file.write(marks) == marks.size() && file.resize(size) &&
           file.seek(size - marks.size()) && file.write(marks) == marks.size();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace workerbed
