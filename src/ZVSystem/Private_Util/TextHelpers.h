#ifndef ZV_UTIL_TEXTHELPERS_H
#define ZV_UTIL_TEXTHELPERS_H

// Ids and texts to bytes and back, shared by every core library.

#include <ctime>
#include <string>

class ACE_Message_Block;

std::string bytesToHex(const unsigned char* data, unsigned len);
// Value of the hex digit at c; any other character counts as 0.
int hexDigitValue(const char* c);
// One byte per digit pair, high digit first, at block's write position; the
// block grows when short. An odd trailing digit is ignored.
void hexToBytes(const char* text, ACE_Message_Block* block);
// -1 unless uuid has exactly 36 characters in the 8-4-4-4-12 shape; else 16 bytes and 1.
int uuidToBytes(const char* uuid, ACE_Message_Block* block);
// data must hold 16 bytes; out gets the 36-character lower-case form; 1.
int bytesToUuid(const unsigned char* data, std::string& out);
bool isUuidText(const char* text);
std::wstring toLowerWide(const wchar_t* text);
// Caller frees the result with delete[]. Null for null input.
char* wideToUTF8(const wchar_t* text);
wchar_t* utf8ToWide(const char* text);
// "%02d:%02d:%02d" when timeOnly, else "%04d/%02d/%02d %02d:%02d:%02d", local time.
std::string formatLocalTime(time_t t, bool timeOnly);

#endif
