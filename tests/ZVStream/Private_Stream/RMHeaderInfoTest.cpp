// The RealMedia file header reader and the SDP written from it.
#include "Private_Stream/RMHeaderInfo.h"

#include "common/RmBuilder.h"

#include <ace/Message_Block.h>
#include <gtest/gtest.h>

using namespace P2P::P2PStream;
using namespace zvtest::rm;

namespace {

// The numbers reappear in the expected SDP: 44100 becomes b=AS:44, 65019 ms becomes 65.019000. The
// type-specific bytes start with a NUL, so the string is built with an explicit length of 4;
// without it the literal would end at once and the data would be empty.
Media audio() {
  Media m;
  m.stream = 1;
  m.maxBitRate = 64000;
  m.avgBitRate = 44100;
  m.maxPacket = 1000;
  m.avgPacket = 640;
  m.duration = 65019;
  m.name = "The Audio Stream";
  m.mime = "audio/x-pn-realaudio";
  m.typeSpecific = std::string("\x00\x01\x02\xFF", 4);
  return m;
}

// The mime type mixes upper and lower case on purpose: the reader has to recognise it as video
// without regard to case, yet keep the spelling for the SDP. Stream 0 is the video, so stream
// order and file order differ in tests that write the audio first.
Media video() {
  Media m;
  m.stream = 0;
  m.maxBitRate = 300000;
  m.avgBitRate = 225000;
  m.maxPacket = 6932;
  m.avgPacket = 567;
  m.duration = 30000;
  m.name = "The Video Stream";
  m.mime = "Video/X-PN-RealVideo";
  m.typeSpecific = "VIDO";
  return m;
}

// propertyCount is written as given and need not equal props.size(), which lets a test claim more
// properties than the bytes hold. The mime type is what marks the stream as a logical one.
Media fileInfo(const std::vector<Property>& props, uint16_t propertyCount) {
  Media m;
  m.stream = 2;
  m.mime = "logical-fileinfo";
  m.typeSpecific = logical(0, 0, propertyCount, props);
  return m;
}

// The order is that of the PROP fields: maximum and average bit rate, maximum and average packet
// size, packet count, duration, one value no test here checks, index offset, data offset.
// ReadsTheChunks asserts the others one by one, so a changed value must be changed there too.
const std::vector<uint32_t> kProps = {400000, 300000, 6932, 600, 1162, 65019, 0, 424000, 357};

// Puts the given chunks between PROP and CONT in front and DATA behind. The DATA count of 1162
// repeats the packet count in kProps. PROP claims 3 streams whatever is passed in middle.
std::string header(const std::vector<std::string>& middle) {
  std::vector<std::string> chunks = {prop(kProps, 3, 3), cont("title")};
  chunks.insert(chunks.end(), middle.begin(), middle.end());
  chunks.push_back(data(1162));
  return rmf(chunks);
}

TEST(RMHeaderInfo, ReadsTheChunks) {
  std::string bytes =
      header({mdpr(video()), mdpr(audio()), mdpr(fileInfo({{"Title", "t"}, {"ASMRuleBook", "#1;"}}, 2))});
  MemStream in = over(bytes);
  RMHeaderInfo info;
  ASSERT_EQ(1, info.readHeader(in));
  EXPECT_EQ(400000u, info.m_maxBitRate);
  EXPECT_EQ(300000u, info.m_avgBitRate);
  EXPECT_EQ(6932u, info.m_maxPacketSize);
  EXPECT_EQ(600u, info.m_avgPacketSize);
  EXPECT_EQ(1162u, info.m_packetCount);
  EXPECT_EQ(65019u, info.m_duration);
  EXPECT_EQ(424000u, info.m_indexOffset);
  EXPECT_EQ(357u, info.m_dataOffset);
  EXPECT_EQ(3, info.m_streamCount);
  EXPECT_EQ(3, info.m_flags);
  EXPECT_EQ(1162u, info.m_dataPacketCount);
  EXPECT_EQ(20, info.m_dataHeadSize);
  // Entries are looked up by stream number, not by position in the file: 0 is the video, 1 the
  // audio, 2 the file info.
  ASSERT_EQ(3u, info.m_mediaProperties.size());
  // m_audio and m_video point at objects that the map's smart pointers hold, so they are valid
  // only as long as those entries are.
  ASSERT_EQ(info.m_mediaProperties[1].get(), info.m_audio);
  ASSERT_EQ(info.m_mediaProperties[0].get(), info.m_video);
  EXPECT_EQ("x-pn-realaudio", info.m_audioSubtype);
  EXPECT_EQ("X-PN-RealVideo", info.m_videoSubtype) << "matched lower-cased, kept as written";
  EXPECT_EQ("The Audio Stream", info.m_audio->m_streamName);
  // Compared by length, since the data holds a NUL and a C string comparison would stop at it.
  EXPECT_EQ(std::string("\x00\x01\x02\xFF", 4),
            std::string(info.m_audio->m_typeSpecific.rd_ptr(), info.m_audio->m_typeSpecific.length()));
  const RMLogicalStream& logical = info.m_mediaProperties[2]->m_logical;
  ASSERT_EQ(2u, logical.m_properties.size());
  EXPECT_EQ("ASMRuleBook", logical.m_properties.at(1).m_name);
  EXPECT_EQ(2u, logical.m_properties.at(1).m_type);

  std::string rules;
  // Part of a name is enough for a match: "RuleBook" finds the property called "ASMRuleBook".
  EXPECT_EQ(1, info.findProperty("RuleBook", rules));
  EXPECT_EQ("#1;", rules);
}

TEST(RMHeaderInfo, WalkAndHeadSizes) {
  // headSize stays 0 when the walk ends before it meets a DATA chunk, so that column also tells
  // how far the walk got.
  struct Case {
    const char* what;
    std::string bytes;
    int result;
    size_t media;
    int headSize;
  };
  std::string dataNext = chunk("DATA", be32(5) + be32(0x00010000));
  // Written by hand to control the count: tag, size 18, version 0, file version 0, count 2. The
  // walk reads count - 2 chunks, here none, so the audio chunk behind the head must not be found.
  std::string twoChunks = ".RMF" + be32(18) + be16(0) + be32(0) + be32(2) + mdpr(audio());
  std::string version2 = ".RMF" + be32(18) + be16(2) + be32(0) + be32(4) + mdpr(audio());
  // An unknown chunk's body is not skipped: its next bytes are read as a tag.
  std::string unknown = rmf({chunk("ABCD", ""), mdpr(audio()), chunk("ABCD", "zz"), mdpr(video())});
  std::string oneFewer = rmf({mdpr(audio()), mdpr(video())});
  // The count is big-endian at bytes 14 to 17 of the file head, so byte 17 is its lowest. 3 - 2
  // leaves one chunk: the audio is read and the video is not.
  oneFewer[17] = 3;  // count 3: one chunk
  std::string endless = rmf({mdpr(audio())});
  endless.replace(14, 4, be32(0xFFFFFFFF));
  // One byte of a tag: a memory stream reads zeros there without
  // moving, so the walk must end on the short read, not at the end.
  std::string ragged = endless + "P";
  const Case cases[] = {
      {"DATA with a next position", rmf({dataNext}), 1, 0, 12},
      {"DATA without", rmf({data(5)}), 1, 0, 20},
      {"header count 2: nothing after the head", twoChunks, 1, 0, 0},
      {"object version 2 has no count", version2, 1, 0, 0},
      {"chunks read where the fields end", unknown, 1, 1, 0},
      {"count - 2 chunks", oneFewer, 1, 1, 0},
      {"a count beyond the bytes ends at their end", endless, 1, 1, 0},
      {"... also when they end inside a tag", ragged, 1, 1, 0},
  };
  for (const Case& c : cases) {
    // The table is const; the copy gives the stream a writable string that lives through the read.
    std::string bytes = c.bytes;
    MemStream in = over(bytes);
    RMHeaderInfo info;
    EXPECT_EQ(c.result, info.readHeader(in)) << c.what;
    EXPECT_EQ(c.media, info.m_mediaProperties.size()) << c.what;
    EXPECT_EQ(c.headSize, info.m_dataHeadSize) << c.what;
  }
}

TEST(RMHeaderInfo, CountsFromOutside) {
  Media many = fileInfo({}, 0);
  // These copies are taken while many has no physical streams, rules or properties, and each gets
  // its own type-specific data below. The limits are tested in pairs, the last accepted value and
  // the first refused one: 100 and 101, 10,240 and 10,241.
  Media tooMany = many, rules = many, rulesTooMany = many, big = audio(), tooBig = audio(), stop = many;
  many.typeSpecific = logical(100, 100, 0, {});
  tooMany.typeSpecific = logical(101, 0, 0, {});
  rulesTooMany.typeSpecific = logical(1, 101, 0, {});
  big.typeSpecific = std::string(kRMTypeSpecificSize, 'b');
  tooBig.typeSpecific = std::string(kRMTypeSpecificSize + 1, 'b');
  // 32768 is 0x8000, the first count with the top bit of its 16 bits set. The header is still
  // accepted, but the one property that is there is not read; with 32767 it is.
  stop.typeSpecific = logical(0, 0, 32768, {{"ASMRuleBook", "x"}});
  Media fewer = many;
  fewer.typeSpecific = logical(0, 0, 32767, {{"ASMRuleBook", "x"}});
  Media longCont;
  struct Case {
    const char* what;
    std::string bytes;
    int result;
    size_t properties;
  };
  const Case cases[] = {
      {"100 physical streams and rules", header({mdpr(many)}), 1, 0},
      {"101 physical streams", header({mdpr(tooMany)}), -1, 0},
      {"101 rules", header({mdpr(rulesTooMany)}), -1, 0},
      {"10,240 bytes of type-specific data", header({mdpr(big)}), 1, 0},
      {"10,241 bytes", header({mdpr(tooBig)}), -1, 0},
      {"property count 32,768 ends the logical read", header({mdpr(stop)}), 1, 0},
      {"32,767 properties claimed, one there", header({mdpr(fewer)}), 1, 1},
      {"a long CONT title is read through",
       rmf({cont(std::string(60000, 't')), mdpr(fileInfo({{"ASMRuleBook", "x"}}, 1))}), 1, 1},
  };
  for (const Case& c : cases) {
    std::string bytes = c.bytes;
    MemStream in = over(bytes);
    RMHeaderInfo info;
    EXPECT_EQ(c.result, info.readHeader(in)) << c.what;
    // A refused header is judged by its result alone, so the properties column means nothing in
    // the rows with -1.
    if (c.result != 1) continue;
    size_t properties = 0;
    for (auto& m : info.m_mediaProperties) properties += m.second->m_logical.m_properties.size();
    EXPECT_EQ(c.properties, properties) << c.what;
  }
}

// Runs buildSdp on a fresh RMHeaderInfo, so nothing carries over between calls. The output block
// starts at 64 bytes, far less than a full SDP, so it has to grow on the way. After a failure the
// text is expected to be empty.
std::string sdpOf(const std::string& headerBytes, int* result) {
  ACE_Message_Block in(headerBytes.size());
  // copy moves the write pointer, which is what gives the block a length; without it the reader
  // would see an empty block.
  in.copy(headerBytes.data(), headerBytes.size());
  ACE_Message_Block out(64);
  RMHeaderInfo info;
  *result = info.buildSdp(&in, &out);
  return std::string(out.rd_ptr(), out.length());
}

TEST(RMHeaderInfo, SdpLines) {
  int result = 0;
  std::string sdp = sdpOf(header({mdpr(audio()), mdpr(video())}), &result);
  ASSERT_EQ(1, result);
  // StreamCount is 2, the streams present, although PROP claims 3. The session range is 0-0
  // although PROP has a duration; the real times stand in the media sections. OpaqueData is the
  // type-specific data in base64: 00 01 02 FF gives AAEC/w==. The stream names are not the ones
  // stored in the file, which begin with "The".
  const std::string expected =
      "v=0\r\n"
      "a=SdpplinVersion:1610645285\r\n"
      "a=Flags:integer;3\r\n"
      "a=IsRealDataType:integer;1\r\n"
      "a=StreamCount:integer;2\r\n"
      "a=ASMRuleBook:string;\"\"\r\n"
      "a=range:npt=0-0\r\n"
      "m=audio 0 RTP/AVP 101\r\n"
      "b=AS:44\r\n"
      "a=control:streamid=1\r\n"
      "a=range:npt=0-65.019000\r\n"
      "a=length:npt=65.019000\r\n"
      "a=rtpmap:101 x-pn-realaudio/1000\r\n"
      "a=mimetype:string;\"audio/x-pn-realaudio\"\r\n"
      "a=AvgBitRate:integer;44100\r\n"
      "a=AvgPacketSize:integer;640\r\n"
      "a=MaxBitRate:integer;64000\r\n"
      "a=MaxPacketSize:integer;1000\r\n"
      "a=OpaqueData:buffer;\"AAEC/w==\"\r\n"
      "a=RMFF 1.0 Flags:buffer;\"AAIAAgAA\"\r\n"
      "a=ASMRuleBook:string;\"priority=5,averagebandwidth=44100,PNMKeyFrameRule=T;priority=5,averagebandwidth=0,"
      "PNMNonKeyFrameRule=T,OnDepend=\\\"0\\\",OffDepend=\\\"0\\\";\"\r\n"
      "a=StreamName:string;\"Audio Stream\"\r\n"
      "m=video 0 RTP/AVP 101\r\n"
      "b=AS:225\r\n"
      "a=control:streamid=0\r\n"
      "a=range:npt=0-30.000000\r\n"
      "a=length:npt=30.000000\r\n"
      "a=rtpmap:101 X-PN-RealVideo/1000\r\n"
      "a=mimetype:string;\"Video/X-PN-RealVideo\"\r\n"
      "a=AvgBitRate:integer;225000\r\n"
      "a=AvgPacketSize:integer;567\r\n"
      "a=MaxBitRate:integer;300000\r\n"
      "a=MaxPacketSize:integer;6932\r\n"
      "a=OpaqueData:buffer;\"VklETw==\"\r\n"
      "a=RMFF 1.0 Flags:buffer;\"AAMAAgAAAAI=\"\r\n"
      "a=ASMRuleBook:string;\"priority=9,AverageBandwidth=225000,MaximumBandwidth=300000,TimeStampDelivery=TRUE,"
      "PNMKeyFrameRule=T;OnDepend=\\\"0\\\",priority=5,AverageBandwidth=0,MaximumBandwidth=0,"
      "TimeStampDelivery=TRUE,PNMNonKeyFrameRule=T;\"\r\n"
      "a=StreamName:string;\"Video Stream\"\r\n";
  EXPECT_EQ(expected, sdp);

  // The file's rule book goes into the session's rule-book line.
  sdp = sdpOf(header({mdpr(audio()), mdpr(video()), mdpr(fileInfo({{"ASMRuleBook", "#($Bandwidth >= 0);"}}, 1))}),
              &result);
  ASSERT_EQ(1, result);
  // The leading line break makes the search match a whole line.
  EXPECT_NE(std::string::npos, sdp.find("\r\na=ASMRuleBook:string;\"#($Bandwidth >= 0);\"\r\n"));
}

TEST(RMHeaderInfo, SdpNeedsBothStreams) {
  Media neither = audio();
  neither.mime = "application/x-pn-imagemap";
  // Audio alone, video alone, and no known stream, with and without other streams beside it: one
  // missing kind is enough to fail the whole SDP.
  const std::string cases[] = {header({mdpr(audio())}), header({mdpr(video())}), header({mdpr(neither)}),
                               header({mdpr(audio()), mdpr(fileInfo({}, 0)), mdpr(neither)})};
  for (const std::string& c : cases) {
    int result = 0;
    EXPECT_EQ("", sdpOf(c, &result));
    EXPECT_EQ(-1, result);
  }
}

TEST(RMHeaderInfo, AppendLine) {
  // Four bytes hold the first line, a bare CRLF; the second needs eight more, so the block must
  // grow while keeping what it already has.
  ACE_Message_Block out(4);
  EXPECT_EQ(0, appendLine(&out, ""));
  EXPECT_EQ(0, appendLine(&out, "abcdef"));
  EXPECT_EQ(0, appendLine(&out, "n=%d;%s", 7, "x"));
  EXPECT_EQ("\r\nabcdef\r\nn=7;x\r\n", std::string(out.rd_ptr(), out.length())) << "the block grows to fit";
}

}  // namespace
