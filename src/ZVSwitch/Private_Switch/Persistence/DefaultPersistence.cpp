#include "Private_Switch/Persistence/DefaultPersistence.h"

#include <ace/Guard_T.h>
#include <ace/INET_Addr.h>
#include <ace/Log_Msg.h>
#include <arpa/inet.h>

#include <new>

#include "Private_NetServer/NetServerInterface.h"
#include "Private_Network/Source.h"
#include "Private_Switch/SourceController/Connector.h"
#include "Private_System/ThreadRole.h"
#include "Private_Util/URL.h"
#include "platform/Utf.h"

namespace P2P {
namespace Switch {

using P2P::Network::Source;

namespace {

NetServerInterface* netServer() {
  Connector* connector = Connector::instance();
  return connector != nullptr ? connector->getNetServerInterface() : nullptr;
}

// The IPv4 address (host order) of host: a numeric text anywhere; a name
// only off the core's delivering threads, where a blocking lookup would hold
// the delivery of every command behind it.
bool resolveHost(const char* host, uint32_t& ip) {
  in_addr numeric;
  if (::inet_pton(AF_INET, host, &numeric) == 1) {
    ip = ntohl(numeric.s_addr);
    return true;
  }
  if (P2P::System::ThreadRole::deliversAnswers()) {
    ACE_ERROR((LM_ERROR, "[DefaultPersistence::lookupMaintainer]no name lookup on this thread: %C\n", host));
    return false;
  }
  ACE_INET_Addr addr;
  if (addr.set(static_cast<u_short>(80), host, 1, AF_INET) != 0) return false;
  ip = addr.get_ip_address();
  return ip != 0;
}

}  // namespace

DefaultPersistence::~DefaultPersistence() { fini(); }

int DefaultPersistence::fini() {
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  for (auto& entry : table_) delete entry.second;
  table_.clear();
  return 1;
}

int DefaultPersistence::getSource(const char* uuid, Source& out) {
  if (uuid == nullptr) return -1;
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  Table::iterator found = table_.find(uuid);
  if (found == table_.end()) return -1;
  out = *found->second;
  return 0;
}

bool DefaultPersistence::hasSource(const char* uuid) {
  if (uuid == nullptr) return false;
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  return table_.find(uuid) != table_.end();
}

int DefaultPersistence::addSource(Source* source) {
  if (source == nullptr) return -1;
  Source* copy = new (std::nothrow) Source(*source);
  if (copy == nullptr) return -1;
  const std::string uuid = copy->getUUID();
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  Table::iterator found = table_.find(uuid);
  if (found == table_.end()) {
    table_[uuid] = copy;
    return 0;
  }
  const unsigned int stored = found->second->getBitRate();
  if (stored != 0 && copy->getBitRate() == 0) copy->setBitRate(stored);
  delete found->second;
  found->second = copy;
  return 1;
}

void DefaultPersistence::removeSource(const char* uuid) {
  if (uuid == nullptr) return;
  ACE_Guard<ACE_Thread_Mutex> guard(lock_);
  Table::iterator found = table_.find(uuid);
  if (found == table_.end()) return;
  delete found->second;
  table_.erase(found);
}

void DefaultPersistence::saveSource(Source& source) {
  DefaultPersistence::addSource(&source);
  // Only live channels are registered with the root-server role.
  if (source.getUUID().size() != 36) return;
  NetServerInterface* nsi = netServer();
  if (nsi != nullptr) nsi->saveSource(source);
}

bool DefaultPersistence::lookupMaintainer(const wchar_t* url, std::string& mtnBy, unsigned int& region) {
  if (url == nullptr) return false;
  const std::string text = zv::platform::toUtf8(std::wstring(url));
  P2P::Util::URL parsed(text.c_str());
  if (parsed.ParseUrl() < 0 || parsed.Host() == nullptr || *parsed.Host() == '\0') return false;
  uint32_t ip = 0;
  if (!resolveHost(parsed.Host(), ip)) return false;
  NetServerInterface* nsi = netServer();
  if (nsi == nullptr) return false;
  uint32_t code = region;
  nsi->getIPInfo(ip, code, mtnBy);
  region = code;
  return true;
}

}  // namespace Switch
}  // namespace P2P
