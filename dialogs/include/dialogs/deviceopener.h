// The user-interface side of opening the signature device, shared by every
// dialog that works on it (verification, PIN change, unblock, activation,
// certificate list). What the device is and who closes the library live in
// the card library ("cardlib/device.h", "cardlib/devicesession.h").
//
// The stored reader "Marvok" is the maker's USB token, opened with no probe.
// Any other reader holds a card: the card is probed (ATR read and looked up
// in atr.ini) inside a two-button retry box ("Ok" probes again, "Annulla"
// gives up) until it answers, then the session is opened from its ATR. The
// wait cursor is restored before every box and shown again after "Ok".
//
// Each dialog keeps its own order of steps and its own texts; it either
// calls openDevice() when nothing of its own lies between the probe and the
// session, or the pieces below where it does:
//
//   WaitCursor cursor;                 // restores the cursor on any way out
//   cursor.show();
//   const QByteArray reader = kv::device::storedReaderBytes(paths.settingsFile());
//   const device::RetryBox box{this, tr("Cambio PIN"), tr("Tentativo di ..."),
//                              QStringLiteral(":/images/cambioPIN.png")};
//   kv::device::Session session;       // closes the library when it goes
//   switch (device::openDevice(reader, paths.atrTable(), box, cursor,
//                              session)) {
//   case device::Opened::Token:       // session open on the token (armed)
//   case device::Opened::Card:        // session open on the card (armed)
//       break;
//   case device::Opened::GaveUp:      // "Annulla" in the retry box
//       return;                       //   (cursor already normal)
//   case device::Opened::TokenFailed: // kvOpenSessionLite failed
//   case device::Opened::CardFailed:  // kvOpenSessionFromATRLite failed
//       cursor.restore();             // the dialog's own box; session.arm()
//       ...                           //   where it closes the library too
//   }
//
// or, with a step between probe and session (the CNS test of the unblock):
//
//   if (kv::device::isToken(reader)) { if (!session.openToken()) ...; }
//   else {
//       if (!device::probeCard(reader, paths.atrTable(), box, cursor))
//           return;
//       if (kvIsCNSINCARD() == 0) ...;
//       if (!session.openCard(reader, paths.atrTable())) ...;
//   }
#pragma once

#include <QByteArray>
#include <QString>

#include "cardlib/devicesession.h"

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
// `atrTable`) until it answers: true. While it does not, restores the cursor and
// shows the retry box; "Annulla" ends with false and the normal cursor, "Ok"
// shows the wait cursor again (ProbeCursor::Wait) and probes again. The first
// probe runs under whatever cursor the caller left.
bool probeCard(const QByteArray& reader, const QString& atrTable, const RetryBox& box,
               WaitCursor& cursor, ProbeCursor during = ProbeCursor::Wait);

enum class Opened {
    Token,       // the token's session is open
    Card,        // the card answered and its session is open
    TokenFailed, // kvOpenSessionLite failed; the library as it left it
    CardFailed,  // the card answered, kvOpenSessionFromATRLite failed
    GaveUp,      // "Annulla" in the retry box; nothing opened, normal cursor
};

// The token, or probe and session of the card (table `atrTable`), as described
// above, opened into `session`. The cursor is touched only around the retry
// box.
Opened openDevice(const QByteArray& reader, const QString& atrTable, const RetryBox& box,
                  WaitCursor& cursor, kv::device::Session& session,
                  ProbeCursor during = ProbeCursor::Wait);

} // namespace device
