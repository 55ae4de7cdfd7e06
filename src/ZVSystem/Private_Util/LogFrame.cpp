#include "Private_Util/LogFrame.h"

#include <ace/CDR_Stream.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "Private_Util/ByteOrder.h"
#include "platform/Utf.h"

namespace P2P {
namespace Util {

namespace {

// Fixed fields of a body before the text bytes.
const size_t kBodyFixed = 4 + 4 + 8 + 4;

uint32_t readU32(const unsigned char* p, bool littleEndian) {
  return littleEndian ? P2P::Util::getLE32(p) : P2P::Util::getBE32(p);
}

// Longest prefix of [text, text+len) of at most max bytes that ends on a
// UTF-8 character boundary.
size_t cutUtf8(const char* text, size_t len, size_t max) {
  if (len <= max) return len;
  size_t n = max;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

}  // namespace

void LogFrame::encode(const ACE_Log_Record& record, std::string& out) {
  const char* text = record.msg_data();
  size_t textLen = text != nullptr ? std::strlen(text) : 0;
  textLen = cutUtf8(text, textLen, MAX_BODY - kBodyFixed);

  // Header and body in one CDR stream: every body field then falls on its
  // natural alignment both from the frame start and from the body start.
  ACE_OutputCDR cdr(HEADER_SIZE + kBodyFixed + textLen + ACE_CDR::MAX_ALIGNMENT);
  cdr.write_octet(static_cast<ACE_CDR::Octet>(ACE_CDR_BYTE_ORDER));
  cdr.write_octet(0);
  cdr.write_octet(0);
  cdr.write_octet(0);
  cdr.write_ulong(static_cast<ACE_CDR::ULong>(kBodyFixed + textLen));
  ACE_Time_Value stamp = record.time_stamp();
  cdr.write_ulong(record.type());
  cdr.write_ulong(static_cast<ACE_CDR::ULong>(stamp.usec()));
  cdr.write_longlong(static_cast<ACE_CDR::LongLong>(stamp.sec()));
  cdr.write_ulong(static_cast<ACE_CDR::ULong>(textLen));
  cdr.write_char_array(text, static_cast<ACE_CDR::ULong>(textLen));
  for (const ACE_Message_Block* mb = cdr.begin(); mb != nullptr; mb = mb->cont())
    out.append(mb->rd_ptr(), mb->length());
}

LogFrame::ParseResult LogFrame::parse(const char* data, size_t len, size_t* used, ACE_Log_Record& record) {
  if (len < HEADER_SIZE) return NEED_MORE;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
  bool littleEndian = p[0] == 1;
  uint32_t bodyLen = readU32(p + 4, littleEndian);
  // Decided on the header alone: a peer never makes us wait for, or hold, more.
  if (bodyLen < kBodyFixed || bodyLen > MAX_BODY) return BAD;
  if (len - HEADER_SIZE < bodyLen) return NEED_MORE;

  // ACE_InputCDR needs an aligned buffer; a fresh allocation is.
  std::vector<char> body(data + HEADER_SIZE, data + HEADER_SIZE + bodyLen);
  ACE_InputCDR cdr(body.data(), body.size(),
                   littleEndian ? ACE_CDR::BYTE_ORDER_LITTLE_ENDIAN : ACE_CDR::BYTE_ORDER_BIG_ENDIAN);
  ACE_CDR::ULong priority = 0, usec = 0, textLen = 0;
  ACE_CDR::LongLong sec = 0;
  if (!cdr.read_ulong(priority) || !cdr.read_ulong(usec) || !cdr.read_longlong(sec) || !cdr.read_ulong(textLen))
    return BAD;
  if (textLen != bodyLen - kBodyFixed || usec >= 1000000) return BAD;

  std::string text = zv::platform::toUtf8(zv::platform::fromUtf8(body.data() + kBodyFixed, textLen));
  record.type(priority);
  record.time_stamp(ACE_Time_Value(static_cast<time_t>(sec), static_cast<suseconds_t>(usec)));
  if (record.msg_data(text.c_str()) != 0) return BAD;
  *used = HEADER_SIZE + bodyLen;
  return FRAME;
}

}  // namespace Util
}  // namespace P2P
