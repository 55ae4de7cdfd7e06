#ifndef ZV_SYSTEM_CONFIGURATIONFILE_H
#define ZV_SYSTEM_CONFIGURATIONFILE_H

#include <ace/Configuration.h>

#include <cstddef>
#include <string>

namespace P2P {
namespace System {

// ACE's registry import and export format, read and written by us. Reads ("[A\B]" section headers, "name"="text",
// "name"=dword:hex, "name"=hex:.. values, the older name="text" and name=#n
// lines, ";" and "#" comments) onto a configuration heap, as ACE's
// ACE_Registry_ImpExp reads a well-formed file, but bounded: a file over
// MAX_FILE_SIZE bytes, a NUL byte, a section header without its "]", a bad
// section or value name, sections nested deeper than MAX_SECTION_DEPTH or a
// value before any section refuse the whole file, with the line named. It
// reads only [data, data + length). Writes the format as ACE_Registry_ImpExp
// exports it, into memory first, so that the file is replaced in one step.
// Stateless; any thread, one heap at a time (the caller holds the heap's lock
// where other threads may change it).
class ConfigurationFile {
 public:
  static const size_t MAX_FILE_SIZE = 1024 * 1024;
  static const int MAX_SECTION_DEPTH = 16;

  // What a refused read found: the 1-based line (0: the file as a whole), the
  // reason, and the system error the read reports (EINVAL for text that does
  // not parse, EFBIG for a file too big, else the failed call's errno).
  struct Failure {
    int line = 0;
    std::string reason;
    int error = 0;
  };

  enum Result { READ_OK = 0, READ_MISSING = 1, READ_REFUSED = -1 };

  // Reads the text onto heap. false with *failure filled when it is refused;
  // the lines before the refused one stay on heap.
  static bool parse(const char* data, size_t length, ACE_Configuration& heap, Failure* failure);

  // Reads the regular file at path (never following it into a FIFO or device)
  // and parses it. READ_MISSING when there is no such file (nothing changed),
  // READ_REFUSED with *failure filled otherwise.
  static Result readFile(const std::string& path, ACE_Configuration& heap, Failure* failure);

  // The heap in registry format: every section but the root, depth first in
  // enumeration order, as "[A\B]" and its values, one line each.
  static std::string format(ACE_Configuration& heap);
  // Replaces path with format(heap), crash-safe (platform/AtomicFile.h). A
  // new file gets mode 0600; with keepMode an existing one keeps its mode.
  // 0, or -1 with errno set.
  static int writeFile(const std::string& path, ACE_Configuration& heap, bool keepMode);

 private:
  ConfigurationFile() = delete;
};

}  // namespace System
}  // namespace P2P

#endif
