// Skeleton: reader selection is filled in with the card library.
#include "duraruvo.h"

QStringList duraruvo::readerChoices() { return {"Marvok"}; }
void duraruvo::checkReader() {}
void duraruvo::lettoreSmartCard() {}
QString getReader(QString) { return {}; }
