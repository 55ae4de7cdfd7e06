#include "Private_Switch/MNInterface/MediaCallNetworkImp.h"

#include <ace/Log_Msg.h>

#include "Private_Switch/SourceController/SourcePointAccess.h"
#include "Private_Switch/SourceController/SourceStream.h"

namespace P2P {
namespace Switch {

namespace {
// Keeps the stream alive while a seek works on it.
class StreamRef {
 public:
  explicit StreamRef(SourceStream* stream) : stream_(stream) {
    if (stream_ != nullptr) stream_->addref();
  }
  ~StreamRef() {
    if (stream_ != nullptr) stream_->release();
  }
  SourceStream* get() const { return stream_; }

 private:
  StreamRef(const StreamRef&) = delete;
  StreamRef& operator=(const StreamRef&) = delete;
  SourceStream* stream_;
};
}  // namespace

int MediaCallNetworkImp::setPlayPosition(const char* id, uint64_t position) {
  SourcePointAccess* access = SourcePointAccess::instance();
  SourcePointAccess::Facts facts;
  if (id == nullptr || !access->getFacts(id, facts)) return -3102;
  if (facts.roleCode != 4 || (facts.bufferKind != 2 && facts.bufferKind != 3)) return -3290;
  StreamRef stream(access->getStream(id));
  if (stream.get() == nullptr) return -205;
  P2P::Network::Source source = stream.get()->getSource();
  if (!source.isValid()) return -205;

  const uint64_t rawMeta = stream.get()->getRawMetaLen();
  if (position > source.getFileLen() || position < rawMeta) return -3289;
  position -= rawMeta;

  // A seek past the data aims at the index that follows it.
  const bool toMetaIndex = position >= stream.get()->getFileLenWithoutMeta();
  if (toMetaIndex) {
    stream.get()->setGettingIndex(true);
    ACE_DEBUG((LM_DEBUG, "******set play position to MetaIndex\n"));
  }

  const uint64_t step = facts.step != 0 ? facts.step : 1;
  const uint64_t wanted = position / step * step + 1;
  const uint64_t before = access->getPlayPosition(id);
  access->setPlayPosition(id, wanted);
  const uint64_t after = access->getPlayPosition(id);
  if (before > after || wanted > before) {
    if (facts.hasDataDownload) access->setNextPosition(id, wanted);
    access->playPositionChanged(id);
    access->clearLastTryTime(id);
  }

  if (!toMetaIndex && stream.get()->isGettingIndex()) {
    stream.get()->setGettingIndex(false);
    ACE_DEBUG((LM_DEBUG, "******Getting Index Finished\n"));
  }
  return 0;
}

}  // namespace Switch
}  // namespace P2P
