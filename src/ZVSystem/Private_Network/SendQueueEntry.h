#ifndef ZV_NETWORK_SENDQUEUEENTRY_H
#define ZV_NETWORK_SENDQUEUEENTRY_H

// The entries of a framed stream's send queue, shared by the TCP connection
// and the pseudo-TCP handler: a command entry (type 0x300) whose data area is
// the Command itself, holding one command reference, encoded only when
// written; a data entry (type 1), a shared duplicate of the caller's chain;
// and the rest of a frame written partly (type 0x310), written on byte for
// byte without a new head. Any thread; no lock is taken.

#include <cstddef>

#include "Private_System/ErrorCode.h"

class ACE_Message_Block;

namespace P2P {
namespace Network {

class Command;
class ReliabilityLayer;
class TransportLayer;

class SendQueueEntry {
 public:
  static constexpr int TYPE_DATA = 1;
  static constexpr int TYPE_COMMAND = 0x300;
  static constexpr int TYPE_PARTLY_SENT = 0x310;

  // How writing a command entry ended.
  enum Outcome {
    WRITTEN,        // the frame went out (or failed without an error): go on
    BLOCKED,        // the stream would block: rest holds the partly sent frame
    STREAM_FAILED,  // a stream error ({10, ...}, logged): the request failed
    REFUSED,        // another error (a command that cannot be framed): the request failed
  };

  // A command entry holding a reference of its own to command (not null).
  // Null with {10, ENOMEM} when no block can be had.
  static ACE_Message_Block* forCommand(Command* command);
  // A data entry for data (not null): refused (null) with {20, 10} and a log
  // line under owner (a "[Class::method]" prefix) for a chain over the frame
  // body limit, which the peer's reader would refuse and lose its stream
  // over. Every block gets the network controller's shared lock when it has
  // none (the duplicate shares the data); data is marked as type 1 and stays
  // the caller's. Null with {10, ENOMEM} when the duplicate fails.
  static ACE_Message_Block* forData(ACE_Message_Block* data, const char* owner);
  // The command of a command entry; no reference added.
  static Command* commandOf(ACE_Message_Block* entry);
  // Releases entry and, for a command entry, its command reference.
  static void release(ACE_Message_Block* entry);
  // Writes the command of entry (a command entry; released here with its
  // command reference) as one frame on layer, never waiting. BLOCKED hands
  // the partly sent frame back in rest (the caller owns it). On a failure
  // the command's request ends with 21 through the command manager, with
  // failTo as its transport, and error is the last error; a stream error is
  // logged under owner (a "[Class::method]" prefix).
  static Outcome writeCommand(ReliabilityLayer* layer, ACE_Message_Block* entry, TransportLayer* failTo,
                              const char* owner, ACE_Message_Block*& rest, P2P::System::ErrorCode& error);
  // After a partial write of chain: releases the blocks written whole at its
  // front and answers the first block with bytes left, typed as a partly
  // sent frame; the caller owns it. A block whose data another holder
  // shares is answered as a copy, so the type marks this frame alone.
  static ACE_Message_Block* keepUnsent(ACE_Message_Block* chain);
};

}  // namespace Network
}  // namespace P2P

#endif
