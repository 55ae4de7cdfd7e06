#ifndef ZV_NETSERVER_NETSERVERENTRY_H
#define ZV_NETSERVER_NETSERVERENTRY_H

#include "ZVSwitchExport.h"

// Starts the server roles and exchanges the interfaces with the switch once;
// the first negative result, else the exchange's. Host thread.
ZVSWITCH_EXPORT int _initNetServer();
// Stops the server roles. Host thread.
ZVSWITCH_EXPORT void _finiNetServer();

#endif
