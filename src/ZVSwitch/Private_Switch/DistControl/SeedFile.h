#ifndef ZV_SWITCH_SEEDFILE_H
#define ZV_SWITCH_SEEDFILE_H

#include <ace/os_include/os_fcntl.h>

#include <string>

#include "Private_Network/Source.h"
#include "ZVSwitchExport.h"

namespace P2P {
namespace SecurityAPI {
class PKIKey;
}
namespace Switch {

// Seed files: the descriptor of one distributed file in a small
// self-checking file named after its uuid. Layout (little-endian): four zero
// bytes; u16 version (1: the uuid comes from the file name and the file
// holds its MD5; 0: the file holds the uuid as text); 16 bytes of MD5 or the
// 40 (36) characters of the uuid; u16 length L (at most 1024); L bytes of
// the Source as a type-20 value; the SHA-1 of every byte before it as 40
// lower-case hexadecimal characters.
//
// No state: every operation is static and runs on the caller's thread.
// Paths are wide with '/' separators. Results are 0 (or 1 where stated) on
// success and -1 on failure; failures are logged.
class SeedFile {
 public:
  // Reads the seed file at path into source. -1 at once, without a message,
  // when path does not exist. With rename, a file not under its uuid's own
  // name is moved to that name in the same folder.
  static int load(const std::wstring& path, P2P::Network::Source& source, bool rename);
  // Writes source's seed file at path: version 0 with uuidAsText, else 1.
  // Without overwrite a valid file already at path is kept and the result is 1.
  static int save(const std::wstring& path, P2P::Network::Source& source, bool uuidAsText, bool overwrite);

  // Completes source for the local file srcFile and saves its seed file in
  // seedDir (named: "<file name>_<uuid>.seed", version 0; otherwise the
  // uuid's ".zvseed" name, version 1); seedPath gets the path. displayName,
  // distTag and tagSuffix may be null; days 0 sets no expiry.
  static int generateSeedFile(bool named, const std::wstring& srcFile, const std::wstring& seedDir,
                              const wchar_t* displayName, int days, bool writeDisc, const char* distTag,
                              const char* tagSuffix, unsigned int step, P2P::Network::Source& source,
                              std::wstring& seedPath);

  // Makes the seed of one local file for the host: fills source, optionally
  // encrypts (key may be null: the RS key is taken; encryDir may be null: no
  // encrypted copy), writes the seed file into seedDir and sets seedPath.
  // step 0 means 4096; displayName and distTag may be null. 0 done; -1 the
  // file is empty, cannot be opened, or its meta data or digest cannot be
  // read; -2 no public key; -3 the session key cannot be wrapped; -4 the
  // encrypted copy cannot be made; -5 the seed file cannot be saved.
  ZVSWITCH_EXPORT static int makeSeed(const std::wstring& srcFile, const std::wstring& seedDir,
                                      std::wstring& seedPath, P2P::Network::Source& source, bool encrypt,
                                      bool uuidFromDigest, P2P::SecurityAPI::PKIKey* key, unsigned int step,
                                      const wchar_t* displayName, int days, bool writeDisc, const char* distTag,
                                      const wchar_t* encryDir);

  // The two routines behind load and save. handle ACE_INVALID_HANDLE: the
  // writer goes through "<path>.tmp" renamed over path, the reader opens
  // path itself; otherwise both use the open (locked) seed file from offset
  // 0 and leave it open.
  static int writeSeedData(const std::wstring& path, P2P::Network::Source& source, bool uuidAsText,
                           ACE_HANDLE handle, bool overwrite);
  static int readSeedData(const std::wstring& path, bool rename, P2P::Network::Source& source, ACE_HANDLE handle);

  // The display name makeSeed gives a file: the given one, else the file
  // name without its last extension; at most 50 UTF-16 units.
  static std::wstring displayNameOf(const std::wstring& srcFile, const wchar_t* given);

 private:
  SeedFile() = delete;
};

namespace testing {
// Called with the text of every time-based UUID makeSeed draws for a uuid
// (null: nothing). Set while no makeSeed runs.
void setNewUuidObserver(void (*observer)(const std::string& uuidText));
}  // namespace testing

}  // namespace Switch
}  // namespace P2P

#endif
