/*
 * Plays a smart card whose contents come from a folder. open builds the PIN store, the keys and
 * the file tree; after that respond takes each command, joins chained parts and hands the whole to
 * dispatch, which picks the handler by instruction byte. A private-key operation needs two earlier
 * steps, in either order: manageEnvironment to choose the key and its use, and a verified PIN for
 * that key. Both are forgotten in powerChanged, together with the file selection and any
 * half-received chain.
 */
#include "testbed/cnscard/cnscard.h"

#include <QDir>
#include <QFile>

#include <openssl/crypto.h>
#include <openssl/rand.h>

namespace cns {

namespace {

// Longest command the card takes in parts (a 4096-bit block with room to spare).
constexpr int kMaxChained = 1024;
// PINs travel padded with FF to this length.
constexpr int kPinField = 8;

// Clears the bytes with OPENSSL_cleanse, which a compiler does not optimise away as it may a
// memset on a dying buffer. data() detaches a shared QByteArray first, so the clearing reaches the
// bytes of this holder alone.
void wipe(QByteArray& bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), static_cast<std::size_t>(bytes.size()));
}

// The PIN in the padded field `index` of a PIN command's data, in a buffer
// of its own for wipe() (truncate() keeps the buffer).
QByteArray pinField(const QByteArray& data, int index)
{
    QByteArray field = data.mid(index * kPinField, kPinField);
    int length = field.size();
    // Strips the padding from the end: 31 32 33 34 35 FF FF FF gives the five bytes "12345". A
    // field of FF alone, or one past the end of the data, comes out empty.
    while (length > 0 && static_cast<quint8>(field[length - 1]) == 0xFF)
        --length;
    field.truncate(length);
    return field;
}

std::optional<QByteArray> readFile(const QString& file, QString* error)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QString("%1: %2").arg(file, in.errorString());
        return std::nullopt;
    }
    return in.readAll();
}

QByteArray fileIds(quint16 folder, quint16 file)
{
    // Joins the identifiers high byte first, so 0x1100 and 0x1101 give 11 00 11 01. The result is
    // relative to the master file, which FileTree puts in front.
    QByteArray path;
    for (quint16 id : {folder, file}) {
        path.append(static_cast<char>(id >> 8));
        path.append(static_cast<char>(id & 0xFF));
    }
    return path;
}

QByteArray fileIds(quint16 folder)
{
    return fileIds(folder, 0).left(2);
}

} // namespace

std::unique_ptr<CnsCard> CnsCard::open(const QString& folder, QString* error)
{
    const QDir dir(folder);
    auto pins = PinStore::load(dir.filePath("state"), error);
    if (!pins)
        return nullptr;
    auto card = std::make_unique<CnsCard>(Private{}, folder, std::move(*pins));
    // This key must be added first, because rsaBits() reads keys.at(0).
    if (!card->addKey(0x01, PinStore::Cns0Pin, dir.filePath("cns0.key"), error))
        return nullptr;
    const auto certificate = readFile(dir.filePath("cns0.der"), error);
    // Each read depends on the one before, so the first failure stops the rest and keeps its
    // message in error. Testing the last result therefore covers all three.
    const auto personal =
        certificate ? readFile(dir.filePath("personal-data"), error) : std::nullopt;
    const auto serial = personal ? readFile(dir.filePath("serial"), error) : std::nullopt;
    if (!serial)
        return nullptr;
    // Trimmed first, so a line end after the 16 characters does no harm; the file put in the tree
    // is trimmed the same way.
    if (serial->trimmed().size() != 16) {
        *error = dir.filePath("serial") + ": not 16 characters";
        return nullptr;
    }
    card->files.addFolder(fileIds(0x1000));
    card->files.addFile(fileIds(0x1000, 0x1003), serial->trimmed());
    card->files.addFolder(fileIds(0x1100));
    card->files.addFile(fileIds(0x1100, 0x1101), *certificate);
    card->files.addFile(fileIds(0x1100, 0x1102), *personal);

    const bool signatureKey = QFile::exists(dir.filePath("cns1.key"));
    // Either both are there or neither is. PinStore::load has already made sure that the PIN comes
    // with its PUK.
    if (signatureKey != card->pins.has(PinStore::Cns1Pin)) {
        *error = folder + ": cns1.key and the cns1 PINs of the state file go together";
        return nullptr;
    }
    if (signatureKey) {
        if (!card->addKey(0x10, PinStore::Cns1Pin, dir.filePath("cns1.key"), error))
            return nullptr;
        const auto signatureCertificate = readFile(dir.filePath("cns1.der"), error);
        if (!signatureCertificate)
            return nullptr;
        card->files.addFolder(fileIds(0x1400));
        card->files.addFile(fileIds(0x1400, 0x9010), *signatureCertificate);
        card->files.addFolder(fileIds(0x1400, 0x8110));
    }
    return card;
}

