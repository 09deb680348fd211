// Slots of the actions that open the device dialogs. Each dialog brings its
// own body for its slot; until then the action does nothing.
#include "app/duraruvo.h"

// ---------------------------------------------------------------- verification and PIN dialogs

void duraruvo::verificaSmartCard() {}
void duraruvo::cambioPIN() {}
void duraruvo::sbloccoPIN() {}
void duraruvo::attivazionePIN() {}

// ---------------------------------------------------------------- certificate list

void duraruvo::leggiCert() {}
