// The C++ face of the library's device calls: each returns what it ended
// with, the error number and its description taken at the call, so that a
// later call (the PIN counters' query clears the error number) cannot change
// what the user is told about an earlier one. Callers above the library read
// failures from here, never from ErrNum.
#pragma once

#include <functional>
#include <optional>

#include <QString>

namespace kv::device {

struct Outcome
{
    int rc = 0;           // the C function's own result
    unsigned long rv = 0; // the library's error number right after it
    QString text;         // that number's description, taken at the same time

    bool ok() const { return rc == 0; }
};

// The outcome of the library call that has just returned `rc`: for the few
// calls that have no wrapper below (the signing engine's).
Outcome outcomeOf(int rc);

// A failure that the caller found itself, told with the library's own
// `errorNumber` and its description; the library's error is left as it was.
Outcome failureOf(unsigned long errorNumber);

// The secret whose counters are asked for.
enum class Secret { Pin, Puk };

// kvLogin, kvLoginSO, kvInitPin and kvSetPin on the open session. The
// secrets are the callers' own buffers (NUL-terminated, `length` bytes
// before the NUL), wiped by the callers.
Outcome login(char* pin);
Outcome loginSO(char* puk, int length);
Outcome initPin(char* pin, int length);
Outcome setPin(char* oldPin, int oldLength, char* newPin, int newLength);

// The PUK's step of the unblock and of the activation: `pukLogin`
// (kvLoginSO with the PUK), then, when it succeeded, `pinInit` (kvInitPin
// with the new PIN); each builds its secret's bytes for its own call only.
// `pukRefused`: the device refused the PUK, whichever call reported it (some
// modules, OpenSC among them, take the PUK at the login without asking the
// device, which refuses a wrong one only at kvInitPin); otherwise a failed
// `outcome` is the PIN's initialisation.
struct PukStep
{
    Outcome outcome;
    bool pukRefused = false;
};
PukStep setPinWithPuk(const std::function<Outcome()>& pukLogin,
                      const std::function<Outcome()>& pinInit);

// The counter flags of the open session's token (kvGetPinFlags), asked about
// `secret`; none when they cannot be read. The library's error number is left
// as it was, so a failure being reported keeps its description.
std::optional<unsigned long> pinFlags(Secret secret = Secret::Pin);

} // namespace kv::device
