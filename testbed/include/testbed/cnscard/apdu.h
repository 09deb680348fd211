// Command and response APDUs as the virtual CNS card sees them.
#pragma once

#include <optional>

#include <QByteArray>
#include <QtGlobal>

namespace cns {

// Status words the card answers with.
constexpr quint16 SwOk = 0x9000;
constexpr quint16 SwEndOfFile = 0x6282;
constexpr quint16 SwWrongTries = 0x63C0; // | tries left
constexpr quint16 SwMemoryFailure = 0x6581;
constexpr quint16 SwWrongLength = 0x6700;
constexpr quint16 SwSecurityNotSatisfied = 0x6982;
constexpr quint16 SwBlocked = 0x6983;
constexpr quint16 SwConditionsNotSatisfied = 0x6985;
constexpr quint16 SwNoCurrentEf = 0x6986;
constexpr quint16 SwWrongData = 0x6A80;
constexpr quint16 SwNotFound = 0x6A82;
constexpr quint16 SwWrongP1P2 = 0x6A86;
constexpr quint16 SwReferenceNotFound = 0x6A88;
constexpr quint16 SwWrongOffset = 0x6B00;
constexpr quint16 SwUnknownInstruction = 0x6D00;

struct CommandApdu
{
    quint8 cla = 0;
    quint8 ins = 0;
    quint8 p1 = 0;
    quint8 p2 = 0;
    QByteArray data;
    // Bytes expected back: -1 when the command has no Le field; an Le of zero
    // already stands for its maximum (256, or 65536 for extended lengths).
    int le = -1;

    bool chained() const { return (cla & 0x10) != 0; }
};

// Splits a short or extended command APDU into its fields; nothing when its
// lengths do not add up.
std::optional<CommandApdu> parseCommand(const QByteArray& bytes);

// `data` followed by the status word.
QByteArray response(quint16 sw, const QByteArray& data = {});

} // namespace cns
