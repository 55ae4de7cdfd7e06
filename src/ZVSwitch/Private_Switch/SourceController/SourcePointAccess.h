#ifndef ZV_SWITCH_SOURCEPOINTACCESS_H
#define ZV_SWITCH_SOURCEPOINTACCESS_H

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Private_Network/Proto_Addr.h"

class MetaData;
class SourceStream;

namespace P2P {
namespace Switch {

// What the connector and the switch's interface implementations ask of the
// source points, one operation per call, each keyed by source uuid. Every
// call takes the source point through the manager and a handle and gives the
// handle back before it returns. The default reads the source points of
// FloodSPManager (starts go to the start/stop manager); the DC lists come
// with the source points' server contact, so changeDC, addOtherDC and
// dumpServerInfo still answer false. Tests put in their own. Any thread; an implementation
// must be thread safe.
class SourcePointAccess {
 public:
  // What a caller reads of one source point's parts.
  struct Facts {
    int roleCode = 0;
    // 0 file, 1 live, 2 and 3 on demand.
    int bufferKind = 0;
    // The role part's state; -1 for role parts without one.
    int roleState = -1;
    // The buffer's piece step in bytes.
    uint32_t step = 0;
    bool hasDataDownload = false;
    // The source point's own state (3 running); -1 unknown.
    int spState = -1;
    // The data buffer's keep flag; false without a file buffer.
    bool bufferKeep = false;
    // The play part plays.
    bool playing = false;
  };

  virtual ~SourcePointAccess() {}

  // The access in use: the test's when one is set, else the default.
  static SourcePointAccess* instance();
  // Test seam: replaces the access (null restores the default). The caller
  // keeps ownership and keeps it alive while it is set.
  static void setForTesting(SourcePointAccess* access);

  // False when the manager holds no source point of uuid.
  virtual bool getFacts(const char* uuid, Facts& out);
  // The play part's stream, no reference added; null without a source point.
  virtual SourceStream* getStream(const char* uuid);
  // FloodSPManager::createSP: negative on failure, 1 when it exists already.
  virtual int createSP(const char* uuid, int playValue, int bufferKind, int roleCode, uint32_t step,
                       std::vector<MetaData>& metas);
  // DistSPStartStopManager::startSP: 0 queued (the source point keeps the
  // stream), 1 one of the kind exists, -1 refused (the caller keeps it).
  virtual int startSP(const char* uuid, uint16_t kind, int value, uint32_t step, SourceStream* stream);
  // DistSPStartStopManager::stopSP.
  virtual int stopSP(const char* uuid);
  // FloodSPManager::releaseSP.
  virtual void releaseSP(const char* uuid, bool byHandle);
  // Sets the closing mark; false when there is no source point. wasSet
  // tells whether it was set before.
  virtual bool markClosing(const char* uuid, bool& wasSet);
  // The play part's stop; flag false also stops the source-point task and
  // clears the stream's statistics.
  virtual void stopPlay(const char* uuid, bool flag);
  virtual void setRoleCode(const char* uuid, int roleCode);
  // The buffer's play position and its setter.
  virtual uint64_t getPlayPosition(const char* uuid);
  virtual void setPlayPosition(const char* uuid, uint64_t position);
  // The data-download part's next position (nothing without that part).
  virtual void setNextPosition(const char* uuid, uint64_t position);
  // Tells the connection part that the play position changed.
  virtual void playPositionChanged(const char* uuid);
  // NodeManager::clearLastTryTime for the source's peers.
  virtual void clearLastTryTime(const char* uuid);
  // FloodSourcePoint::changeDC, addOtherDC, dumpServerInfo; false without a
  // source point.
  virtual bool changeDC(const char* uuid, const P2P::Network::Proto_Addr& dc);
  virtual bool addOtherDC(const char* uuid, std::vector<P2P::Network::Proto_Addr>& dcs);
  virtual bool dumpServerInfo(const char* uuid, std::string& text);
  // FloodSPManager::getAllSPUUID: appends the uuids.
  virtual void getAllSPUUID(std::list<std::string>& out);
  // Lets the source's partner manager print its partners; false when the
  // source has none.
  virtual bool printPartners(const char* uuid);
  // The number of piece ranges the buffer holds; 0 without a buffer.
  virtual int getHeldRangeCount(const char* uuid);
  // Bytes of the pieces the buffer holds; 0 without a buffer.
  virtual uint64_t getHeldBytes(const char* uuid);
  // The buffer's keep flag (its data stays where it is when the source
  // point goes); nothing without a buffer.
  virtual void setBufferKeep(const char* uuid, bool keep);
  // The file buffer's change of a seed to relay use: 1 changed, 0 not a
  // seed buffer, -1 refused or without a file buffer.
  virtual int changeToRelay(const char* uuid);
  // The file buffer's data level (what its stop removes).
  virtual void setDataLevel(const char* uuid, int level);
  // The role part's state.
  virtual void setRoleState(const char* uuid, int state);
  // The source point asks its RDCs for DCs again (not forced).
  virtual void contactRDC(const char* uuid);
};

}  // namespace Switch
}  // namespace P2P

#endif
