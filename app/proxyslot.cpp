// Skeleton: the proxy dialog's slot is filled in with the dialog.
#include "duraruvo.h"

void duraruvo::ConfigurazioneProxy() {}
