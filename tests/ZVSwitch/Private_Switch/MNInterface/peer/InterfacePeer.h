#ifndef ZV_TESTS_INTERFACEPEER_H
#define ZV_TESTS_INTERFACEPEER_H

// A second shared library standing where the server roles and the media
// layer stand: it implements NetServerInterface and NetworkCallMediaInterface
// and calls the switch's interfaces through their base pointers only.

#include <string>
#include <vector>

class MediaCallNetworkInterface;
class MiscInterface;
class NetServerInterface;
class NetworkCallMediaInterface;
class PortalInterface;
class SeedInterface;

// Each operation appends its own name to log (which must outlive the
// object) and answers its slot number where it answers an int. One
// reference, the caller's.
NetServerInterface* peerCreateNetServer(std::vector<std::string>* log);
NetworkCallMediaInterface* peerCreateMedia(std::vector<std::string>* log);

// Calls every operation of the four switch interfaces once, in slot order,
// and appends "name=result" for each.
void peerCallSwitch(PortalInterface* portal, SeedInterface* seed, MiscInterface* misc,
                    MediaCallNetworkInterface* media, std::vector<std::string>& results);

#endif
