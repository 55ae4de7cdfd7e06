#ifndef ZV_SWITCH_DEFAULTPERSISTENCE_H
#define ZV_SWITCH_DEFAULTPERSISTENCE_H

#include <ace/Thread_Mutex.h>

#include <string>
#include <unordered_map>

#include "Private_Switch/Persistence/Persistence.h"

namespace P2P {
namespace Switch {

// The in-memory store of every node that is no root server: a table from
// uuid to an owned copy of each descriptor, under lock_. Any thread; lock_
// is never held while the server roles are called.
class DefaultPersistence : public Persistence {
 public:
  DefaultPersistence() {}
  // Deletes every descriptor held.
  ~DefaultPersistence() override;

  int ini() override { return 1; }
  int fini() override;
  int getSource(const char* uuid, P2P::Network::Source& out) override;
  bool hasSource(const char* uuid) override;
  // An update keeps a non-zero stored bit rate when source's is 0.
  int addSource(P2P::Network::Source* source) override;
  void removeSource(const char* uuid) override;
  // Then a 36-character source goes to the server roles' saveSource.
  void saveSource(P2P::Network::Source& source) override;
  bool lookupMaintainer(const wchar_t* url, std::string& mtnBy, unsigned int& region) override;

 protected:
  typedef std::unordered_map<std::string, P2P::Network::Source*> Table;

  ACE_Thread_Mutex lock_;
  Table table_;  // owned descriptors

 private:
  DefaultPersistence(const DefaultPersistence&) = delete;
  DefaultPersistence& operator=(const DefaultPersistence&) = delete;
};

}  // namespace Switch
}  // namespace P2P

#endif
