#ifndef ZV_NETWORK_TRANSPORTLAYERCALLBACK_H
#define ZV_NETWORK_TRANSPORTLAYERCALLBACK_H

// The receiver a transport hands its traffic and events to (a link, the
// switch layer's link relation, a speed test). The operations run on the
// thread that delivers what was received: a reactor thread for TCP, a
// message-loop thread for UDP slots and the links over them. The transport
// keeps its callback lock while it calls in, so a callback is never removed
// while one of its operations runs.

#include <ace/INET_Addr.h>

#include "Private_Network/TransportLayer.h"
#include "Private_System/ErrorCode.h"

class ACE_Message_Block;

namespace P2P {
namespace Network {

class Command;

class TransportLayerCallBack {
 public:
  // Where received commands go by default (the command manager's
  // handleCommand); the command manager installs itself here.
  typedef int (*CommandHandler)(Command* command, TransportLayer* from, ACE_INET_Addr* peer);

  TransportLayerCallBack();

  // One raw data frame or datagram. The transport releases data after the
  // call: the receiver copies what it keeps.
  virtual int handle_data(ACE_Message_Block* data, TransportLayer* from, ACE_INET_Addr* peer) = 0;
  // One received command, still owned by the transport. The base hands it to
  // the installed command handler and answers its result; -1 when none is set.
  virtual int handle_command(Command* command, TransportLayer* from, ACE_INET_Addr* peer);
  // Name of the receiver for log lines.
  virtual const char* getInstanceName() = 0;
  // The transport's last reference is going, right before it is destroyed:
  // forget every pointer to it.
  virtual int close(TransportLayer* from) = 0;
  virtual void onStateChange(TransportLayer* from, TransportLayer::CONNECTIONSTATE state) = 0;
  // The transport failed, e.g. {TYPE_ACE, 10054} for a reset connection.
  virtual int do_error(TransportLayer* from, P2P::System::ErrorCode error) = 0;
  virtual ~TransportLayerCallBack();

  // Installs the default command handler (null removes it). Any thread.
  static void setCommandHandler(CommandHandler handler);
  static CommandHandler getCommandHandler();
};

}  // namespace Network
}  // namespace P2P

#endif