bool CnsCard::addKey(quint8 reference, quint8 pin, const QString& file, QString* error)
{
    auto rsa = RsaKey::load(file, error);
    if (rsa)
        keys.push_back(Key{reference, pin, std::move(*rsa)});
    // Still true after the move above: moving out of *rsa takes the key but leaves the optional
    // engaged.
    return rsa.has_value();
}

QByteArray CnsCard::atr(int rsaBits)
{
    QByteArray atr = QByteArray::fromHex("3bff1800ff8131fe55006b02090200010101434e531031809f");
    // Must come before the check byte is computed, since this byte takes part in it.
    atr[21] = rsaBits == 2048 ? '\x11' : '\x10'; // version byte after "CNS"
    char check = 0;
    // The check byte is the XOR of all bytes between the first one and itself. It comes to 9F with
    // version byte 10 and to 9E with 11.
    for (int i = 1; i < atr.size() - 1; ++i)
        check = static_cast<char>(check ^ atr[i]);
    atr[atr.size() - 1] = check;
    return atr;
}

void CnsCard::powerChanged()
{
    // The card's memory is its state file: read it again at power-up, so that
    // a test may set tries while the card is in the reader.
    QString error;
    // If the state file cannot be read, the PINs and tries already in memory stay in use and the
    // message is dropped. Keys and certificates are not read again.
    if (auto fresh = PinStore::load(QDir(folder).filePath("state"), &error))
        pins = std::move(*fresh);
    // Needed for the case where the old store was kept, as its PINs may still be marked verified.
    pins.forgetVerified();
    files.reset();
    environment.reset();
    chain.reset();
}

QByteArray CnsCard::respond(const QByteArray& bytes)
{
    auto command = parseCommand(bytes);
    if (!command) {
        // An unreadable command also ends a chain in progress, so later parts cannot be joined to
        // what came before it.
        chain.reset();
        return response(SwWrongLength);
    }
    if (command->chained()) {
        // Parts belong together when INS, P1 and P2 agree. A part that differs drops the earlier
        // ones and starts a new chain.
        if (chain &&
            (chain->ins != command->ins || chain->p1 != command->p1 || chain->p2 != command->p2))
            chain.reset();
        if (!chain)
            chain = CommandApdu{0, command->ins, command->p1, command->p2, {}, -1};
        // Checked before appending, so the collected parts never exceed the limit. Going over it
        // loses the whole chain, and the sender has to start again.
        if (chain->data.size() + command->data.size() > kMaxChained) {
            wipe(chain->data);
            chain.reset();
            return response(SwWrongLength);
        }
        chain->data += command->data;
        wipe(command->data);
        return response(SwOk);
    }
    // The last part has no chaining bit. The earlier data goes in front of its own, and its Le is
    // the one that counts: 257 bytes may arrive as 255 chained and then 2. A different command
    // simply abandons the chain and runs alone.
    if (chain && chain->ins == command->ins && chain->p1 == command->p1 &&
        chain->p2 == command->p2) {
        command->data.prepend(chain->data);
        wipe(chain->data);
    }
    chain.reset();
    const QByteArray answer = dispatch(*command);
    wipe(command->data);
    return answer;
}

QByteArray CnsCard::dispatch(const CommandApdu& command)
{
    switch (command.ins) {
    case 0xA4:
        return files.select(command);
    case 0xB0:
        return files.readBinary(command);
    case 0x20:
    case 0x24:
    case 0x2C:
        return pinCommand(command);
    case 0x22:
        return manageEnvironment(command);
    case 0x2A:
        return performOperation(command);
    case 0x84:
        return challenge(command);
    default:
        return response(SwUnknownInstruction);
    }
}

QByteArray CnsCard::pinCommand(const CommandApdu& command)
{
    // Drops the 0x80 bit, so P2 90 and 10 both mean PIN 10. The log below keeps P2 as it was sent.
    const quint8 reference = command.p2 & 0x7F;
    const QByteArray& data = command.data;
    QByteArray first = pinField(data, 0);
    QByteArray second = pinField(data, 1);
    const char* what = "";
    // The answer when a case leaves early because of its P1; every other path sets its own.
    quint16 sw = SwWrongP1P2;
    switch (command.ins) {
    case 0x20:
        what = data.isEmpty() ? "VERIFY-STATUS" : "VERIFY";
        if (command.p1 != 0x00)
            break;
        // Without data VERIFY asks for the state and costs no try. With data, 1 to 8 bytes are
        // taken, so a PIN may come without its padding.
        if (data.isEmpty())
            sw = pins.status(reference);
        else if (data.size() <= kPinField)
            sw = pins.verify(reference, first);
        else
            sw = SwWrongLength;
        break;
    case 0x24:
        what = "CHANGE";
        if (command.p1 != 0x00)
            break;
        sw = data.size() == 2 * kPinField ? pins.change(reference, first, second) : SwWrongLength;
        break;
    default:
        what = "UNBLOCK";
        // P1 00 carries the PUK and a new PIN, 16 bytes in all. P1 01 carries the PUK alone, and
        // the empty new PIN tells unblock to keep the old one.
        if (command.p1 == 0x00)
            sw = data.size() == 2 * kPinField ? pins.unblock(reference, first, second)
                                              : SwWrongLength;
        else if (command.p1 == 0x01)
            sw = data.size() == kPinField ? pins.unblock(reference, first, {}) : SwWrongLength;
        break;
    }
    wipe(first);
    wipe(second);
    logCommand(what, command.p2, sw);
    return response(sw);
}

