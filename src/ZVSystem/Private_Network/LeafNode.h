#ifndef ZV_NETWORK_LEAFNODE_H
#define ZV_NETWORK_LEAFNODE_H

// A node without children. Buffer ownership as for XMLNode.

#include "Private_Network/XMLNode.h"

namespace P2P {
namespace Network {

class LeafNode : public XMLNode {
 public:
  // A null name gives an unnamed node; the value is set afterwards.
  LeafNode(const char* name, int type);
  // Type 6 over len bytes at bytes.
  LeafNode(const char* name, char* bytes, int len, bool del);
  // Type 5 over a NUL-terminated text.
  LeafNode(const char* name, char* text, bool del);
  // Type 4 over a NUL-terminated wide text.
  LeafNode(const char* name, wchar_t* text, bool del);
  ~LeafNode() override;

 private:
  void init(const char* name, int type);
};

}  // namespace Network
}  // namespace P2P

#endif
