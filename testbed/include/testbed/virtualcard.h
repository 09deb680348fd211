// A virtual smart card for the vpcd readers of pcscd.
//
// vpcd listens on TCP (127.0.0.1:35963 for "Virtual PCD 00 00", :35964 for
// "Virtual PCD 00 01") for a card: connecting is inserting it, closing the
// socket is removing it. Every message is a 2-byte big-endian length and a
// payload; a 1-byte payload is a control byte (0x00 power off, 0x01 power on,
// 0x02 reset, 0x04 get ATR, which is answered with the ATR), a longer payload
// a command APDU, answered with a response APDU: by the card's responder when
// it has one, else 6A82 "not found" to SELECT and 6D00 "not supported" to
// everything else.
//
// The card answers from a background thread of its own, so that the test's
// thread may block inside a PC/SC call meanwhile. insert() and remove() wait
// until pcscd reports the change.
#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include <QByteArray>
#include <QString>

// The card's side of the conversation: the virtual card's I/O thread hands it
// every command APDU and every power event, one at a time.
class CardResponder
{
public:
    virtual ~CardResponder() = default;
    // The whole response APDU (data and status word) to `command`.
    virtual QByteArray respond(const QByteArray& command) = 0;
    // Power off, power on or reset: whatever the card keeps only while
    // powered is gone.
    virtual void powerChanged() {}
};

class VirtualCard
{
public:
    enum class Behaviour {
        Answering, // a working card
        Mute,      // seen in the reader, but its ATR cannot be used: it cannot be powered
    };

    // `reader` 0 is "Virtual PCD 00 00", 1 is "Virtual PCD 00 01".
    explicit VirtualCard(QByteArray atr, int reader = 0,
                         Behaviour behaviour = Behaviour::Answering);
    // A working card whose answers come from `responder`.
    VirtualCard(QByteArray atr, int reader, std::unique_ptr<CardResponder> responder);
    ~VirtualCard(); // removes the card if it is inserted
    VirtualCard(const VirtualCard&) = delete;
    VirtualCard& operator=(const VirtualCard&) = delete;

    static QString readerName(int reader);
    static quint16 port(int reader);
    // True when pcscd answers and lists both vpcd readers; else `why` says
    // what is missing (for a skip message).
    static bool vpcdAvailable(QString* why = nullptr);

    QString reader() const { return readerName(readerIndex); }
    QByteArray atr() const { return answerToReset; }

    // Connects to vpcd and waits until pcscd reports the card in the reader
    // (powered, or mute for a mute card). False on failure, see error().
    bool insert(int timeoutMs = 10000);
    // Closes the connection and waits until pcscd reports the reader empty.
    bool remove(int timeoutMs = 10000);
    bool isInserted() const { return socketFd >= 0; }
    QString error() const { return lastError; }

private:
    void serve(int fd);
    bool waitForReader(bool present, int timeoutMs);
    void stopServing();

    QByteArray answerToReset;
    int readerIndex;
    Behaviour behaviour;
    std::unique_ptr<CardResponder> responder;
    int socketFd = -1;
    std::thread io;
    QString lastError;
};