QByteArray CnsCard::manageEnvironment(const CommandApdu& command)
{
    if (command.p1 == 0xF3) { // restore: nothing chosen yet
        environment.reset();
        return response(SwOk);
    }
    // Only the low half of P1 is compared, so 41 and 81 are both accepted. The refusals from here
    // on leave an earlier choice of key in force.
    if ((command.p1 & 0x0F) != 0x01 || (command.p2 != 0xB6 && command.p2 != 0xB8))
        return response(SwWrongP1P2);
    // The key reference is the only object this card expects: 83 01 <key>.
    const QByteArray& data = command.data;
    if (data.size() != 3 || data[0] != '\x83' || data[1] != '\x01')
        return response(SwWrongData);
    const quint8 key = static_cast<quint8>(data[2]);
    if (!findKey(key))
        return response(SwReferenceNotFound);
    environment = Environment{key, command.p2};
    return response(SwOk);
}

QByteArray CnsCard::performOperation(const CommandApdu& command)
{
    const bool signature = command.p1 == 0x9E && command.p2 == 0x9A;
    const bool decipher = command.p1 == 0x80 && command.p2 == 0x86;
    if (!signature && !decipher)
        return response(SwWrongP1P2);
    const char* what = signature ? "PSO-CDS" : "PSO-DECIPHER";
    const quint8 wanted = signature ? 0xB6 : 0xB8;
    // The choice holds a key reference and not a pointer, so the key is looked up for each
    // operation.
    const Key* key = environment ? findKey(environment->key) : nullptr;
    quint16 sw = SwOk;
    QByteArray result;
    // The order decides the answer: first the key and its use, then the PIN, then the data. A key
    // chosen for B6 cannot decipher, even with its PIN verified.
    if (!key || environment->operation != wanted) {
        sw = SwConditionsNotSatisfied;
    } else if (!pins.isVerified(key->pin)) {
        sw = SwSecurityNotSatisfied;
    } else if (decipher && (command.data.isEmpty() || command.data[0] != '\0')) {
        sw = SwWrongData; // the padding-indicator byte must say "none"
    } else {
        // Deciphering drops the indicator byte, so 257 bytes become a 256-byte block for RSA-2048.
        // For a signature the data is already the full block. Neither the choice of key nor the
        // verified PIN is used up.
        const auto out = key->rsa.privateOperation(decipher ? command.data.mid(1) : command.data);
        if (out)
            result = *out;
        else
            sw = SwWrongData;
    }
    logCommand(what, environment ? environment->key : 0, sw);
    return response(sw, result);
}

QByteArray CnsCard::challenge(const CommandApdu& command) const
{
    if (command.p1 != 0 || command.p2 != 0)
        return response(SwWrongP1P2);
    // A command without Le has -1 here and is refused; a short Le of zero has already become 256.
    if (command.le < 1 || command.le > 256)
        return response(SwWrongLength);
    QByteArray random(command.le, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(random.data()), command.le) != 1)
        return response(SwMemoryFailure);
    return response(SwOk, random);
}

// The pointer goes into the keys vector and holds until a key is added, which happens in open()
// alone.
const CnsCard::Key* CnsCard::findKey(quint8 reference) const
{
    for (const Key& key : keys)
        if (key.reference == reference)
            return &key;
    return nullptr;
}

void CnsCard::logCommand(const char* what, quint8 reference, quint16 sw) const
{
    QFile out(QDir(folder).filePath("card.log"));
    // A log that cannot be opened is skipped, so logging never changes the card's answer.
    if (!out.open(QIODevice::Append))
        return;
    out.write(QString("%1 %2 %3\n")
                  .arg(what)
                  .arg(reference, 2, 16, QLatin1Char('0'))
                  .arg(sw, 4, 16, QLatin1Char('0'))
                  .toUpper()
                  .toLatin1());
}

} // namespace cns
