/*
 * Keeps PINs and PUKs with their remaining tries, in memory and in a text file. load turns the
 * file into secrets keyed by reference. verify, change and unblock all go through check, which
 * counts the tries and saves them before it answers. The verified flags live in memory alone. The
 * results are status words that the card can send as they are.
 */
#include "testbed/cnscard/cnspins.h"

#include <QFile>
#include <QSaveFile>

namespace cns {

namespace {

struct Known
{
    quint8 reference;
    const char* name;
    int defaultTries;
};

const Known kKnown[] = {
    {PinStore::Cns0Pin, "cns0.pin", 3},
    {PinStore::Cns0Puk, "cns0.puk", 10},
    {PinStore::Cns1Pin, "cns1.pin", 3},
    {PinStore::Cns1Puk, "cns1.puk", 10},
};

// The form the card accepts for a new PIN or PUK.
bool wellFormed(const QByteArray& value)
{
    // The length alone is checked, in bytes; letters pass as well as digits.
    return value.size() >= 5 && value.size() <= 8;
}

// Tells an absent entry from a bad one: nothing lets the caller use its default, while -1 makes
// load refuse the file.
std::optional<int> count(const std::map<QByteArray, QByteArray>& values, const QByteArray& key)
{
    const auto found = values.find(key);
    if (found == values.end())
        return std::nullopt;
    bool ok = false;
    const int value = found->second.toInt(&ok);
    if (!ok || value < 0 || value > 15) // 63Cx has room for 15
        return -1;
    return value;
}

} // namespace

std::optional<PinStore> PinStore::load(const QString& file, QString* error)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QString("%1: %2").arg(file, in.errorString());
        return std::nullopt;
    }
    std::map<QByteArray, QByteArray> values;
    for (const QByteArray& raw : in.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        const int equals = line.indexOf('=');
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // A line with no '=' gives -1 and one with an empty name gives 0; both are refused.
        if (equals <= 0) {
            *error = QString("%1: not a \"name=value\" line: %2").arg(file, QString(line));
            return std::nullopt;
        }
        // Splits at the first '=', so a value may contain more of them. When a name is repeated,
        // the last line wins.
        values[line.left(equals)] = line.mid(equals + 1);
    }

    PinStore store;
    store.path = file;
    for (const Known& known : kKnown) {
        const QByteArray name(known.name);
        const auto value = values.find(name);
        if (value == values.end())
            continue;
        Secret secret;
        secret.value = value->second;
        // A lone cns0.pin line gives 3 tries of 3. With cns0.pin.max=5 and no .tries line it gives
        // 5 of 5.
        secret.maxTries = count(values, name + ".max").value_or(known.defaultTries);
        secret.tries = count(values, name + ".tries").value_or(secret.maxTries);
        // Zero tries left is a valid state, a blocked PIN. A maximum of zero is not, since
        // restoring the tries would leave the PIN blocked.
        if (secret.maxTries <= 0 || secret.tries < 0 || !wellFormed(secret.value)) {
            *error = QString("%1: %2 or its tries are wrong").arg(file, known.name);
            return std::nullopt;
        }
        store.secrets[known.reference] = secret;
    }
    if (!store.has(Cns0Pin) || !store.has(Cns0Puk) || store.has(Cns1Pin) != store.has(Cns1Puk)) {
        *error = QString("%1: every PIN needs its PUK, and cns0.pin is required").arg(file);
        return std::nullopt;
    }
    return store;
}

bool PinStore::has(quint8 reference) const
{
    return secrets.count(reference) != 0;
}

bool PinStore::isVerified(quint8 reference) const
{
    const auto found = secrets.find(reference);
    return found != secrets.end() && found->second.verified;
}

void PinStore::forgetVerified()
{
    for (auto& entry : secrets)
        entry.second.verified = false;
}

