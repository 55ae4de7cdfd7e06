#ifndef ZV_SWITCH_MNINTERFACE_H
#define ZV_SWITCH_MNINTERFACE_H

// The switch library's entry points for the host of the core. They keep no
// state of their own and are called from one host thread, start and stop
// never overlapping. Results: 0 or positive on success, negative on failure.

#include <vector>

#include "Private_Network/Proto_Addr.h"
// The interface classes are declared with the connector.
#include "Private_Switch/SourceController/Connector.h"
#include "ZVSwitchExport.h"

// Starts the core below the media layer in the working folder "./". ncmi and
// portalStart may be null; each comes with a reference of the caller's, which
// a failure from the switch's start on gives back (and sets media to null).
// 0, or -1 with the failing step printed.
ZVSWITCH_EXPORT int _initP2PCore(NetworkCallMediaInterface* ncmi, PortalStart* portalStart, const char* defaultRS,
                                 MediaCallNetworkInterface*& media);
// Stops everything _initP2PCore started, distribution side first; the remote
// monitor is left alone.
ZVSWITCH_EXPORT void _finiP2PCore();
ZVSWITCH_EXPORT int _initSwitch();
ZVSWITCH_EXPORT void _finiSwitch();
// Waits up to 30 checks, 1000 ms apart, for the TCP acceptor and the UDP
// command transport, then starts the distribution controller with flag and,
// except on CDS nodes, the portal controller. Blocks its caller meanwhile.
ZVSWITCH_EXPORT int _startCDS(bool flag);
ZVSWITCH_EXPORT void _stopCDS();
// 0 when section "Test" gives "MONITOR" or "ZIPXMLDIR" (monitor mode), else -1.
ZVSWITCH_EXPORT int _startMonitor();
ZVSWITCH_EXPORT void _stopMonitor();
// Connect and disconnect every test id of "./testcds" when "Test"/"TESTCDS" is on.
ZVSWITCH_EXPORT void _startTestCDS();
ZVSWITCH_EXPORT void _stopTestCDS();
ZVSWITCH_EXPORT void _testSwitch();

// The connector's operations (no logic of their own).
ZVSWITCH_EXPORT void _regStreamModule(NetworkCallMediaInterface* ncmi, PortalStart* portalStart,
                                      MediaCallNetworkInterface*& media);
ZVSWITCH_EXPORT void _setNCMI(NetworkCallMediaInterface* ncmi);
ZVSWITCH_EXPORT int _connect(const char* id, SERVICE_TYPE type, std::vector<P2P::Network::Proto_Addr>& rs,
                             SourceStream*& stream, const char* domain, const char* token);
ZVSWITCH_EXPORT int _disconnect(const char* id);
ZVSWITCH_EXPORT int _setServerInterface(NetServerInterface* net, PortalServerInterface* portal,
                                        SeedServerInterface* seed, PortalInterface*& portalOut,
                                        SeedInterface*& seedOut, MiscInterface*& miscOut);

#endif
