// The four commands of vakifirma; each returns the program's exit status.
#pragma once

#include "commandline.h"

namespace vakifirma {

int runSign(const Options& options);
int runAddSigner(const Options& options);
int runCounterSign(const Options& options);
int runVerify(const Options& options);

} // namespace vakifirma
