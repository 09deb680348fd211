#include "signingtask.h"

#include <QFileInfo>

#include "cardlib/device/location.h"
#include "cardlib/kvP11.h"
#include "cardlib/kverrors.h"
#include "signing/engine.h"

namespace signedfiles {

namespace {

using kv::sign::EngineResult;

EngineResult runEngine(const SigningTask& task, const std::string& keyId,
                       const std::vector<unsigned char>& certDer)
{
    switch (task.action) {
    case SigningAction::Sign:
    case SigningAction::SignDetached:
        break;
    case SigningAction::AddSigner:
        if (!task.content.isEmpty())
            return kv::sign::addSignature(keyId, task.input, task.content);
        return kv::sign::addSignature(keyId, task.input);
    case SigningAction::CounterSign:
        return kv::sign::counterSign(keyId, certDer, task.input, task.signerIndex);
    }
    // A file that takes the output's name while this one is signed is kept
    // just as one that was there before.
    return kv::sign::signFile(
        keyId, task.input, task.output,
        task.action == SigningAction::SignDetached ? kv::sign::SignatureForm::Detached
                                                   : kv::sign::SignatureForm::Embedded,
        task.replaceExisting ? kv::sign::ExistingOutput::Replaced : kv::sign::ExistingOutput::Kept);
}

QString failedWhat(SigningAction action)
{
    switch (action) {
    case SigningAction::Sign:
    case SigningAction::SignDetached:
        break;
    case SigningAction::AddSigner:
        return QStringLiteral("Aggiunta della firma non riuscita");
    case SigningAction::CounterSign:
        return QStringLiteral("Controfirma non riuscita");
    }
    return QStringLiteral("Firma non riuscita");
}

QString existsReason(const QString& output)
{
    return QStringLiteral("Il file \"%1\" esiste già e non è stato sostituito").arg(output);
}

bool writesNewFile(SigningAction action)
{
    return action == SigningAction::Sign || action == SigningAction::SignDetached;
}

} // namespace

bool deviceGone(const QByteArray& reader, unsigned long slot, unsigned long rv)
{
    switch (rv) {
    case CKR_DEVICE_REMOVED:
    case CKR_TOKEN_NOT_PRESENT:
    case CKR_TOKEN_NOT_RECOGNIZED:
    case CKR_SESSION_HANDLE_INVALID:
    case CKR_SESSION_CLOSED:
    case KVERR_TOKEN_NOT_INSERTED:
        return true;
    default:
        break;
    }
    // Other modules tell a card taken out as a device error, or a lost
    // login: the reader itself says whether the card is still there.
    if (kv::device::isToken(reader))
        return !IsTokenPresent(slot);
    std::string atr;
    return !scInserted(reader.toStdString(), atr);
}

QString deviceGoneReason()
{
    return QStringLiteral("Il dispositivo di firma è stato rimosso dal lettore: il file non è "
                          "stato firmato");
}

TaskRun runTask(const SigningTask& task, const SigningKey& key)
{
    TaskRun run;
    run.result.state = TaskState::Failed;
    // A link, even one to nothing, is a name the rename would take over.
    const QFileInfo existing(task.output);
    if (writesNewFile(task.action) && !task.replaceExisting &&
        (existing.exists() || existing.isSymLink())) {
        run.result.reason = existsReason(task.output);
        return run;
    }
    const std::vector<unsigned char> certDer(key.certDer.begin(), key.certDer.end());
    const EngineResult done = runEngine(task, key.id.toStdString(), certDer);
    if (done.ok()) {
        run.result.state = TaskState::Signed;
        run.result.written = writesNewFile(task.action) ? task.output : task.input;
        return run;
    }
    run.rv = done.rv;
    if (done.rv == KVERR_OUTPUT_EXISTS) {
        run.result.reason = existsReason(task.output);
        return run;
    }
    if (done.rv == KVERR_SIGN_CANCELLED) {
        run.result.state = TaskState::Cancelled;
        run.result.reason = QStringLiteral("Operazione annullata: nessun file scritto");
        return run;
    }
    run.result.reason = failedWhat(task.action) + QStringLiteral(": ") + done.text;
    return run;
}

} // namespace signedfiles
