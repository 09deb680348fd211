// Port numbers of the stored proxies, which the settings keep as typed text.
#pragma once

#include <QString>

// The port that `text` stands for, read with the base the C language picks
// (a leading 0x means hexadecimal, a leading 0 octal, otherwise decimal).
// Empty text, text that is not wholly a number, and numbers that do not fit
// give 0.
long proxyPort(QString const& text);
