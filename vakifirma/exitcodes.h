// Exit statuses of vakifirma, listed in its --help and in the README: a
// script tells from them what went wrong without reading the messages.
#pragma once

namespace vakifirma {

enum ExitCode : int {
    ExitOk = 0,        // done; verify: every signature valid, every issuer trusted
    ExitInvalid = 1,   // verify: at least one signature or certificate reference invalid
    ExitUsage = 2,     // wrong command line
    ExitUntrusted = 3, // verify: every signature valid, some issuer not trusted
    ExitFile = 4,      // a file cannot be read or written, or is not a signed file
    ExitDevice = 5,    // no reader set, device absent or not recognised, session refused
    ExitPin = 6,       // no PIN entered, wrong or blocked PIN, its final try not chosen
    ExitKey = 7,       // no, several or unknown signature certificate; expired certificate
    ExitSigning = 8,   // the signing itself failed
    // verify: every signature valid, some without signing-certificate
    // attribute (valid PKCS#7, not CAdES-BES)
    ExitNotCades = 9,
    // verify: every signature verifies, some with a digest no longer
    // acceptable for its date (MD5; SHA-1 from July 2011)
    ExitWeakAlgorithm = 10,
    // verify: no signature invalid or weak, but the revocation of some
    // certificate could not be learned (offline, time-out, no CRL or OCSP)
    ExitRevocationUnknown = 11,
};

} // namespace vakifirma
