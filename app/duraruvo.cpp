// Skeleton: the shell fills this in.
#include "duraruvo.h"

#include <QCloseEvent>

duraruvo::duraruvo() {}
duraruvo::~duraruvo() = default;
void duraruvo::updateVakiDir(QString const&) {}
void duraruvo::closeEvent(QCloseEvent* event) { event->accept(); }
void duraruvo::verificaSmartCard() {}
void duraruvo::cambioPIN() {}
void duraruvo::sbloccoPIN() {}
void duraruvo::attivazionePIN() {}
void duraruvo::impostazionePIN() {}
void duraruvo::leggiCert() {}
void duraruvo::about() {}
void duraruvo::guida() {}
void duraruvo::noteRilascio() {}
void duraruvo::settaTextEdit() {}
