#include "kvP11.h"

unsigned long ErrNum = 0;
