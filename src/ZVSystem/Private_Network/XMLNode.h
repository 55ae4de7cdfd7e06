#ifndef ZV_NETWORK_XMLNODE_H
#define ZV_NETWORK_XMLNODE_H

// One typed node of the binary node codec: a parent or leaf flag, a child
// count, a value type (0 to 7), an optional name of up to 5 characters and a
// value (a number, or a buffer of text or bytes).
//
// Buffer ownership: with the delete flag set the node owns its buffer and frees
// it (array delete) when the buffer is replaced or the node is destroyed; with
// it clear the buffer stays the caller's and must outlive every use of the node.
// A user keeping a decoded node's buffer clears the delete flag and takes it.
//
// NOT thread safe: a node is used by one thread at a time.

#include <cstdint>
#include <string>

namespace P2P {
namespace Network {

class XMLNode {
 public:
  // Value type codes; the same code travels in the flag byte.
  enum {
    TYPE_NONE = 0,
    TYPE_UINT16 = 1,
    TYPE_UINT32 = 2,
    TYPE_UINT64 = 3,
    TYPE_WCHAR = 4,
    TYPE_CHAR = 5,
    TYPE_BYTE = 6,
    TYPE_UINT8 = 7
  };

  // Copies carry every field. A borrowed buffer is shared; an owned buffer is
  // copied, so that each node frees only its own.
  XMLNode(const XMLNode& other);
  XMLNode& operator=(const XMLNode& other);

  virtual ~XMLNode();
  virtual bool isParent();
  virtual bool isNoName();
  virtual int getChildren();
  virtual int getType();
  virtual uint8_t getUINT8();
  virtual uint16_t getUINT16();
  virtual uint32_t getUINT32();
  virtual uint64_t getUINT64();
  virtual int getValueLen();
  // The buffer as wide text, not copied; meaningful for a wide buffer only.
  virtual wchar_t* getWCharValue();
  // A copy of the wide text; empty without a buffer. A byte buffer is read as
  // UTF-16LE within the value length, the way a Windows peer would see it.
  virtual std::wstring getWString();
  // A copy of the text up to its NUL, never beyond the value length; empty without a buffer.
  virtual std::string getString();
  // The buffer, not copied.
  virtual char* getCharValue();
  // The name field: up to 5 characters, NUL-terminated.
  virtual const char* getName();
  virtual void parent(bool isParent);
  // Copies the first 5 characters (fewer when shorter); null sets the no-name
  // flag instead and leaves the name field alone.
  virtual void setName(const char* name);
  virtual void setChildNumber(int count);
  virtual void setValueType(int type);
  // Frees an owned buffer; then buffer = p, length = len, delete flag = del.
  virtual void setValue_Byte(char* p, int len, bool del);
  virtual void setValue_8(uint8_t v);
  virtual void setValue_16(uint16_t v);
  virtual void setValue_32(uint32_t v);
  virtual void setValue_64(uint64_t v);
  // Frees an owned buffer; s not null: buffer = s, length = characters + 1,
  // delete flag = del; s null: no buffer, length 0, delete flag unchanged.
  virtual void setValue(char* s, bool del);
  // As above with length = 2 x UTF-16 units + 2, the length a Windows peer keeps.
  // s must be NUL-terminated; an owned s must come from new wchar_t[].
  virtual void setValue(wchar_t* s, bool del);
  // Copies non-empty text with its NUL into a new owned buffer; empty: no buffer.
  virtual void setValue(std::string s);
  virtual void setValue(std::wstring s);
  virtual void setNoName(bool noName);

  bool getDeleteFlag() const { return m_delete; }
  void setDeleteFlag(bool del) { m_delete = del; }
  // Produces no output.
  void dump() {}

 protected:
  XMLNode();
  // Clears every field; frees nothing.
  void initValue();

 private:
  void freeBuffer();
  void copyFrom(const XMLNode& other);

  bool m_parent;
  int32_t m_childCount;
  int32_t m_type;
  bool m_noName;
  // Shared by the 8-, 16-, 32- and 64-bit values; a setter zero-extends.
  uint64_t m_number;
  int32_t m_valueLen;
  char* m_value;
  bool m_delete;
  char m_name[6];
  // The buffer holds wide characters (set through a wide setter): freed and
  // copied as a wchar_t array.
  bool m_wideBuffer;
};

}  // namespace Network
}  // namespace P2P

#endif
