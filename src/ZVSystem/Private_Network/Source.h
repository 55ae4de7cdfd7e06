#ifndef ZV_NETWORK_SOURCE_H
#define ZV_NETWORK_SOURCE_H

// The descriptor of one distributable resource: a live channel (named by a
// 36-character UUID) or a file (named by a 40-digit hex id), with its names,
// sizes, piece step, bit rate, encryption description and extended attributes.
//
// Most setters store a value only while the field still holds its initial
// value, so a description filled from several places keeps the first value it
// learned; those that always store say so.
//
// Threads: operations marked "locked" take the source's own lock, which is
// re-entrant for its holder, and may be called from any thread. The others are
// plain accessors for sources owned by one thread or already complete.

#include <ace/Message_Block.h>
#include <ace/Recursive_Thread_Mutex.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Private_Security/SessionKey.h"

namespace P2P {
namespace Network {

class Source {
 public:
  typedef P2P::SecurityAPI::SessionKey::SESSIONKEYMODE SESSIONKEYMODE;
  typedef P2P::SecurityAPI::SessionKey::SESSIONKEYTYPE SESSIONKEYTYPE;

  // Size of the encryption key block.
  static constexpr int KEY_BLOCK_SIZE = 256;

  // The initial values: bit rate 409600, name "Unnamed", tag "UNK", region
  // 2000, created now, data written to disk, mode 2, an empty 256-byte key block.
  Source();
  // Every field copied (other read under its lock), then marked complete.
  Source(const Source& other);
  // Merges other into this: each field takes other's value unless this one is
  // set and other's is not; the expiry is always taken, the key bytes when
  // other has any. Then marked complete. other is copied under its lock and
  // merged under this one's, never both at once.
  Source& operator=(const Source& other);
  ~Source();

  // ---- ids (locked, except getEncryUUID)
  // The resource id: encryUUID when set, else uuid.
  std::string getUUID() const;
  // Characters of the resource id; valid while neither id changes.
  const char* getUUID_cstr() const;
  std::string getOriginalUUID() const;
  std::string getEncryUUID() const { return encryUUID_; }
  // Both store into uuid, only while it is empty.
  void setUUID(const std::string& uuid);
  void setOriginalUUID(const std::string& uuid);
  // Only while empty; null does nothing.
  void setEncryUUID(const char* uuid);

  // ---- names and texts (locked, except getFileName and getCreatedBy)
  std::wstring getName() const;
  // Valid while the URL is unchanged.
  const wchar_t* getURL() const;
  std::wstring getFileName() const { return fileName_; }
  std::wstring getCreatedBy() const { return createdBy_; }
  std::string getMtnBy() const;
  std::string getDistTag() const;
  // Only while the name is "Unnamed": cut at the last '.' (unless it is the
  // first character), then to 20 characters.
  void setName(const wchar_t* name);
  // Only while empty; null does nothing.
  void setURL(const wchar_t* url);
  void setCreatedBy(const wchar_t* createdBy);
  void setDistTag(const char* tag);
  // While empty, or always with force.
  void setFileName(const wchar_t* fileName, bool force);
  // Always; null does nothing.
  void setMtnBy(const char* mtnBy);

  // ---- sizes and rates (locked where noted)
  // Locked: 409600 for a file package (attribute "tallpack" is "1"), else the stored rate.
  unsigned int getBitRate() const;
  // Locked: the stored step, or 2048 for media play and 4096 otherwise when it is 0.
  unsigned int getStep() const;
  // Locked: the encrypted length when set, else the plain length.
  uint64_t getFileLen() const;
  uint64_t getOriginalLen() const { return originalLen_; }
  uint64_t getSRCEncryFileLen() const { return SRCEncryFileLen_; }
  unsigned char getCfgNum() const { return cfgNum_; }
  unsigned char getSourceType() const { return sourceType_; }
  // Locked: cfgNum when above 11, else 12.
  unsigned char getFixPortalChildNum() const;
  int getConfigIndex() const { return configIndex_; }
  unsigned int getRegionCode() const { return regionCode_; }
  long getCreateSec() const { return createSec_; }
  long getExpireSec() const { return expireSec_; }
  unsigned short getPISec() const { return PISec_; }
  bool getWriteDisc() const { return writeDisc_; }
  bool getBEncry() const { return bEncry_; }
  bool getBPasswordProtected() const { return bPasswordProtected_; }
  bool getBMulfile() const { return bMulfile_; }

