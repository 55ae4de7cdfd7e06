#ifndef ZV_UTIL_URL_H
#define ZV_UTIL_URL_H

#include <string>

namespace P2P {
namespace Util {

// Splits a stream or download URL ("http://", "mms://", "mmst://", "rtsp://")
// into scheme, user, password, host, port and path, and escapes unsafe
// characters. Parsing cuts the object's own copy of the text; the parts point
// into it and live as long as the object. Not thread safe; one object per user.
class URL {
 public:
  enum { SCHEME_HTTP = 0, SCHEME_MMS = 1, SCHEME_MMST = 2, SCHEME_RTSP = 3 };
  // The URL must be shorter than this; a longer one is kept empty and never parses.
  static const int MAX_URL = 1024;

  // Copies text, lower-casing it up to and including its first ':' (one in the
  // first position does not end it). User and password start as the default text.
  explicit URL(const char* text);
  // A copy carries the text and the parts, pointing into its own copy.
  URL(const URL& other);
  URL& operator=(const URL& other);
  virtual ~URL();

  // 1, or -1 for a scheme not listed (parts untouched) or an over-long URL.
  int ParseUrl();

  // The text; after ParseUrl it ends where parsing put its first cut.
  const char* getURL() const { return m_text; }
  const char* Host() const { return m_host; }
  int Port() const { return m_port; }
  const char* getUser() const { return m_user; }
  const char* getPass() const { return m_pass; }
  // The text after the first '/' behind the host; null when there is none.
  const char* getDir() const { return m_path; }
  int getScheme() const { return m_scheme; }

  // Unsafe: below 33 (also every byte of 0x80 or more), above 122, or in "\"<>%\\^[]`+;!#".
  bool isUnsafe(char c) const;
  // The byte's value in base (2 to 16), most significant digit first, at least two digits.
  // Empty for another base.
  std::string decToHex(char value, int base) const;
  // "%" and the two hex digits of c.
  std::string convert(char c) const;
  // Appends in to out with every unsafe character converted. 1.
  int getConvert(const std::string& in, std::string& out) const;

  // The user and password assumed when a URL names none ("Zoviziv" until set).
  // Set at start from configuration; objects made afterwards use the new text.
  static void setDefaultUserPass(const std::string& text);
  static std::string defaultUserPass();

 private:
  void copyFrom(const URL& other);
  const char* rebase(const URL& other, const char* part) const;

  int m_scheme;
  const char* m_hexDigits;
  std::string m_unsafe;
  char m_text[MAX_URL];
  // The text as made, before parsing cut it: a second parse starts from it.
  std::string m_source;
  int m_port;
  const char* m_user;
  const char* m_pass;
  const char* m_host;
  const char* m_path;
  std::string m_default;
  bool m_tooLong;
};

}  // namespace Util
}  // namespace P2P

#endif
