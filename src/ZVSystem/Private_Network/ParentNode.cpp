#include "Private_Network/ParentNode.h"

namespace P2P {
namespace Network {

void ParentNode::init(const char* name, int childCount, int type) {
  initValue();
  setName(name);
  parent(true);
  setChildNumber(childCount);
  setValueType(type);
}

ParentNode::ParentNode(const char* name, int childCount, int type) { init(name, childCount, type); }

ParentNode::ParentNode(const char* name, int childCount, char* bytes, int len, bool del) {
  init(name, childCount, TYPE_BYTE);
  setValue_Byte(bytes, len, del);
}

ParentNode::ParentNode(const char* name, int childCount, char* text, bool del) {
  init(name, childCount, TYPE_CHAR);
  setValue(text, del);
}

ParentNode::ParentNode(const char* name, int childCount, wchar_t* text, bool del) {
  init(name, childCount, TYPE_WCHAR);
  setValue(text, del);
}

ParentNode::~ParentNode() {}

}  // namespace Network
}  // namespace P2P
