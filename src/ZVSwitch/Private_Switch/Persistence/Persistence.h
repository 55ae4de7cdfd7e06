#ifndef ZV_SWITCH_PERSISTENCE_H
#define ZV_SWITCH_PERSISTENCE_H

#include <string>

namespace P2P {
namespace Network {
class Source;
}

namespace Switch {

// The store of the source descriptors this node knows. The switch controller
// makes one at start (SwitchController::initPersistence) and reaches it only
// under its persistence lock; each store guards its own table with a lock of
// its own as well, since the background lookups and the server roles reach
// it too. Any thread.
class Persistence {
 public:
  virtual ~Persistence() {}

  // 1 (or the store's own positive answer); negative when the store cannot
  // serve. Called before the store is shared.
  virtual int ini() = 0;
  // Deletes every descriptor held. 1.
  virtual int fini() = 0;
  // Copies the descriptor of uuid into out: 0 or more when found, -1 when
  // not (or uuid is null).
  virtual int getSource(const char* uuid, P2P::Network::Source& out) = 0;
  virtual bool hasSource(const char* uuid) = 0;
  // Stores a copy of *source (the caller keeps source): 1 an entry was
  // updated, 0 one was added, -1 for null.
  virtual int addSource(P2P::Network::Source* source) = 0;
  virtual void removeSource(const char* uuid) = 0;
  // As addSource, then hands the descriptor to the server roles.
  virtual void saveSource(P2P::Network::Source& source) = 0;
  // The maintainer and region code of the host of url, from the server
  // roles; mtnBy and region are in/out. The host is resolved on the calling
  // thread, by name only off the core's delivering threads. True when the
  // server roles could be asked.
  virtual bool lookupMaintainer(const wchar_t* url, std::string& mtnBy, unsigned int& region) = 0;
  // Fetches a descriptor the table lacks from where the store gets them;
  // -1 for stores that have no such place.
  virtual int fetchSource(const char* uuid, P2P::Network::Source& out) { return -1; }
};

}  // namespace Switch
}  // namespace P2P

#endif
