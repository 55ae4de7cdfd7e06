/*
 * Routes the messages of a source point's download to the object that acts on each one. Ranges and
 * local offers go to the index download, which onMessage looks up afresh for each message, while
 * hash results and completion go to the finish path held in an atomic pointer. Parameters arrive
 * as raw heap objects, so each case that takes one must delete it or pass it on exactly once.
 */
#include "Private_Switch/DistControl/DistStateHandler.h"

#include <ace/Log_Msg.h>

#include "Private_Network/NodeInformation.h"
#include "Private_Switch/DistControl/FileHashVerdict.h"
#include "Private_Switch/Ground/TandemSet.h"
#include "Private_Switch/SourceController/FloodSPBuffer.h"
#include "Private_Switch/SourceController/FloodSPIndexDownload.h"
#include "Private_Switch/SourceController/FloodSourcePoint.h"

namespace P2P {
namespace Switch {

using P2P::Network::IndexTandem;

const unsigned int DistStateHandler::MSG_BUFFER_CREATED;
const unsigned int DistStateHandler::MSG_FETCH_AGAIN;
const unsigned int DistStateHandler::MSG_LOCAL_OFFER;
const unsigned int DistStateHandler::MSG_HASH_RESULT;
const unsigned int DistStateHandler::MSG_COMPLETED;

DistStateHandler::DistStateHandler() : FloodSPMessageHandler(), finish_(nullptr) {}

// Deregisters while the object is still a DistStateHandler; once this body ends, a virtual call no
// longer reaches this class's onMessage.
DistStateHandler::~DistStateHandler() { deregister(); }

IndexTandem DistStateHandler::wholeRange(uint64_t pieces, uint32_t step) {
  // Without this test, pieces - 1 would wrap round to a huge value for 0 pieces.
  if (pieces == 0 || step == 0) return IndexTandem();
  // The end is the start index of the last piece, not the file length: 3 pieces with step 1024
  // give [1, 2049].
  return IndexTandem(1, (pieces - 1) * step + 1);
}

void DistStateHandler::onMessage(P2P::System::Message* msg) {
  if (msg == nullptr) return;
  FloodSourcePoint* sp = sourcePoint();
  FloodSPIndexDownload* index = sp != nullptr ? sp->getIndexDownload() : nullptr;
  switch (msg->type) {
    case MSG_BUFFER_CREATED: {
      FloodSPBuffer* buffer = sp != nullptr ? sp->getBuffer() : nullptr;
      if (buffer == nullptr || index == nullptr) return;
      const IndexTandem whole = wholeRange(buffer->getPieceCount(), buffer->getStep());
      if (whole.first != 0) index->addFetchableRange(whole, 0);
      return;
    }
    case MSG_FETCH_AGAIN: {
      IndexTandem* range = static_cast<IndexTandem*>(msg->parameter);
      if (range != nullptr && index != nullptr) index->addFetchableRange(*range, 0);
      // Stands outside the condition so that the range is freed even when there is no index
      // download.
      delete range;
      return;
    }
    case MSG_LOCAL_OFFER: {
      TandemSet* set = static_cast<TandemSet*>(msg->parameter);
      if (set != nullptr && index != nullptr) {
        P2P::Network::NodeInformation* local = P2P::Network::NodeInformation::instance();
        index->updatePeerPI(local != nullptr ? local->getUUID() : std::string(), *set);
      }
      delete set;
      return;
    }
    case MSG_HASH_RESULT: {
      FileHashResult* result = static_cast<FileHashResult*>(msg->parameter);
      // The acquire load pairs with the release store in setFinishPath, so this thread sees a
      // fully built finish path.
      DistFinishPath* finish = finish_.load(std::memory_order_acquire);
      if (finish != nullptr && result != nullptr)
        finish->onHashResult(result);
      else
        delete result;
      return;
    }
    case MSG_COMPLETED: {
      DistFinishPath* finish = finish_.load(std::memory_order_acquire);
      if (finish != nullptr) finish->onCompleted();
      return;
    }
    default:
      ACE_ERROR((LM_ERROR, "[DistStateHandler::onMessage]unknown message type:%u\n", msg->type));
      return;
  }
}

}  // namespace Switch
}  // namespace P2P
