// Opening the signature device of the stored reader, shared by every dialog
// that works on the device (verification, PIN change, unblock, activation,
// certificate list).
//
// The stored reader "Marvok" is the maker's USB token: its own module
// "zezodi4voruv.so" is opened on slot 0, with no probe. Any other reader
// holds a card: the card is probed (ATR read and looked up in atr.ini) inside
// a two-button retry box ("Ok" probes again, "Annulla" gives up) until it
// answers, then the session is opened from its ATR. The wait cursor is
// restored before every box and shown again after "Ok".
//
// Each dialog keeps its own order of steps and its own texts; it either
// calls openDevice() when nothing of its own lies between the probe and the
// session, or the pieces below where it does:
//
//   WaitCursor cursor;                 // restores the cursor on any way out
//   cursor.show();
//   const QByteArray reader = device::storedReader();
//   const device::RetryBox box{this, tr("Cambio PIN"), tr("Tentativo di ..."),
//                              QStringLiteral(":/images/cambioPIN.png")};
//   switch (device::openDevice(reader, box, cursor)) {
//   case device::Opened::Token:       // session open on the token
//   case device::Opened::Card:        // session open on the card
//       break;
//   case device::Opened::GaveUp:      // "Annulla" in the retry box
//       return;                       //   (cursor already normal)
//   case device::Opened::TokenFailed: // kvOpenSessionLite failed
//   case device::Opened::CardFailed:  // kvOpenSessionFromATRLite failed
//       cursor.restore();             // the dialog's own box, kvFinalize...
//       ...
//   }
//
// or, with a step between probe and session (the CNS test of the unblock):
//
//   if (device::isToken(reader)) { if (device::openToken() != 0) ...; }
//   else {
//       if (!device::probeCard(reader, box, cursor)) return;
//       if (kvIsCNSINCARD() == 0) ...;
//       if (device::openCard(reader) != 0) ...;
//   }
//
// Nothing here calls kvFinalize: every dialog closes the library on the ways
// out it chooses.
#pragma once

#include <QByteArray>
#include <QString>

class QWidget;

// The application's wait cursor, set at most once by this owner: show() and
// restore() may be called in any order and any number of times, and the
// destructor restores what is still shown, so no path leaves the cursor
// behind.
class WaitCursor
{
public:
    WaitCursor() = default;
    ~WaitCursor() { restore(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

    void show();
    void restore();
    bool shown() const { return active; }

private:
    bool active = false;
};

namespace device {

// The reader entry of the USB token, its module and its slot.
inline constexpr char kTokenReader[] = "Marvok";
inline constexpr char kTokenModule[] = "zezodi4voruv.so";
inline constexpr int kTokenSlot = 0;

// The stored reader (Settings/reader of the settings file duraRuvoINI) as
// 8-bit text, ending at the first NUL byte if the stored value holds one;
// empty when none is stored.
QByteArray storedReader();

bool isToken(const QByteArray& reader);

// The dialog's own retry box: parent (null for a box of its own), title,
// text and window icon (a resource path; empty for none). The box has the
// warning icon, "Ok" with the accept role and "Annulla" with the reject role,
// "Annulla" being the default.
struct RetryBox
{
    QWidget* parent = nullptr;
    QString title;
    QString text;
    QString windowIcon;
};

// Whether the probes after "Ok" run under the wait cursor (the usual) or with
// the normal cursor (the activation's opening check).
enum class ProbeCursor { Wait, Normal };

// Shows the retry box once; true for "Ok", false for "Annulla" or a box
// closed otherwise.
bool askRetry(const RetryBox& box);

// Probes the card in `reader` (kvGetPKCS11FromATRLite with the ATR table
// ATRini) until it answers: true. While it does not, restores the cursor and
// shows the retry box; "Annulla" ends with false and the normal cursor, "Ok"
// shows the wait cursor again (ProbeCursor::Wait) and probes again. The first
// probe runs under whatever cursor the caller left.
bool probeCard(const QByteArray& reader, const RetryBox& box, WaitCursor& cursor,
               ProbeCursor during = ProbeCursor::Wait);

// kvOpenSessionLite on the token's module and slot; its result.
int openToken();
// kvOpenSessionFromATRLite for `reader` with the ATR table ATRini; its result.
int openCard(const QByteArray& reader);

enum class Opened {
    Token,       // the token's session is open
    Card,        // the card answered and its session is open
    TokenFailed, // kvOpenSessionLite failed; the library as it left it
    CardFailed,  // the card answered, kvOpenSessionFromATRLite failed
    GaveUp,      // "Annulla" in the retry box; nothing opened, normal cursor
};

// The token, or probe and session of the card, as described above. The
// cursor is touched only around the retry box.
Opened openDevice(const QByteArray& reader, const RetryBox& box, WaitCursor& cursor,
                  ProbeCursor during = ProbeCursor::Wait);

// The description of the library's last error (kvGetErrDescr) as text.
QString errorDescription();

} // namespace device