  // Locked, always.
  void setBitRate(unsigned int bitRate);
  // Locked, only while the field is 0 (false for the flags).
  void setStep(unsigned int step);
  void setSourceType(unsigned char sourceType);
  void setCfgNum(unsigned char cfgNum);
  void setOriginalLen(uint64_t len);
  void setSRCEncryFileLen(uint64_t len);
  void setBEncry(bool encrypted);
  void setBPasswordProtected(bool protectedByPassword);
  void setBMulfile(bool multiFile);
  // Locked, only while writeDisc is still true.
  void setWriteDisc(bool writeDisc);
  // Locked, only while PISec is 0: above 200 stores 300; 0 stores 300 on a
  // live channel (id length 36) and nothing otherwise.
  void setPISec(unsigned short seconds);
  // Always, without the lock.
  void setConfigIndex(int index) { configIndex_ = index; }
  void setRegionCode(unsigned int region) { regionCode_ = region; }
  void setCreateSec(long sec) { createSec_ = sec; }
  void setExpireSec(long sec) { expireSec_ = sec; }

  // ---- encryption
  // The stored mode, or 1 (ECB) for a stored 0.
  SESSIONKEYMODE getEncryMode() const;
  // The stored type, or 2 (RC4) for a stored 0.
  SESSIONKEYTYPE getEncryType() const;
  // Locked, only while no mode was given: the initial 2 is a default, so a
  // mode decoded or set first replaces it, and later ones are ignored.
  void setEncryMode(SESSIONKEYMODE mode);
  // Locked, only while the stored type is 0.
  void setEncryType(SESSIONKEYTYPE type);
  // Locked: the key block itself (its unread bytes are the key).
  ACE_Message_Block& getEncryBLK();
  // Locked: copies len bytes into the key block while it holds none. 0 when
  // stored or ignored (a key is already held, len <= 0 or data null); -1 with
  // an error {TYPE_NETWORK, 10} when len exceeds the block's 256 bytes.
  int setEncryBLK(char* data, int len);

  // ---- other URLs
  void getOtherURL(std::vector<std::wstring>& out) const { out = otherURL_; }
  // Replaces the list, without the lock.
  void setOtherURL(const std::vector<std::wstring>& urls) { otherURL_ = urls; }
  // Locked: the URLs joined with single spaces.
  std::wstring getStrOtherURL() const;
  // Locked: appends the space-separated URLs of text (every space ends one,
  // so two spaces give an empty entry). Null does nothing.
  void setStrOtherURL(const wchar_t* text);

  // ---- extended attributes (locked)
  // The value, or empty.
  std::string getAttrEx(const char* key) const;
  void setAttrEx(const char* key, const char* value);
  // Keys and values in key order as space-separated tokens, spaces inside a
  // token doubled; empty keys and values write nothing.
  std::string getStrAttrEx() const;
  // Replaces every attribute with those of such a text (a repeated key keeps its first value).
  void setStrAttrEx(const char* text);
  // Attributes "RM" and "IL" as decimal numbers, 0 when absent.
  unsigned int getRawMetaLen() const;
  unsigned int getIndexLen() const;
  // -1 when the index length is 0; else both outputs set and 0.
  int getMetaSize(unsigned& rawMetaLen, unsigned& indexLen) const;
  // False for a file package (attribute "tallpack" is "1").
  bool forMediaPlay() const;

  // ---- completeness (locked)
  void setOK();
  // Complete and usable: a live channel needs a bit rate of at least 8192
  // and a URL, a file a length and a file name. Reasons are logged.
  bool isValid() const;

  void dump() const {}

 private:
  // Callers hold lock_.
  const std::string& idLocked() const { return encryUUID_.empty() ? uuid_ : encryUUID_; }
  bool tallPackLocked() const;
  // Copies every field of other but the lock; both locks are the caller's concern.
  void copyFields(const Source& other);
  // Key bytes of other replace ours.
  void copyKey(const Source& other);

  std::string uuid_;
  mutable ACE_Recursive_Thread_Mutex lock_;
  int configIndex_;
  unsigned int bitRate_;
  unsigned int step_;
  std::wstring url_;
  unsigned char cfgNum_;
  std::wstring name_;
  unsigned char sourceType_;
  std::string mtnBy_;
  unsigned int regionCode_;
  std::vector<std::wstring> otherURL_;
  long createSec_;
  long expireSec_;
  std::wstring fileName_;
  std::wstring createdBy_;
  uint64_t originalLen_;
  bool writeDisc_;
  unsigned short PISec_;
  std::string distTag_;
  bool bEncry_;
  std::string encryUUID_;
  ACE_Message_Block encryBLK_;
  SESSIONKEYMODE encryMode_;
  // A mode was given (set, decoded or merged in); the initial 2 is not one.
  bool encryModeGiven_;
  SESSIONKEYTYPE encryType_;
  uint64_t SRCEncryFileLen_;
  bool bPasswordProtected_;
  std::map<std::string, std::string> attributes_;
  bool bMulfile_;
  bool ok_;
};

}  // namespace Network
}  // namespace P2P

#endif
