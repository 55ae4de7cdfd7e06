#ifndef ZV_SWITCH_DATALINKMESSAGE_H
#define ZV_SWITCH_DATALINKMESSAGE_H

// The data-link messages peers of a source exchange, each one node-codec
// package sent as one data frame on a data link. Node 0 is named and read
// first; the nodes after it are unnamed and read by position. Integers are
// little-endian (the codec's own order).
//
//   "DR"  node 0 bytes: a packed index list (step byte 0, the request's
//         sequence number as its value, at most 255 indexes)
//   "SD"  node 0 u64 piece index, node 1 u32 sequence number (0 when not
//         asked for), node 2 bytes of u16 divide positions or a node of no
//         value, node 3 bytes: the piece (at most one step)
//   "MD"  node 0 text: a divided metadata item's name as stored, node 1
//         bytes: the stored (compressed) part, node 2 u16: how many parts
//         the item has
//   "PP", "LI"  node 0 bytes: the pushed piece-index or link-information block
//
// The writers hand back one block (no chain) the caller owns and releases;
// the readers take the decoded node list of one message ([first, last),
// first the named node, as the link relation hands it over), look at
// nothing outside it and answer 0, or -1 for a node missing or of the
// wrong type, a bad index list or an oversized piece. Plain functions, no
// state: any thread.

#include <ace/Message_Block.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace P2P {
namespace Network {
class XMLNode;
}  // namespace Network

namespace Switch {

class DataLinkMessage {
 public:
  typedef std::vector<P2P::Network::XMLNode*>::iterator NodeIterator;

  // The most indexes one "DR" carries.
  static constexpr size_t MAX_REQUEST_INDEXES = 255;
  // The largest message one data frame carries (the TCP frame's body).
  static constexpr size_t MAX_FRAME_BODY = 102400;

  // One "SD" as read. bytes and divides point into the node list: valid
  // only while the list lives (the call that handed it over).
  struct SendData {
    uint64_t index = 0;
    uint32_t sequence = 0;
    const char* divides = nullptr;  // little-endian u16 values
    size_t divideCount = 0;
    const char* bytes = nullptr;
    size_t length = 0;
    // The i-th divide position (i < divideCount).
    uint16_t divideAt(size_t i) const;
  };

  // One "MD" as read; part points into the node list as above.
  struct MetaPart {
    std::string name;
    const char* part = nullptr;
    size_t length = 0;
    uint16_t parts = 0;
  };

  // "DR" asking for indexes (ascending, at most 255) under sequence. Null
  // (logged) for a list the packed form cannot carry.
  static ACE_Message_Block* wrapDataRequest(uint32_t sequence, const std::vector<uint64_t>& indexes);
  // indexes is replaced; sequence is the list's value.
  static int parseDataRequest(NodeIterator first, NodeIterator last, uint32_t& sequence,
                              std::vector<uint64_t>& indexes);

  // "SD" for the piece of length bytes at index; divides may be null (or
  // empty) for none. Null for index 0 or when the block cannot be had.
  static ACE_Message_Block* wrapSendData(uint64_t index, uint32_t sequence, const std::vector<uint16_t>* divides,
                                         const char* bytes, size_t length);
  // step: the reader's piece step; a piece that is empty or longer than it,
  // an index of 0 or an odd number of divide bytes is refused.
  static int parseSendData(NodeIterator first, NodeIterator last, uint32_t step, SendData& out);

  // "MD" for one stored part of a divided item.
  static ACE_Message_Block* wrapMetaData(const std::string& name, const char* part, size_t length, uint16_t parts);
  // An empty name is refused.
  static int parseMetaData(NodeIterator first, NodeIterator last, MetaPart& out);

  // "PP" or "LI" (name) around the readable bytes of body.
  static ACE_Message_Block* wrapBlockMessage(const char* name, const ACE_Message_Block& body);
  // Copies node 0's bytes of a "PP" or "LI" into body (re-initialised);
  // an empty block is refused.
  static int parseBlockMessage(NodeIterator first, NodeIterator last, const char* name, ACE_Message_Block& body);

  // The size of an "SD" that carries a whole piece of step bytes and no
  // divide positions.
  static size_t sendDataSize(uint32_t step);
  // A piece of step bytes, with its "SD" around it, fits one data frame.
  static bool stepFitsFrame(uint32_t step) { return sendDataSize(step) <= MAX_FRAME_BODY; }
};

}  // namespace Switch
}  // namespace P2P

#endif
