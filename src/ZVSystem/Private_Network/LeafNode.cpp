#include "Private_Network/LeafNode.h"

namespace P2P {
namespace Network {

void LeafNode::init(const char* name, int type) {
  initValue();
  setName(name);
  setValueType(type);
}

LeafNode::LeafNode(const char* name, int type) { init(name, type); }

LeafNode::LeafNode(const char* name, char* bytes, int len, bool del) {
  init(name, TYPE_BYTE);
  setValue_Byte(bytes, len, del);
}

LeafNode::LeafNode(const char* name, char* text, bool del) {
  init(name, TYPE_CHAR);
  setValue(text, del);
}

LeafNode::LeafNode(const char* name, wchar_t* text, bool del) {
  init(name, TYPE_WCHAR);
  setValue(text, del);
}

LeafNode::~LeafNode() {}

}  // namespace Network
}  // namespace P2P
