#ifndef ZV_UTIL_TIMETEXT_H
#define ZV_UTIL_TIMETEXT_H

// The 25-character time text of messages and files: "%Y-%m-%dT%H:%M:%S" and the
// offset from UTC as +hh:mm, e.g. 2009-04-10T15:05:09+08:00.
//
// The offset is the zone's standard bias, read anew at each call. Daylight saving
// is decided once for all dates by one fixed probe, the local date 2008-05-09
// 10:40:17: when daylight saving is in force there, an hour is taken off every
// time written, whatever its own date. Texts of one zone read back consistently;
// dates on the other side of the zone's switch are an hour off.

#include <ace/Time_Value.h>

#include <ctime>
#include <string>

// Size query with a null out: size becomes 26 and the answer is 1. Otherwise out
// needs size >= 26 (else -1); writes 25 characters and a zero, sets size to 25, 1.
int timeToString(ACE_Time_Value time, char* out, int& size);
// The same for UTC, with the fixed offset "+00:00".
int timeToString_GL(ACE_Time_Value time, char* out, int& size);
// Reads either text (or the date and time alone, offset 0); anything else after
// the seconds answers -1. out gets whole seconds. 1 or -1.
int toTime(std::string text, ACE_Time_Value& out);
// Local time of seconds as "%02d:%02d:%02d" with timeOnly, else
// "%04d/%02d/%02d %02d:%02d:%02d"; empty when it cannot be converted.
std::string timeToText(time_t seconds, bool timeOnly);

#endif
