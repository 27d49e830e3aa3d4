// The plug-in library itself: its entry points live with the subsystems that own them and are
// pulled in whole from the core library; this unit only anchors the shared object.
#include "platform/AM_Export.h"
