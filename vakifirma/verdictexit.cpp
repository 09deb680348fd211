/*
 * Turns a verification result into the exit status in two steps: first the failures that kept the
 * file from being verified, then the verdict on its signatures.
 */
#include "verdictexit.h"

#include "exitcodes.h"

namespace vakifirma {

int verificationExit(const kv::sign::Verification& verification)
{
    using kv::sign::Verdict;
    using kv::sign::VerifyFailure;
    // Only None goes on to the verdict; any listed failure returns here, so the verdict is not
    // consulted for it.
    switch (verification.failure) {
    case VerifyFailure::None:
        break;
    case VerifyFailure::Unreadable:
    case VerifyFailure::NotSigned:
        return ExitFile;
    case VerifyFailure::ContentOption:
        return ExitUsage;
    case VerifyFailure::NotVerifiable:
    case VerifyFailure::Cancelled: // the command never cancels
        return ExitInvalid;
    }
    switch (kv::sign::verdictOf(verification)) {
    case Verdict::Valid:
        return ExitOk;
    case Verdict::Untrusted:
        return ExitUntrusted;
    case Verdict::NotCades:
        return ExitNotCades;
    case Verdict::WeakAlgorithm:
        return ExitWeakAlgorithm;
    case Verdict::NotChecked:
        return ExitRevocationUnknown;
    // Leaves the switch for the final return, so a verdict matching no case also ends as invalid,
    // not as success.
    case Verdict::Invalid:
        break;
    }
    return ExitInvalid;
}

} // namespace vakifirma
