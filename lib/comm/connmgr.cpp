#include "lib/comm/connmgr.h"

void restorepacketlayer() {}
