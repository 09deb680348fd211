// The PC/SC functions the card library calls, from libpcsclite opened at the
// first call. The program's start-up asks PC/SC for the reader list once and
// needs nothing else of it; linked, the library would slow the binding of
// every other library's symbols.
#include <winscard.h>

#include "ondemand.h"

namespace {

void* pcsclite()
{
    // The soname of pcsc-lite's client library, stable since pcsc-lite 1.0.
    static void* const handle = ondemand::open("libpcsclite.so.1");
    return handle;
}

} // namespace

ONDEMAND_FORWARD(pcsclite, LONG, SCardEstablishContext,
                 (DWORD dwScope, LPCVOID pvReserved1, LPCVOID pvReserved2,
                  LPSCARDCONTEXT phContext),
                 (dwScope, pvReserved1, pvReserved2, phContext))
ONDEMAND_FORWARD(pcsclite, LONG, SCardReleaseContext, (SCARDCONTEXT hContext), (hContext))
ONDEMAND_FORWARD(pcsclite, LONG, SCardListReaders,
                 (SCARDCONTEXT hContext, LPCSTR mszGroups, LPSTR mszReaders, LPDWORD pcchReaders),
                 (hContext, mszGroups, mszReaders, pcchReaders))
ONDEMAND_FORWARD(pcsclite, LONG, SCardGetStatusChange,
                 (SCARDCONTEXT hContext, DWORD dwTimeout, SCARD_READERSTATE* rgReaderStates,
                  DWORD cReaders),
                 (hContext, dwTimeout, rgReaderStates, cReaders))
ONDEMAND_FORWARD(pcsclite, LONG, SCardConnect,
                 (SCARDCONTEXT hContext, LPCSTR szReader, DWORD dwShareMode,
                  DWORD dwPreferredProtocols, LPSCARDHANDLE phCard, LPDWORD pdwActiveProtocol),
                 (hContext, szReader, dwShareMode, dwPreferredProtocols, phCard, pdwActiveProtocol))
ONDEMAND_FORWARD(pcsclite, LONG, SCardStatus,
                 (SCARDHANDLE hCard, LPSTR mszReaderName, LPDWORD pcchReaderLen, LPDWORD pdwState,
                  LPDWORD pdwProtocol, LPBYTE pbAtr, LPDWORD pcbAtrLen),
                 (hCard, mszReaderName, pcchReaderLen, pdwState, pdwProtocol, pbAtr, pcbAtrLen))
ONDEMAND_FORWARD(pcsclite, LONG, SCardDisconnect, (SCARDHANDLE hCard, DWORD dwDisposition),
                 (hCard, dwDisposition))
ONDEMAND_FORWARD(pcsclite, LONG, SCardBeginTransaction, (SCARDHANDLE hCard), (hCard))
ONDEMAND_FORWARD(pcsclite, LONG, SCardEndTransaction, (SCARDHANDLE hCard, DWORD dwDisposition),
                 (hCard, dwDisposition))
ONDEMAND_FORWARD(pcsclite, LONG, SCardTransmit,
                 (SCARDHANDLE hCard, const SCARD_IO_REQUEST* pioSendPci, LPCBYTE pbSendBuffer,
                  DWORD cbSendLength, SCARD_IO_REQUEST* pioRecvPci, LPBYTE pbRecvBuffer,
                  LPDWORD pcbRecvLength),
                 (hCard, pioSendPci, pbSendBuffer, cbSendLength, pioRecvPci, pbRecvBuffer,
                  pcbRecvLength))
