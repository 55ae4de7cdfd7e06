#ifndef ZV_NETWORK_PARENTNODE_H
#define ZV_NETWORK_PARENTNODE_H

// A node whose next getChildren() nodes in the sequence are its children. It
// may carry a value of its own. Buffer ownership as for XMLNode.

#include "Private_Network/XMLNode.h"

namespace P2P {
namespace Network {

class ParentNode : public XMLNode {
 public:
  // The largest child count a decoder accepts.
  static constexpr int MAX_CHILD_NUMBER = 200;

  // A null name gives an unnamed node; the value is set afterwards.
  ParentNode(const char* name, int childCount, int type);
  // Type 6 over len bytes at bytes.
  ParentNode(const char* name, int childCount, char* bytes, int len, bool del);
  // Type 5 over a NUL-terminated text.
  ParentNode(const char* name, int childCount, char* text, bool del);
  // Type 4 over a NUL-terminated wide text.
  ParentNode(const char* name, int childCount, wchar_t* text, bool del);
  ~ParentNode() override;

 private:
  void init(const char* name, int childCount, int type);
};

}  // namespace Network
}  // namespace P2P

#endif
