// The removal on a signal is shared with the program's windows: its
// declarations are public.
#pragma once

#include "signing/signalcleanup.h"
