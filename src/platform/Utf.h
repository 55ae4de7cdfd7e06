#ifndef ZV_PLATFORM_UTF_H
#define ZV_PLATFORM_UTF_H

// UTF-8 and UTF-16 views of wide text. wchar_t is 32 bits here; every boundary
// (wire, files, logs, console) is UTF-8, and every length a Windows peer would
// count in UTF-16 units is counted with utf16Length.

#include <cstddef>
#include <string>

namespace zv {
namespace platform {

// Wide text to UTF-8. Lone surrogates and values above U+10FFFF become U+FFFD.
std::string toUtf8(const wchar_t* text, size_t len);
std::string toUtf8(const std::wstring& text);

// UTF-8 to wide text. Reads only [data, data+len); malformed sequences,
// overlong forms and encoded surrogates each become one U+FFFD.
std::wstring fromUtf8(const char* data, size_t len);
std::wstring fromUtf8(const std::string& text);

// The UTF-16 code units of wide text, as Windows would hold it: values above
// U+FFFF become surrogate pairs; lone surrogates and values above U+10FFFF become U+FFFD.
std::u16string toUtf16(const std::wstring& text);

// Number of UTF-16 code units the text would take on Windows.
size_t utf16Length(const wchar_t* text, size_t len);
size_t utf16Length(const std::wstring& text);

// Number of bytes of the UTF-8 form, without a terminator.
size_t utf8Length(const wchar_t* text, size_t len);

// The longest prefix of text that fits in maxUnits UTF-16 units (never splits a pair).
std::wstring truncateUtf16(const std::wstring& text, size_t maxUnits);

}  // namespace platform
}  // namespace zv

#endif
