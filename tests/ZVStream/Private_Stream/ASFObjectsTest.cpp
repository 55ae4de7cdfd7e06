// ASF identifiers, framing chunks and object heads.
#include "Private_Stream/ASFObjects.h"

#include "common/AsfBuilder.h"

#include <gtest/gtest.h>

#include <memory>

using namespace P2P::P2PStream;
using namespace zvtest::asf;

namespace {

// Feeds small hand-built byte strings to the readers for GUIDs, framing chunks, object heads and
// stream types, and checks return values as well as fields. GUIDs and a data chunk are also
// written back and must give the bytes they were read from. The size cases sit at or just past the
// accepted limits, where a wrong comparison or a narrowed integer would show.
TEST(ASFObjects, GuidRoundTripAndText) {
  std::string bytes = guid(kASFHeaderObject);
  EXPECT_EQ(std::string("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16), bytes);
  MemStream in = over(bytes);
  MSGUID g;
  ASSERT_EQ(1, g.read(in));
  EXPECT_TRUE(g == kASFHeaderObject);
  EXPECT_FALSE(g == kASFDataObject);
  char text[40];
  g.toString(text);
  EXPECT_STREQ("75B22630-668E-11CF-A6D900AA0062CE6C", text);
  char out[16];
  MemStream o(out, 16);
  EXPECT_EQ(1, g.write(o));
  EXPECT_EQ(bytes, std::string(out, 16));
}

TEST(ASFObjects, Chunks) {
  struct Case {
    const char* what;
    std::string bytes;
    int result;
    int dataLen;
  };
  // A positive result is the number of bytes used: 4 + 6 = 10 for the skipped chunk, which leaves
  // the next "$D" unread, and 4 + 12 = 16 for the one with data. Its length of 12 counts 8 bytes
  // of sequence, flags and repeated length, so 4 are data.
  const Case cases[] = {
      {"$C of length 6 is skipped", "$C" + le16(6) + std::string(6, 'c') + "$D", 10, 0},
      {"$D of length 7 is refused", "$D" + le16(7) + le32(1) + le16(0) + le16(7), -1, 0},
      {"$D with data", "$D" + le16(12) + le32(9) + le16(0x0C00) + le16(12) + "abcd", 16, 4},
      {"negative as signed", "$D" + le16(0x8000) + le32(9) + le16(0) + le16(0), -1, 0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ASFChunk> chunk(new ASFChunk);
    std::string bytes = c.bytes;
    MemStream in = over(bytes);
    EXPECT_EQ(c.result, chunk->read(in)) << c.what;
    // A dataLen of 0 in a case means that the length is not compared.
    if (c.result > 0) EXPECT_EQ(c.dataLen, c.dataLen ? chunk->m_dataLen : 0) << c.what;
  }
  // What was read writes back the same bytes.
  std::string bytes = cases[2].bytes;
  MemStream in = over(bytes);
  std::unique_ptr<ASFChunk> chunk(new ASFChunk);
  ASSERT_EQ(16, chunk->read(in));
  EXPECT_EQ(9u, chunk->m_sequence);
  char out[16];
  MemStream o(out, 16);
  EXPECT_EQ(16, chunk->write(o));
  EXPECT_EQ(bytes, std::string(out, 16));
  chunk->reset();
  EXPECT_EQ(0, chunk->m_dataLen);
}

TEST(ASFObjects, ObjectHeads) {
  std::unique_ptr<ASFObj> obj(new ASFObj);
  std::string bytes = object(kASFFilePropertiesObject, std::string(80, 'x'));
  MemStream in = over(bytes);
  // readHead returns the size of the data that follows: 104 in the object less its 24-byte head.
  EXPECT_EQ(80, obj->readHead(in));
  EXPECT_EQ(ASF_OBJ_FILE_PROPERTIES, obj->m_kind);
  EXPECT_EQ(80, obj->readData(in, 80));
  EXPECT_EQ(104, obj->Length());

  std::string big = object(kASFHeaderExtensionObject, std::string(8193, 'x'));
  MemStream b = over(big);
  EXPECT_EQ(8193, obj->readHead(b));
  // One byte more than 8192. The head alone is still accepted; the refusal comes when the data is
  // to be read.
  EXPECT_EQ(-1, obj->readData(b, 8193));
  // The low 32 bits of this size are 0x18, or 24, so a size cut to 32 bits would look like a valid
  // object without data.
  std::string huge = guid(kASFDataObject) + le64(0x100000018ull);
  MemStream h = over(huge);
  obj->readHead(h);
  EXPECT_EQ(-1, obj->readData(h, 0));  // 4 GB and more
  // An object cannot be smaller than the 24 bytes of its own head.
  std::string tiny = guid(kASFDataObject) + le64(10);
  MemStream t = over(tiny);
  EXPECT_EQ(-1, obj->readHead(t));
}

TEST(ASFObjects, StreamTypes) {
  // The type reader expects the object's data, so the 24-byte object head is cut off first. In
  // 0x8001 the top bit marks encryption and the low bits give stream 1.
  std::string audio = streamProperties(kASFAudioMedia, 0x8001).substr(24);
  MemStream a = over(audio);
  ASFTypeStream type;
  EXPECT_EQ(50, type.read(a));
  EXPECT_EQ(ASF_STREAM_AUDIO, type.m_streamType);
  EXPECT_EQ(1, type.m_streamNumber);  // the encrypted bit is not part of the number
  std::string video = streamProperties(kASFVideoMedia, 2).substr(24);
  MemStream v = over(video);
  EXPECT_EQ(50, type.read(v));
  EXPECT_EQ(ASF_STREAM_VIDEO, type.m_streamType);
  std::string other = streamProperties(kASFDataObject, 3).substr(24);
  MemStream o = over(other);
  EXPECT_EQ(50, type.read(o));
  EXPECT_EQ(ASF_STREAM_OTHER, type.m_streamType);
}

}  // namespace
