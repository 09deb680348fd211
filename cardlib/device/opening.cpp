/*
 * Opens a signing device from its reader's name and reports how far it got: the stage reached, the
 * Outcome and, for a card, the module found for it. openDevice sends the token's reader to
 * openToken, any other through probeCard and then openCard; openDeviceOnce probes once and
 * initialises the module itself. An outcome is taken straight after the call it describes, as
 * outcomeOf reads the shared ErrNum.
 */
#include "cardlib/device/opening.h"

#include <array>

#include "cardlib/device/location.h"
#include "cardlib/kvP11.h"

namespace kv::device {

Opening openToken(Session& session)
{
    const bool opened = session.openToken();
    // Built before arm(), so it reads ErrNum as the opening left it.
    Opening result{opened ? Opened::Token : Opened::TokenFailed, outcomeOf(opened ? 0 : -1), {}};
    // A token that did not open leaves its module loaded.
    session.arm();
    return result;
}

Opening probeCard(const QByteArray& reader, const QString& atrTable, const RetryProbe& retry)
{
    QByteArray readerName = reader;
    QByteArray table = nativePath(atrTable);
    for (;;) {
        std::array<char, 64> module{};
        const int rc = kvGetPKCS11FromATRLite(readerName.data(), module.data(), table.data());
        if (rc == 0)
            return {Opened::Card, outcomeOf(0), std::string(module.data())};
        const Outcome failed = outcomeOf(rc);
        // Without a callback the first failure is final; with one, probing repeats until it
        // answers false.
        if (!retry || !retry())
            return {Opened::NoCard, failed, {}};
    }
}

Opening openCard(const QByteArray& reader, const QString& atrTable, Session& session)
{
    const bool opened = session.openCard(reader, atrTable);
    return {opened ? Opened::Card : Opened::CardFailed, outcomeOf(opened ? 0 : -1), {}};
}

Opening openDevice(const QByteArray& reader, const QString& atrTable, Session& session,
                   const RetryProbe& retry)
{
    if (isToken(reader))
        return openToken(session);
    Opening probed = probeCard(reader, atrTable, retry);
    if (probed.how != Opened::Card)
        return probed;
    Opening opened = openCard(reader, atrTable, session);
    // openCard leaves the module name empty, so the probed one is carried over.
    opened.module = std::move(probed.module);
    return opened;
}

Opening openDeviceOnce(const std::string& reader, const std::string& atrTable, Session& session)
{
    if (isToken(QByteArray::fromStdString(reader)))
        return openToken(session);
    Opening result;
    const int found = kvGetPkcs11FromATR(reader, atrTable, result.module);
    result.outcome = outcomeOf(found);
    if (found != 0)
        return result;
    // Closed whatever kvInitialize leaves behind.
    session.arm();
    const int initialised = kvInitialize(reader.c_str(), result.module.c_str(), 0);
    result.outcome = outcomeOf(initialised);
    result.how = initialised == 0 ? Opened::Card : Opened::CardFailed;
    return result;
}

} // namespace kv::device
