// Opening libcrypto ahead of its first call.
#pragma once

namespace ondemand {

// Opens libcrypto now, if it is not open yet. For a moment with time to
// spare: the device's PKCS#11 modules link libcrypto too, and the first
// device operation would otherwise wait while the library is loaded and
// bound - later in a process's life that costs more than at its start.
void openLibcrypto();

} // namespace ondemand