quint16 PinStore::status(quint8 reference) const
{
    const auto found = secrets.find(reference);
    if (found == secrets.end())
        return SwReferenceNotFound;
    const Secret& secret = found->second;
    // Comes before the verified flag, so a blocked reference is reported as blocked whatever the
    // flag says.
    if (secret.tries == 0)
        return SwBlocked;
    return secret.verified ? SwOk : quint16(SwWrongTries | secret.tries);
}

quint16 PinStore::check(Secret& secret, const QByteArray& value)
{
    // A blocked secret is not even compared, so the right value no longer helps; a PIN then needs
    // unblock.
    if (secret.tries == 0)
        return SwBlocked;
    const bool right = value == secret.value;
    // A right value restores the full count and a wrong one takes one try. From 3 tries, a wrong
    // value leaves 2 and answers 63C2. The count fits the low four bits because load limits it to
    // 15.
    secret.tries = right ? secret.maxTries : secret.tries - 1;
    secret.verified = right;
    // The new count must reach the file before the caller learns the result, so that reading the
    // file again at power-up does not give the try back.
    if (!save())
        return SwMemoryFailure;
    return right ? SwOk : quint16(SwWrongTries | secret.tries);
}

quint16 PinStore::verify(quint8 reference, const QByteArray& value)
{
    const auto found = secrets.find(reference);
    if (found == secrets.end())
        return SwReferenceNotFound;
    return check(found->second, value);
}

quint16 PinStore::change(quint8 reference, const QByteArray& oldValue, const QByteArray& newValue)
{
    const auto found = secrets.find(reference);
    if (found == secrets.end())
        return SwReferenceNotFound;
    // Tested before the old value, so a malformed new one costs no try.
    if (!wellFormed(newValue))
        return SwWrongData;
    const quint16 sw = check(found->second, oldValue);
    if (sw != SwOk)
        return sw;
    found->second.value = newValue;
    // This is a second save: check has stored the tries, and now the new value follows. The
    // reference stays verified.
    return save() ? SwOk : SwMemoryFailure;
}

quint16 PinStore::unblock(quint8 reference, const QByteArray& puk, const QByteArray& newPin)
{
    const auto pin = secrets.find(reference);
    // A PUK has the reference after its PIN's, so 11 unblocks 10. The test below keeps a PUK from
    // being treated as a PIN.
    const auto unblocking = secrets.find(quint8(reference + 1));
    if ((reference != Cns0Pin && reference != Cns1Pin) || pin == secrets.end() ||
        unblocking == secrets.end())
        return SwReferenceNotFound;
    if (!newPin.isEmpty() && !wellFormed(newPin))
        return SwWrongData;
    const quint16 sw = check(unblocking->second, puk);
    // check marks the PUK as verified when it is right. Clearing that leaves no standing right
    // behind; the PUK counts for this one command.
    unblocking->second.verified = false;
    if (sw != SwOk)
        return sw;
    if (!newPin.isEmpty())
        pin->second.value = newPin;
    // The PIN gets its tries back but is not verified, so the holder still has to present it.
    pin->second.tries = pin->second.maxTries;
    pin->second.verified = false;
    return save() ? SwOk : SwMemoryFailure;
}

bool PinStore::save() const
{
    QByteArray text("# Virtual CNS card: its PINs and tries left, rewritten on every change\n");
    // The text is rebuilt from the known names, so comments and other entries that were in the
    // file are not carried over.
    for (const Known& known : kKnown) {
        const auto found = secrets.find(known.reference);
        if (found == secrets.end())
            continue;
        const QByteArray name(known.name);
        const Secret& secret = found->second;
        text += name + '=' + secret.value + '\n';
        text += name + ".tries=" + QByteArray::number(secret.tries) + '\n';
        text += name + ".max=" + QByteArray::number(secret.maxTries) + '\n';
    }
    // QSaveFile writes to a temporary file and replaces the real one on commit, so a failed write
    // leaves the previous state intact.
    QSaveFile out(path);
    return out.open(QIODevice::WriteOnly) && out.write(text) == text.size() && out.commit();
}

} // namespace cns
