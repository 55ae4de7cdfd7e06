/*
 * Holds the description of one resource behind a re-entrant lock, lets several places fill it in,
 * and decides whether it is usable. Setters fill the fields, copying or assigning merges whole
 * descriptions, and each of these, or setOK, leads to the complete mark that isValid asks for
 * first. The length of the effective id then selects the live or the file checks, and the same
 * length steers setPISec. The "tallpack" attribute changes the bit rate and default step that the
 * getters report, without touching the stored fields. URLs and attributes can also be written to
 * and read from space-separated text.
 */
#include "Private_Network/Source.h"

#include <ace/Guard_T.h>
#include <ace/Log_Msg.h>

#include <cstdlib>
#include <cstring>

#include "Private_System/ErrorCode.h"
#include "Private_System/SystemTimer.h"
#include "platform/Utf.h"

namespace P2P {
namespace Network {

using P2P::System::ErrorCode;

namespace {
// Also stands for "not set" in assignment: a source holding 800000 keeps it when the other one
// holds 409600.
const unsigned int kDefaultBitRate = 409600;
// Doubles as the marker that setName looks for, so a name can be set only while this text is in
// place.
const wchar_t kUnnamed[] = L"Unnamed";
const size_t kNameUnits = 20;
// An effective id of exactly this length marks a live channel; isValid checks any other non-empty
// id as a file.
const size_t kLiveIdLen = 36;
}  // namespace

// Both forms leave the calling method at once if the lock cannot be taken, the second with v as
// the result. The lock is re-entrant, so a locked method may call another, as getMetaSize does.
#define SOURCE_GUARD ACE_GUARD(ACE_Recursive_Thread_Mutex, guard_, lock_)
#define SOURCE_GUARD_RETURN(v) ACE_GUARD_RETURN(ACE_Recursive_Thread_Mutex, guard_, lock_, v)

// The key block starts with room for 256 bytes but a length of 0, which is what setEncryBLK and
// assignment read as "no key". The source stays incomplete until setOK, or until another source is
// assigned to it.
Source::Source()
    : configIndex_(0),
      bitRate_(kDefaultBitRate),
      step_(0),
      cfgNum_(0),
      name_(kUnnamed),
      sourceType_(0),
      mtnBy_("UNK"),
      regionCode_(2000),
      createSec_(static_cast<long>(P2P::System::SystemTimer::gettimeofday().sec())),
      expireSec_(0),
      originalLen_(0),
      writeDisc_(true),
      PISec_(0),
      bEncry_(false),
      encryBLK_(KEY_BLOCK_SIZE),
      encryMode_(P2P::SecurityAPI::SessionKey::MODE_CBC),
      encryModeGiven_(false),
      encryType_(static_cast<SESSIONKEYTYPE>(0)),
      SRCEncryFileLen_(0),
      bPasswordProtected_(false),
      bMulfile_(false),
      ok_(false) {}

// Only other's lock is needed, since nobody else can see the new object yet. The complete mark is
// set whatever other's was, so a copy of an unfinished source goes on to isValid's field checks.
Source::Source(const Source& other) : encryBLK_(KEY_BLOCK_SIZE) {
  {
    ACE_GUARD(ACE_Recursive_Thread_Mutex, guard, other.lock_);
    copyFields(other);
    copyKey(other);
  }
  ok_ = true;
}

Source& Source::operator=(const Source& other) {
  // A snapshot first, so that the two locks are never held together.
  const Source src(other);
  // From here src is a private snapshot, so its fields need no lock; it also makes assigning a
  // source to itself harmless to the key.
  SOURCE_GUARD_RETURN(*this);
  if (!src.uuid_.empty()) uuid_ = src.uuid_;
  if (src.configIndex_ != 0) configIndex_ = src.configIndex_;
  if (src.bitRate_ != kDefaultBitRate) bitRate_ = src.bitRate_;
  if (src.step_ != 0) step_ = src.step_;
  if (!src.url_.empty()) url_ = src.url_;
  if (src.cfgNum_ != 0) cfgNum_ = src.cfgNum_;
  if (!src.name_.empty()) name_ = src.name_;
  if (src.sourceType_ != 0) sourceType_ = src.sourceType_;
  if (!src.mtnBy_.empty()) mtnBy_ = src.mtnBy_;
  if (src.regionCode_ != 0) regionCode_ = src.regionCode_;
  if (!src.otherURL_.empty()) otherURL_ = src.otherURL_;
  if (src.createSec_ != 0) createSec_ = src.createSec_;
  // Taken even when it is 0, so a merge can clear an expiry set earlier.
  expireSec_ = src.expireSec_;
  if (!src.fileName_.empty()) fileName_ = src.fileName_;
  if (!src.createdBy_.empty()) createdBy_ = src.createdBy_;
  if (src.originalLen_ != 0) originalLen_ = src.originalLen_;
  // The flags merge one way only: this one can go from true to false, while the encryption,
  // password and multi-file flags can go from false to true.
  if (!src.writeDisc_) writeDisc_ = false;
  if (src.PISec_ != 0) PISec_ = src.PISec_;
  if (!src.distTag_.empty()) distTag_ = src.distTag_;
  if (src.bEncry_) bEncry_ = true;
  if (!src.encryUUID_.empty()) encryUUID_ = src.encryUUID_;
  // Keeps our mode in one case only: ours was given and the other's is still the default. When
  // both were given, the other's wins.
  if (src.encryModeGiven_ || !encryModeGiven_) {
    encryMode_ = src.encryMode_;
    encryModeGiven_ = src.encryModeGiven_;
  }
  if (src.encryType_ != 0) encryType_ = src.encryType_;
  if (src.SRCEncryFileLen_ != 0) SRCEncryFileLen_ = src.SRCEncryFileLen_;
  if (src.bPasswordProtected_) bPasswordProtected_ = true;
  if (!src.attributes_.empty()) attributes_ = src.attributes_;
  if (src.bMulfile_) bMulfile_ = true;
  // The key is replaced as a whole or left alone; the bytes of two keys are never mixed.
  if (src.encryBLK_.length() > 0) copyKey(src);
  ok_ = true;
  return *this;
}

Source::~Source() {}

// Leaves out the key block as well as the lock, so a full copy also needs copyKey. A new field
// must be added here and, separately, to the merge in operator=.
void Source::copyFields(const Source& o) {
  uuid_ = o.uuid_;
  configIndex_ = o.configIndex_;
  bitRate_ = o.bitRate_;
  step_ = o.step_;
  url_ = o.url_;
  cfgNum_ = o.cfgNum_;
  name_ = o.name_;
  sourceType_ = o.sourceType_;
  mtnBy_ = o.mtnBy_;
  regionCode_ = o.regionCode_;
  otherURL_ = o.otherURL_;
  createSec_ = o.createSec_;
  expireSec_ = o.expireSec_;
  fileName_ = o.fileName_;
  createdBy_ = o.createdBy_;
  originalLen_ = o.originalLen_;
  writeDisc_ = o.writeDisc_;
  PISec_ = o.PISec_;
  distTag_ = o.distTag_;
  bEncry_ = o.bEncry_;
  encryUUID_ = o.encryUUID_;
  encryMode_ = o.encryMode_;
  encryModeGiven_ = o.encryModeGiven_;
  encryType_ = o.encryType_;
  SRCEncryFileLen_ = o.SRCEncryFileLen_;
  bPasswordProtected_ = o.bPasswordProtected_;
  attributes_ = o.attributes_;
  bMulfile_ = o.bMulfile_;
  ok_ = o.ok_;
}

// Our block is set up afresh before o is read, so o must be a different object; assignment meets
// this by passing its snapshot.
void Source::copyKey(const Source& o) {
  // A fresh 256-byte block: the key bytes are never shared between sources.
  encryBLK_.init(KEY_BLOCK_SIZE);
  size_t n = o.encryBLK_.length();
  if (n > static_cast<size_t>(KEY_BLOCK_SIZE)) n = KEY_BLOCK_SIZE;
  // Copies from the read position, so bytes already read from o's block are not carried over.
  encryBLK_.copy(o.encryBLK_.rd_ptr(), n);
}

// ---- ids

std::string Source::getUUID() const {
  SOURCE_GUARD_RETURN(std::string());
  return idLocked();
}

const char* Source::getUUID_cstr() const {
  SOURCE_GUARD_RETURN("");
  return idLocked().c_str();
}

std::string Source::getOriginalUUID() const {
  SOURCE_GUARD_RETURN(std::string());
  return uuid_;
}

// Has no effect on what getUUID returns once encryUUID_ is set, because that id takes precedence;
// getOriginalUUID still returns this one.
void Source::setUUID(const std::string& uuid) {
  SOURCE_GUARD;
  if (uuid_.empty()) uuid_ = uuid;
}

void Source::setOriginalUUID(const std::string& uuid) { setUUID(uuid); }

void Source::setEncryUUID(const char* uuid) {
  if (uuid == nullptr) return;
  SOURCE_GUARD;
  if (encryUUID_.empty()) encryUUID_ = uuid;
}

// ---- names and texts

std::wstring Source::getName() const {
  SOURCE_GUARD_RETURN(std::wstring());
  return name_;
}

const wchar_t* Source::getURL() const {
  SOURCE_GUARD_RETURN(L"");
  return url_.c_str();
}

std::string Source::getMtnBy() const {
  SOURCE_GUARD_RETURN(std::string());
  return mtnBy_;
}

std::string Source::getDistTag() const {
  SOURCE_GUARD_RETURN(std::string());
  return distTag_;
}

// The cut is made at the last dot only: "film.part1.mkv" becomes "film.part1", while ".profile"
// stays whole. A name that comes out as "Unnamed" again leaves the field open for a later call.
void Source::setName(const wchar_t* name) {
  if (name == nullptr) return;
  SOURCE_GUARD;
  if (name_ != kUnnamed) return;
  std::wstring n(name);
  // A file name loses its extension; a leading dot is part of the name.
  size_t dot = n.rfind(L'.');
  if (dot != std::wstring::npos && dot > 0) n.erase(dot);
  name_ = zv::platform::truncateUtf16(n, kNameUnits);
}

void Source::setURL(const wchar_t* url) {
  if (url == nullptr) return;
  SOURCE_GUARD;
  if (url_.empty()) url_ = url;
}

void Source::setCreatedBy(const wchar_t* createdBy) {
  if (createdBy == nullptr) return;
  SOURCE_GUARD;
  if (createdBy_.empty()) createdBy_ = createdBy;
}

void Source::setDistTag(const char* tag) {
  if (tag == nullptr) return;
  SOURCE_GUARD;
  if (distTag_.empty()) distTag_ = tag;
}

void Source::setFileName(const wchar_t* fileName, bool force) {
  if (fileName == nullptr) return;
  SOURCE_GUARD;
  if (force || fileName_.empty()) fileName_ = fileName;
}

void Source::setMtnBy(const char* mtnBy) {
  if (mtnBy == nullptr) return;
  SOURCE_GUARD;
  mtnBy_ = mtnBy;
}

// ---- sizes and rates

unsigned int Source::getBitRate() const {
  SOURCE_GUARD_RETURN(bitRate_);
  // The stored rate is hidden, not changed: it shows again if the attribute goes away, and isValid
  // tests the stored one.
  return tallPackLocked() ? kDefaultBitRate : bitRate_;
}

unsigned int Source::getStep() const {
  SOURCE_GUARD_RETURN(step_);
  // A step given explicitly wins over the attribute; only a 0 falls through to the defaults.
  if (step_ != 0) return step_;
  return tallPackLocked() ? 4096 : 2048;
}

uint64_t Source::getFileLen() const {
  SOURCE_GUARD_RETURN(0);
  return SRCEncryFileLen_ != 0 ? SRCEncryFileLen_ : originalLen_;
}

unsigned char Source::getFixPortalChildNum() const {
  SOURCE_GUARD_RETURN(12);
  // The result is never below 12: 5 and 11 both give 12, while 13 gives 13.
  return cfgNum_ > 11 ? cfgNum_ : 12;
}

void Source::setBitRate(unsigned int bitRate) {
  SOURCE_GUARD;
  bitRate_ = bitRate;
}

// Passing 0 leaves the field open, so the next caller can still set it. The other setters that
// test for 0 behave the same way.
void Source::setStep(unsigned int step) {
  SOURCE_GUARD;
  if (step_ == 0) step_ = step;
}

void Source::setSourceType(unsigned char sourceType) {
  SOURCE_GUARD;
  if (sourceType_ == 0) sourceType_ = sourceType;
}

void Source::setCfgNum(unsigned char cfgNum) {
  SOURCE_GUARD;
  if (cfgNum_ == 0) cfgNum_ = cfgNum;
}

void Source::setOriginalLen(uint64_t len) {
  SOURCE_GUARD;
  if (originalLen_ == 0) originalLen_ = len;
}

void Source::setSRCEncryFileLen(uint64_t len) {
  SOURCE_GUARD;
  if (SRCEncryFileLen_ == 0) SRCEncryFileLen_ = len;
}

// Once true the flag cannot be cleared here, and passing false changes nothing. The password and
// multi-file flags follow the same rule.
void Source::setBEncry(bool encrypted) {
  SOURCE_GUARD;
  if (!bEncry_) bEncry_ = encrypted;
}

void Source::setBPasswordProtected(bool protectedByPassword) {
  SOURCE_GUARD;
  if (!bPasswordProtected_) bPasswordProtected_ = protectedByPassword;
}

void Source::setBMulfile(bool multiFile) {
  SOURCE_GUARD;
  if (!bMulfile_) bMulfile_ = multiFile;
}

void Source::setWriteDisc(bool writeDisc) {
  SOURCE_GUARD;
  if (writeDisc_) writeDisc_ = writeDisc;
}

// Set the id before calling this with 0, since the id's length decides the outcome: 36 characters
// give 300, any other length leaves 0. Other inputs do not depend on the id: 200 is stored as 200,
// and 201 becomes 300.
void Source::setPISec(unsigned short seconds) {
  SOURCE_GUARD;
  if (PISec_ != 0) return;
  if (seconds > 200)
    PISec_ = 300;
  else if (seconds != 0)
    PISec_ = seconds;
  else if (idLocked().size() == kLiveIdLen)
    PISec_ = 300;
}

// ---- encryption

Source::SESSIONKEYMODE Source::getEncryMode() const {
  return encryMode_ == 0 ? P2P::SecurityAPI::SessionKey::MODE_ECB : encryMode_;
}

// A stored 0 reads as RC4 yet still counts as unset, so a later setEncryType can change the
// answer.
Source::SESSIONKEYTYPE Source::getEncryType() const {
  return encryType_ == 0 ? P2P::SecurityAPI::SessionKey::KEY_RC4 : encryType_;
}

void Source::setEncryMode(SESSIONKEYMODE mode) {
  SOURCE_GUARD;
  // The value alone cannot tell whether a mode was given, because the default is not 0; hence the
  // separate flag.
  if (encryModeGiven_) return;
  encryMode_ = mode;
  encryModeGiven_ = true;
}

void Source::setEncryType(SESSIONKEYTYPE type) {
  SOURCE_GUARD;
  if (encryType_ == 0) encryType_ = type;
}

ACE_Message_Block& Source::getEncryBLK() {
  SOURCE_GUARD_RETURN(encryBLK_);
  return encryBLK_;
}

int Source::setEncryBLK(char* data, int len) {
  if (data == nullptr || len <= 0) return 0;
  // A key that is too long is refused whole, never cut: 256 bytes fit exactly and 257 fail. The
  // test comes before the check for a held key, so such a key is an error even when one is already
  // stored.
  if (len > KEY_BLOCK_SIZE) {
    ACE_ERROR((LM_ERROR, "[Source::setEncryBLK]key of %d bytes refused: the key block holds %d, uuid:%C\n", len,
               KEY_BLOCK_SIZE, getUUID().c_str()));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 10);
    return -1;
  }
  SOURCE_GUARD_RETURN(0);
  if (encryBLK_.length() > 0) return 0;
  // A block read to its end holds no key but may have no room left either.
  encryBLK_.reset();
  encryBLK_.copy(data, static_cast<size_t>(len));
  return 0;
}

// ---- other URLs

std::wstring Source::getStrOtherURL() const {
  SOURCE_GUARD_RETURN(std::wstring());
  std::wstring out;
  for (size_t i = 0; i < otherURL_.size(); ++i) {
    if (i > 0) out += L' ';
    out += otherURL_[i];
  }
  return out;
}

// Adds to the list, so reading the same text twice doubles the entries. For example "a  b" gives
// "a", an empty entry and "b", while a single space at the end adds no entry after it.
void Source::setStrOtherURL(const wchar_t* text) {
  if (text == nullptr) return;
  SOURCE_GUARD;
  std::wstring cur;
  for (const wchar_t* p = text; *p != L'\0'; ++p) {
    if (*p == L' ') {
      otherURL_.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  if (!cur.empty()) otherURL_.push_back(cur);
}

// ---- extended attributes

bool Source::tallPackLocked() const {
  auto it = attributes_.find("tallpack");
  return it != attributes_.end() && it->second == "1";
}

std::string Source::getAttrEx(const char* key) const {
  if (key == nullptr) return std::string();
  SOURCE_GUARD_RETURN(std::string());
  auto it = attributes_.find(key);
  return it != attributes_.end() ? it->second : std::string();
}

// An existing value is overwritten, unlike in most setters, and a null value is stored as empty
// text.
void Source::setAttrEx(const char* key, const char* value) {
  if (key == nullptr) return;
  SOURCE_GUARD;
  attributes_[key] = value != nullptr ? value : "";
}

std::string Source::getStrAttrEx() const {
  SOURCE_GUARD_RETURN(std::string());
  std::string out;
  // Doubling inner spaces keeps a single space free as the separator: key "a b" with value "c" is
  // written as "a  b c".
  auto token = [&out](const std::string& t) {
    if (t.empty()) return;
    if (!out.empty()) out += ' ';
    for (char ch : t) {
      out += ch;
      if (ch == ' ') out += ' ';
    }
  };
  for (const auto& kv : attributes_) {
    token(kv.first);
    token(kv.second);
  }
  return out;
}

// Reads tokens in turn as key and value, so "IL 40 RM 7" gives IL=40 and RM=7. The old attributes
// are cleared first, so a null text leaves none.
void Source::setStrAttrEx(const char* text) {
  SOURCE_GUARD;
  attributes_.clear();
  if (text == nullptr) return;
  std::string key, value;
  bool inKey = true;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != ' ') {
      (inKey ? key : value) += *p;
      continue;
    }
    // Looking one character ahead stays inside the text, because at worst it reads the terminator.
    // Spaces pair up from the left, so three in a row are one literal space followed by a
    // separator.
    if (p[1] == ' ') {
      // A doubled space is a space inside the token.
      (inKey ? key : value) += ' ';
      ++p;
      continue;
    }
    // A single space after a value completes the pair. insert does not overwrite, which is why the
    // first value of a repeated key stays.
    if (!inKey && !key.empty()) {
      attributes_.insert(std::make_pair(key, value));
      key.clear();
      value.clear();
    }
    inKey = !inKey;
  }
  // The last pair has no separator after it and is stored here; a key left without a value gets an
  // empty one.
  if (!key.empty()) attributes_.insert(std::make_pair(key, value));
}

unsigned int Source::getRawMetaLen() const {
  SOURCE_GUARD_RETURN(0);
  auto it = attributes_.find("RM");
  // atoi gives 0 for text that does not start with a number, so such a value reads the same as a
  // missing attribute.
  return it != attributes_.end() ? static_cast<unsigned int>(std::atoi(it->second.c_str())) : 0;
}

unsigned int Source::getIndexLen() const {
  SOURCE_GUARD_RETURN(0);
  auto it = attributes_.find("IL");
  return it != attributes_.end() ? static_cast<unsigned int>(std::atoi(it->second.c_str())) : 0;
}

int Source::getMetaSize(unsigned& rawMetaLen, unsigned& indexLen) const {
  SOURCE_GUARD_RETURN(-1);
  // The lock is held over both reads, so the two lengths belong together. On -1 the outputs are
  // left untouched; a raw length of 0 is no failure and is passed on.
  const unsigned il = getIndexLen();
  if (il == 0) return -1;
  rawMetaLen = getRawMetaLen();
  indexLen = il;
  return 0;
}

bool Source::forMediaPlay() const {
  SOURCE_GUARD_RETURN(true);
  return !tallPackLocked();
}

// ---- completeness

void Source::setOK() {
  SOURCE_GUARD;
  ok_ = true;
}

// Needs the complete mark first, then judges the fields by the kind of id. The lock is held
// throughout, so the answer fits one state of the source, though a later setter can change it.
bool Source::isValid() const {
  SOURCE_GUARD_RETURN(false);
  if (!ok_) return false;
  const size_t idLen = idLocked().size();
  if (idLen == 0) {
    ACE_ERROR((LM_ERROR, "src invalid for uuid len zero, uuid:%C\n", uuid_.c_str()));
    return false;
  }
  if (idLen == kLiveIdLen) {
    // 8192 passes and 8191 fails. This reads the stored rate, so the fixed rate that getBitRate
    // reports for "tallpack" does not help here.
    if (bitRate_ < 8192) return false;
    if (!url_.empty()) return true;
    ACE_ERROR((LM_ERROR, "src invalid for url:%W, uuid:%C\n", url_.c_str(), uuid_.c_str()));
    return false;
  }
  // Makes the same choice as getFileLen: either length is enough, and the encrypted one is looked
  // at first.
  if ((SRCEncryFileLen_ != 0 ? SRCEncryFileLen_ : originalLen_) == 0) return false;
  if (!fileName_.empty()) return true;
  ACE_ERROR((LM_ERROR, "src invalid for file name zero, uuid:%C\n", uuid_.c_str()));
  return false;
}

}  // namespace Network
}  // namespace P2P
