#ifndef ZV_STREAM_MEDIASERVICE_H
#define ZV_STREAM_MEDIASERVICE_H

#include <ace/Recursive_Thread_Mutex.h>

#include "Private_System/P2P_Singleton.h"
#include "Private_Util/ZVApp.h"

class MediaCallNetworkInterface;

namespace P2P {
namespace P2PStream {

class NCMInterface;
class PortalStartor;

// The local media service for the players on this machine. So far it makes
// and registers the two objects the switch calls into the media layer
// through, and keeps the switch's media-call interface; it listens nowhere
// yet. ini and fini run on the core's start-up thread; run_cmd on the
// console thread.
class MediaService : public P2P::Util::ConsoleCmd {
 public:
  MediaService();
  // Drops what fini drops.
  ~MediaService() override;
  static MediaService* instance();

  // Makes and starts a portal starter and a network-call interface, hands
  // both to the switch and keeps the media-call interface it gives back, each
  // with a reference of this service's; on nodes other than CDS nodes adds
  // console key 'M'. 1, or -1 with the thread's last error set.
  int ini();
  // Drops the three references. 1.
  int fini();

  // The portal starter made by ini, null before; no reference added (the
  // service keeps its own until fini). Start-up thread only.
  PortalStartor* getPortalStartor() const { return portalStartor_; }
  NCMInterface* getNCMInterface() const { return ncmi_; }
  MediaCallNetworkInterface* getMediaCallInterface() const { return mcni_; }

  // Console key 'M': play positions are not served yet; nothing to change.
  void run_cmd(char key) override;

 private:
  void dropInterfaces();
  void dropPortalStartor();

  MediaService(const MediaService&) = delete;
  MediaService& operator=(const MediaService&) = delete;

  // Set at construction; the service thread, once built, runs while it is.
  bool running_;
  MediaCallNetworkInterface* mcni_;
  NCMInterface* ncmi_;
  PortalStartor* portalStartor_;
};

typedef P2P::System::P2P_Singleton<MediaService, ACE_Recursive_Thread_Mutex> MediaServiceSingleton;

}  // namespace P2PStream
}  // namespace P2P

#endif
