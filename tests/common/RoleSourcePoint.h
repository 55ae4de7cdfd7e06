#ifndef ZV_TESTS_ROLESOURCEPOINT_H
#define ZV_TESTS_ROLESOURCEPOINT_H

// A running source point registered with FloodSPManager that has a role part
// of a given code, a buffer the test fills (TestBuffer) and a recording
// connection part (RecordingParts.h), and the root-server list given. The
// parts are the source point's; pointers stay valid while this lives.
// Header only.

#include <string>
#include <vector>

#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/SourceController/FloodSPManager.h"
#include "Private_Switch/SourceController/FloodSPRoleSwitch.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"
#include "common/RecordingParts.h"
#include "common/TestBuffer.h"

namespace zvtest {

struct RoleSourcePoint {
  PartLog log;
  P2P::Switch::FloodSourcePoint* sp = nullptr;  // no reference of ours
  P2P::Switch::FloodSPRoleSwitch* role = nullptr;
  TestBuffer* buffer = nullptr;
  RecordingConnection* connection = nullptr;

  RoleSourcePoint(const std::string& uuid, int roleCode, const std::vector<P2P::Network::Proto_Addr>& rs) {
    sp = new P2P::Switch::FloodSourcePoint(uuid);
    P2P::Switch::FloodSPParts parts;
    role = new P2P::Switch::FloodSPRoleSwitch(roleCode, true, sp);
    parts.role.reset(role);
    buffer = new TestBuffer();
    parts.buffer.reset(buffer);
    connection = new RecordingConnection(log);
    parts.connection.reset(connection);
    sp->adoptParts(parts);
    sp->setRS(rs);
    sp->setState(P2P::Switch::FloodSourcePoint::STATE_RUNNING);
    if (P2P::Switch::FloodSPManager::instance()->insertSP(sp) != 0) {
      sp->release();
      sp = nullptr;
    }
  }
  // The last use goes: a stopped source point leaves the table.
  ~RoleSourcePoint() {
    if (sp == nullptr) return;
    sp->setState(P2P::Switch::FloodSourcePoint::STATE_STOPPED);
    P2P::Switch::FloodSPManager::instance()->releaseSP(sp->getUUID().c_str(), false);
  }
  RoleSourcePoint(const RoleSourcePoint&) = delete;
  RoleSourcePoint& operator=(const RoleSourcePoint&) = delete;
};

}  // namespace zvtest

#endif
