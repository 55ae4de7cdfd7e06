#ifndef ZV_SWITCH_LIVEWEBPERSISTENCE_H
#define ZV_SWITCH_LIVEWEBPERSISTENCE_H

#include <string>

#include "Private_Switch/Persistence/DefaultPersistence.h"

namespace P2P {
namespace Switch {

// The store of a root server in source mode 1: sources it lacks are fetched
// from the service's web server through the server roles ("Switch" keys
// "SourceURL" and "SaveSourceURL"). Only live channels (36-character uuids)
// are fetched. A fetch blocks its caller for as long as the web server
// takes, so the controller runs it on a task thread of its own
// (GetSourceTask). Any thread; the table's lock is not held during a fetch.
class LiveWebPersistence : public DefaultPersistence {
 public:
  LiveWebPersistence() {}

  // 1; -1 (logged) off an RS node or when a key is missing.
  int ini() override;
  // The table, else the web fetch.
  int getSource(const char* uuid, P2P::Network::Source& out) override;
  // -1 for a uuid not of the live-channel shape or without the server
  // roles; else the web fetch's result, a descriptor fetched (0 or more)
  // being added to the table.
  int fetchSource(const char* uuid, P2P::Network::Source& out) override;

  std::string getSourceURL() const { return sourceURL_; }
  std::string getSaveSourceURL() const { return saveSourceURL_; }

 private:
  // UTF-8; set once by ini.
  std::string sourceURL_;
  std::string saveSourceURL_;
};

}  // namespace Switch
}  // namespace P2P

#endif
