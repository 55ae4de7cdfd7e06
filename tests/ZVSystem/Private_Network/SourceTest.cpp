/*
 * Pins down how Source stores, derives and checks the properties of a live channel or a file. Most
 * setters keep the first value they are given, while some getters compute their answer from
 * several stored values, such as the id, the bit rate and the file length. A source becomes valid
 * only after setOK, or after a copy or assignment, and then only if the fields its kind needs are
 * filled. The remaining tests cover the text forms of attributes and URLs, the bounded key block,
 * and copying, including between two threads.
 */
#include <ace/Log_Msg.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/Source.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/SystemTimer.h"
#include "common/LogCapture.h"

using P2P::Network::Source;
using P2P::SecurityAPI::SessionKey;
using P2P::System::ErrorCode;

namespace {

// The length of the id decides the kind of source: this one has 36 characters and makes a live
// channel, the next has 40 and makes a file.
const char* const kLive = "0123abcd-4567-89ef-0123-456789abcdef";
const char* const kFile = "00112233445566778899aabbccddeeff01234567";

using zvtest::LogCapture;

// Reads from the block's read pointer, so a key that was already read through shows as empty.
std::string keyOf(Source& s) {
  ACE_Message_Block& k = s.getEncryBLK();
  return std::string(k.rd_ptr(), k.length());
}

}  // namespace

TEST(Source, Defaults) {
  // Taken before the constructor runs, so it is a lower bound for the creation time. The upper
  // bound below leaves five seconds for a slow machine.
  long before = static_cast<long>(P2P::System::SystemTimer::gettimeofday().sec());
  Source s;
  EXPECT_EQ(s.getUUID(), "");
  EXPECT_EQ(s.getConfigIndex(), 0);
  EXPECT_EQ(s.getBitRate(), 409600u);
  EXPECT_EQ(s.getStep(), 2048u);
  EXPECT_EQ(std::wstring(s.getURL()), L"");
  EXPECT_EQ(s.getCfgNum(), 0);
  EXPECT_EQ(s.getFixPortalChildNum(), 12);
  EXPECT_EQ(s.getName(), L"Unnamed");
  EXPECT_EQ(s.getMtnBy(), "UNK");
  EXPECT_EQ(s.getRegionCode(), 2000u);
  EXPECT_GE(s.getCreateSec(), before);
  EXPECT_LE(s.getCreateSec(), before + 5);
  EXPECT_EQ(s.getExpireSec(), 0);
  EXPECT_TRUE(s.getWriteDisc());
  EXPECT_EQ(s.getPISec(), 0);
  EXPECT_FALSE(s.getBEncry());
  EXPECT_EQ(s.getEncryMode(), SessionKey::MODE_CBC);
  EXPECT_EQ(s.getEncryType(), SessionKey::KEY_RC4);  // a stored 0 reports RC4
  EXPECT_EQ(s.getEncryBLK().length(), 0u);
  EXPECT_EQ(s.getEncryBLK().space(), 256u);
  EXPECT_EQ(s.getFileLen(), 0u);
  EXPECT_TRUE(s.forMediaPlay());
  EXPECT_FALSE(s.getBMulfile());
  EXPECT_FALSE(s.isValid());
}

// Each case stores value 1 and then value 2 in a fresh Source and expects value 1 to remain. Value
// 1 is chosen to differ from what an untouched Source reports, or the first check would prove
// nothing: "write disc" starts as true and so stores false first, the encryption type stores 3DES
// because an unset one reads as RC4, and the mode stores ECB because the default is CBC.
TEST(Source, SettersKeepTheFirstValue) {
  struct Case {
    const char* name;
    std::function<void(Source&, int)> set;  // stores value 1 or 2 of the case
    std::function<bool(Source&, int)> holds;
  } cases[] = {
      {"uuid", [](Source& s, int i) { s.setUUID(i == 1 ? kLive : kFile); },
       [](Source& s, int i) { return s.getUUID() == (i == 1 ? kLive : kFile); }},
      {"original uuid", [](Source& s, int i) { s.setOriginalUUID(i == 1 ? kLive : kFile); },
       [](Source& s, int i) { return s.getOriginalUUID() == (i == 1 ? kLive : kFile); }},
      {"encrypted uuid", [](Source& s, int i) { s.setEncryUUID(i == 1 ? "e1" : "e2"); },
       [](Source& s, int i) { return s.getEncryUUID() == (i == 1 ? "e1" : "e2"); }},
      {"dist tag", [](Source& s, int i) { s.setDistTag(i == 1 ? "d1" : "d2"); },
       [](Source& s, int i) { return s.getDistTag() == (i == 1 ? "d1" : "d2"); }},
      {"url", [](Source& s, int i) { s.setURL(i == 1 ? L"u1" : L"u2"); },
       [](Source& s, int i) { return std::wstring(s.getURL()) == (i == 1 ? L"u1" : L"u2"); }},
      {"created by", [](Source& s, int i) { s.setCreatedBy(i == 1 ? L"c1" : L"c2"); },
       [](Source& s, int i) { return s.getCreatedBy() == (i == 1 ? L"c1" : L"c2"); }},
      {"file name", [](Source& s, int i) { s.setFileName(i == 1 ? L"f1" : L"f2", false); },
       [](Source& s, int i) { return s.getFileName() == (i == 1 ? L"f1" : L"f2"); }},
      {"name", [](Source& s, int i) { s.setName(i == 1 ? L"n1" : L"n2"); },
       [](Source& s, int i) { return s.getName() == (i == 1 ? L"n1" : L"n2"); }},
      {"source type", [](Source& s, int i) { s.setSourceType(static_cast<unsigned char>(i)); },
       [](Source& s, int i) { return s.getSourceType() == i; }},
      {"cfg num", [](Source& s, int i) { s.setCfgNum(static_cast<unsigned char>(i)); },
       [](Source& s, int i) { return s.getCfgNum() == i; }},
      {"step", [](Source& s, int i) { s.setStep(1000u * i); },
       [](Source& s, int i) { return s.getStep() == 1000u * i; }},
      {"encryption type", [](Source& s, int i) { s.setEncryType(i == 1 ? SessionKey::KEY_3DES : SessionKey::KEY_RC4); },
       [](Source& s, int i) { return s.getEncryType() == (i == 1 ? SessionKey::KEY_3DES : SessionKey::KEY_RC4); }},
      {"encryption mode", [](Source& s, int i) { s.setEncryMode(i == 1 ? SessionKey::MODE_ECB : SessionKey::MODE_CBC); },
       [](Source& s, int i) { return s.getEncryMode() == (i == 1 ? SessionKey::MODE_ECB : SessionKey::MODE_CBC); }},
      {"original length", [](Source& s, int i) { s.setOriginalLen(100u * i); },
       [](Source& s, int i) { return s.getOriginalLen() == 100u * i; }},
      {"encrypted length", [](Source& s, int i) { s.setSRCEncryFileLen(100u * i); },
       [](Source& s, int i) { return s.getSRCEncryFileLen() == 100u * i; }},
      {"encrypted", [](Source& s, int i) { s.setBEncry(i == 1); }, [](Source& s, int i) { return s.getBEncry() == (i == 1); }},
      {"password", [](Source& s, int i) { s.setBPasswordProtected(i == 1); },
       [](Source& s, int i) { return s.getBPasswordProtected() == (i == 1); }},
      {"multi-file", [](Source& s, int i) { s.setBMulfile(i == 1); },
       [](Source& s, int i) { return s.getBMulfile() == (i == 1); }},
      {"write disc", [](Source& s, int i) { s.setWriteDisc(i != 1); },
       [](Source& s, int i) { return s.getWriteDisc() == (i != 1); }},
      {"PI seconds", [](Source& s, int i) { s.setPISec(static_cast<unsigned short>(10 * i)); },
       [](Source& s, int i) { return s.getPISec() == 10 * i; }},
      {"key block", [](Source& s, int i) { s.setEncryBLK(const_cast<char*>(i == 1 ? "k1" : "k2"), 2); },
       [](Source& s, int i) { return keyOf(s) == (i == 1 ? "k1" : "k2"); }},
  };
  for (const auto& c : cases) {
    Source s;
    c.set(s, 1);
    EXPECT_TRUE(c.holds(s, 1)) << c.name;
    c.set(s, 2);
    // Still asks for value 1, although value 2 was the last one set.
    EXPECT_TRUE(c.holds(s, 1)) << c.name << ": the second value replaced the first";
  }
  // These always store.
  struct Always {
    const char* name;
    std::function<void(Source&, int)> set;
    std::function<bool(Source&, int)> holds;
  } always[] = {
      {"bit rate", [](Source& s, int i) { s.setBitRate(10000u * i); },
       [](Source& s, int i) { return s.getBitRate() == 10000u * i; }},
      {"tag", [](Source& s, int i) { s.setMtnBy(i == 1 ? "AAA" : "BBB"); },
       [](Source& s, int i) { return s.getMtnBy() == (i == 1 ? "AAA" : "BBB"); }},
      {"config index", [](Source& s, int i) { s.setConfigIndex(i); }, [](Source& s, int i) { return s.getConfigIndex() == i; }},
      {"region", [](Source& s, int i) { s.setRegionCode(static_cast<unsigned>(i)); },
       [](Source& s, int i) { return s.getRegionCode() == static_cast<unsigned>(i); }},
      {"created", [](Source& s, int i) { s.setCreateSec(i); }, [](Source& s, int i) { return s.getCreateSec() == i; }},
      {"expires", [](Source& s, int i) { s.setExpireSec(i); }, [](Source& s, int i) { return s.getExpireSec() == i; }},
      {"forced file name", [](Source& s, int i) { s.setFileName(i == 1 ? L"f1" : L"f2", true); },
       [](Source& s, int i) { return s.getFileName() == (i == 1 ? L"f1" : L"f2"); }},
  };
  // The reverse of the loop above: here the second value has to win. The file name appears in both
  // tables, because its flag decides whether a name already present is overwritten.
  for (const auto& c : always) {
    Source s;
    c.set(s, 1);
    c.set(s, 2);
    EXPECT_TRUE(c.holds(s, 2)) << c.name;
  }
}

TEST(Source, Ids) {
  Source s;
  // With no original id present, setUUID fills that in too. The setOriginalUUID call that follows
  // therefore changes nothing, and the last check still finds kFile.
  s.setUUID(kFile);
  s.setOriginalUUID(kLive);
  EXPECT_EQ(s.getUUID(), kFile);
  // Once an encrypted id is set, getUUID reports it in place of the plain one, whatever was stored
  // before.
  s.setEncryUUID("1111222233334444555566667777888899990000");
  EXPECT_EQ(s.getUUID(), "1111222233334444555566667777888899990000");
  EXPECT_STREQ(s.getUUID_cstr(), "1111222233334444555566667777888899990000");
  EXPECT_EQ(s.getOriginalUUID(), kFile);
}

// Shows what setName and setPISec make of their input before storing it. A name loses its last
// extension, though a dot in first place is not taken for one, and is then cut to 20 units. In the
// long emoji case "a" and ten pairs take 21 units, so the tenth pair goes and 19 units stay.
TEST(Source, NamesAndPieceIntervals) {
  struct NameCase {
    const wchar_t* in;
    std::wstring stored;
  } names[] = {
      {L"movie.final.avi", L"movie.final"},
      {L"abcdefghijklmnopqrstuvwxy", L"abcdefghijklmnopqrst"},
      {L".hidden", L".hidden"},
      {L"a.b", L"a"},
      // 20 UTF-16 units: the pair that would straddle the limit is dropped whole.
      {L"a\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600",
       L"a\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"},
  };
  for (const auto& c : names) {
    Source s;
    s.setName(c.in);
    EXPECT_EQ(s.getName(), c.stored);
  }

  // A file keeps an interval up to 200, and anything above becomes 300: 201 and 500 both end
  // there. A live id turns 0 into 300, while a file or a source without an id keeps 0.
  struct PiCase {
    const char* id;
    unsigned short in;
    unsigned short stored;
  } pis[] = {
      {kFile, 150, 150}, {kFile, 200, 200}, {kFile, 201, 300}, {kFile, 500, 300},
      {kLive, 0, 300},   {kFile, 0, 0},     {"", 0, 0},
  };
  for (const auto& c : pis) {
    Source s;
    // The id has to be set before the interval, because the interval is adjusted by the kind of
    // source at the time it is stored.
    s.setUUID(c.id);
    s.setPISec(c.in);
    EXPECT_EQ(s.getPISec(), c.stored) << c.id << " " << c.in;
  }
}

TEST(Source, FilePackagesAndMetaSizes) {
  Source s;
  s.setBitRate(1000);
  EXPECT_EQ(s.getBitRate(), 1000u);
  // This attribute turns the source into a file package. From here on the getters report a step of
  // 4096 and a bit rate of 409600, although 1000 was stored above.
  s.setAttrEx("tallpack", "1");
  EXPECT_EQ(s.getStep(), 4096u);
  EXPECT_FALSE(s.forMediaPlay());
  EXPECT_EQ(s.getBitRate(), 409600u);

  // 99 is a marker: as long as the sizes are not known, getMetaSize returns -1 and must leave the
  // caller's value as it was.
  unsigned raw = 99, index = 99;
  EXPECT_EQ(s.getMetaSize(raw, index), -1);
  EXPECT_EQ(raw, 99u);
  // The two sizes are kept as attribute text and parsed into numbers when asked for.
  s.setAttrEx("RM", "12");
  s.setAttrEx("IL", "34");
  EXPECT_EQ(s.getRawMetaLen(), 12u);
  EXPECT_EQ(s.getIndexLen(), 34u);
  EXPECT_EQ(s.getMetaSize(raw, index), 0);
  EXPECT_EQ(raw, 12u);
  EXPECT_EQ(index, 34u);
  EXPECT_EQ(s.getAttrEx("missing"), "");

  // A configured number replaces the default of 12 that a fresh source reports.
  s.setCfgNum(20);
  EXPECT_EQ(s.getFixPortalChildNum(), 20);
  s.setOriginalLen(10);
  EXPECT_EQ(s.getFileLen(), 10u);
  // The encrypted length takes precedence, so the file length goes from 10 to 16 while the
  // original length stays stored.
  s.setSRCEncryFileLen(16);
  EXPECT_EQ(s.getFileLen(), 16u);
}

// Walks through the reasons for which isValid refuses a source. Some of them write a log line and
// others are silent, so each case states the expected text too. A live channel needs a stored bit
// rate of at least 8192 and a URL; a file needs a length and a name.
TEST(Source, Validity) {
  struct Case {
    const char* name;
    std::function<void(Source&)> fill;
    bool valid;
    const char* log;  // "" when nothing is logged
  } cases[] = {
      {"not complete", [](Source& s) { s.setUUID(kLive); s.setURL(L"u"); }, false, ""},
      {"no id", [](Source& s) { s.setOK(); }, false, "src invalid for uuid len zero, uuid:"},
      {"live, bit rate 8191", [](Source& s) { s.setUUID(kLive); s.setURL(L"u"); s.setBitRate(8191); s.setOK(); }, false, ""},
      {"live, no URL", [](Source& s) { s.setUUID(kLive); s.setBitRate(8192); s.setOK(); }, false,
       "src invalid for url:, uuid:0123abcd-4567-89ef-0123-456789abcdef"},
      {"live", [](Source& s) { s.setUUID(kLive); s.setBitRate(8192); s.setURL(L"u"); s.setOK(); }, true, ""},
      // The stored rate is tested, not the one a file package reports.
      {"live package, bit rate 10", [](Source& s) {
         // getBitRate would report 409600 for this package, which is well above the limit, yet the
         // stored 10 makes it invalid.
         s.setUUID(kLive); s.setBitRate(10); s.setURL(L"u"); s.setAttrEx("tallpack", "1"); s.setOK(); }, false, ""},
      {"file, no length", [](Source& s) { s.setUUID(kFile); s.setFileName(L"f", false); s.setOK(); }, false, ""},
      {"file, no name", [](Source& s) { s.setUUID(kFile); s.setOriginalLen(5); s.setOK(); }, false,
       "src invalid for file name zero, uuid:00112233445566778899aabbccddeeff01234567"},
      {"file", [](Source& s) { s.setUUID(kFile); s.setSRCEncryFileLen(5); s.setFileName(L"f", false); s.setOK(); }, true, ""},
      // An encrypted id of 36 characters makes a live channel of a file id.
      {"encrypted id decides", [](Source& s) {
         // As a file this source would fail, since it has neither length nor name. It passes
         // because getUUID answers with the encrypted id, and the bit rate and URL satisfy the
         // rules for a live channel.
         s.setUUID(kFile); s.setEncryUUID(kLive); s.setBitRate(8192); s.setURL(L"u"); s.setOK(); }, true, ""},
  };
  for (const auto& c : cases) {
    Source s;
    c.fill(s);
    // Created after the fill step, so that only what isValid itself logs is captured.
    LogCapture log;
    EXPECT_EQ(s.isValid(), c.valid) << c.name;
    // An empty text is found in any string, so the silent cases need an exact comparison instead
    // of a search.
    if (*c.log == '\0')
      EXPECT_EQ(log.text(), "") << c.name;
    else
      EXPECT_NE(log.text().find(c.log), std::string::npos) << c.name << ": " << log.text();
  }
}

// Attributes are written as "key value" pairs joined by single spaces and sorted by key, with
// capitals before small letters. A space inside a key or value is doubled to tell it from a
// separator: "x y" becomes "x  y", and three spaces become six.
TEST(Source, AttributeText) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> attrs;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{{"a", "x y"}, {"b", ""}}, "a x  y b"},
      {{{"RM", "12"}, {"IL", "34"}, {"tallpack", "1"}}, "IL 34 RM 12 tallpack 1"},
      {{{"two words", "v"}}, "two  words v"},
      {{{"k", "three   spaces"}}, "k three      spaces"},
  };
  for (const auto& c : cases) {
    Source s;
    for (const auto& kv : c.attrs) s.setAttrEx(kv.first.c_str(), kv.second.c_str());
    EXPECT_EQ(s.getStrAttrEx(), c.text);
    Source back;
    // Reading a text must replace the old attributes, not add to them, so this one has to be gone
    // afterwards.
    back.setAttrEx("stale", "gone");
    back.setStrAttrEx(c.text.c_str());
    for (const auto& kv : c.attrs) EXPECT_EQ(back.getAttrEx(kv.first.c_str()), kv.second) << c.text;
    EXPECT_EQ(back.getAttrEx("stale"), "");
    // Writing the text again also proves that a key with an empty value survives. The value check
    // alone cannot, since a missing key reads as empty too.
    EXPECT_EQ(back.getStrAttrEx(), c.text);
  }
  // A repeated key keeps its first value.
  Source s;
  s.setStrAttrEx("k 1 k 2");
  EXPECT_EQ(s.getAttrEx("k"), "1");
}

// URLs are split at single spaces. Unlike in the attribute text, a doubled space is no escape but
// encloses an empty URL, and a leading space yields an empty first one. A trailing space adds
// nothing.
TEST(Source, OtherURLText) {
  struct Case {
    const wchar_t* text;
    std::vector<std::wstring> urls;
  } cases[] = {
      {L"u1  u2", {L"u1", L"", L"u2"}},
      {L" u1", {L"", L"u1"}},
      {L"u1 ", {L"u1"}},
      {L"", {}},
  };
  for (const auto& c : cases) {
    Source s;
    s.setStrOtherURL(c.text);
    std::vector<std::wstring> got;
    s.getOtherURL(got);
    EXPECT_EQ(got, c.urls) << c.text;
  }
  Source s;
  s.setStrOtherURL(L"a b");
  s.setStrOtherURL(L"c");  // appends
  EXPECT_EQ(s.getStrOtherURL(), L"a b c");
}

TEST(Source, KeyBlockIsBounded) {
  Source s;
  // One byte more than the 256 the key block holds.
  std::string big(257, 'k');
  // Clears the last error, so the code read further down can only come from the refused call.
  ErrorCode::setLastErrorCode(0, 0);
  {
    LogCapture log;
    EXPECT_EQ(s.setEncryBLK(&big[0], 257), -1);
    EXPECT_NE(log.text().find("[Source::setEncryBLK]"), std::string::npos);
  }
  EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 10);
  EXPECT_EQ(s.getEncryBLK().length(), 0u);
  // The refused key does not count as a first value, and exactly 256 bytes still fit.
  EXPECT_EQ(s.setEncryBLK(&big[0], 256), 0);
  EXPECT_EQ(keyOf(s), std::string(256, 'k'));
  // A key read to its end leaves the block empty, and room for a new key.
  Source t;
  t.setEncryBLK(&big[0], 200);
  // Moves the read pointer to the end of the key, which makes the length 0. Only 56 bytes remain
  // behind the write pointer, so the next key of 100 bytes fits only if the block is reset to its
  // start first.
  t.getEncryBLK().rd_ptr(200);
  EXPECT_EQ(t.setEncryBLK(&big[0], 100), 0);
  EXPECT_EQ(keyOf(t), std::string(100, 'k'));
}

// Assignment follows rules of its own, not the first-value rule of the setters. Some fields, such
// as the name and the expiry, are taken over even when the other side has only defaults; others,
// such as the file name, bit rate and key, change only if the other side was given one.
TEST(Source, CopyAndMerge) {
  Source a;
  a.setUUID(kFile);
  a.setFileName(L"a.bin", false);
  a.setBitRate(5000);
  a.setExpireSec(77);
  a.setEncryBLK(const_cast<char*>("key"), 3);
  Source copy(a);
  EXPECT_EQ(copy.getUUID(), kFile);
  EXPECT_EQ(copy.getFileName(), L"a.bin");
  EXPECT_EQ(keyOf(copy), "key");
  // The key bytes are duplicated, so reading or changing one block does not move the other.
  EXPECT_NE(copy.getEncryBLK().base(), a.getEncryBLK().base());
  // The original had no length, so the copy lacks only that. setOK is not called on either of
  // them.
  copy.setOriginalLen(1);
  EXPECT_TRUE(copy.isValid());  // a copy is complete

  struct Case {
    const char* name;
    std::function<void(Source&)> target;
    std::function<void(Source&)> source;
    std::function<bool(Source&)> holds;
  } cases[] = {
      {"source without file name", [](Source& t) { t.setFileName(L"t", false); }, [](Source&) {},
       [](Source& t) { return t.getFileName() == L"t"; }},
      {"source file name", [](Source& t) { t.setFileName(L"t", false); }, [](Source& s) { s.setFileName(L"s", false); },
       [](Source& t) { return t.getFileName() == L"s"; }},
      {"source at the initial bit rate", [](Source& t) { t.setBitRate(1); }, [](Source&) {},
       [](Source& t) { return t.getBitRate() == 1; }},
      {"source bit rate", [](Source& t) { t.setBitRate(1); }, [](Source& s) { s.setBitRate(2); },
       [](Source& t) { return t.getBitRate() == 2; }},
      // "Unnamed" counts as a value.
      {"initial name", [](Source& t) { t.setName(L"t"); }, [](Source&) {},
       [](Source& t) { return t.getName() == L"Unnamed"; }},
      {"expiry always", [](Source& t) { t.setExpireSec(5); }, [](Source&) {},
       [](Source& t) { return t.getExpireSec() == 0; }},
      {"write disc", [](Source&) {}, [](Source& s) { s.setWriteDisc(false); },
       [](Source& t) { return !t.getWriteDisc(); }},
      {"attributes", [](Source& t) { t.setAttrEx("a", "1"); }, [](Source& s) { s.setAttrEx("b", "2"); },
       [](Source& t) { return t.getAttrEx("a").empty() && t.getAttrEx("b") == "2"; }},
      {"no key kept", [](Source& t) { t.setEncryBLK(const_cast<char*>("tk"), 2); }, [](Source&) {},
       [](Source& t) { return keyOf(t) == "tk"; }},
      {"key replaced", [](Source& t) { t.setEncryBLK(const_cast<char*>("tk"), 2); },
       [](Source& s) { s.setEncryBLK(const_cast<char*>("sk"), 2); }, [](Source& t) { return keyOf(t) == "sk"; }},
      {"given mode kept", [](Source& t) { t.setEncryMode(SessionKey::MODE_ECB); }, [](Source&) {},
       [](Source& t) { return t.getEncryMode() == SessionKey::MODE_ECB; }},
      {"given mode taken", [](Source&) {}, [](Source& s) { s.setEncryMode(SessionKey::MODE_ECB); },
       [](Source& t) { return t.getEncryMode() == SessionKey::MODE_ECB; }},
      {"complete afterwards", [](Source& t) { t.setUUID(kFile); t.setOriginalLen(1); t.setFileName(L"f", false); },
       [](Source&) {}, [](Source& t) { return t.isValid(); }},
  };
  for (const auto& c : cases) {
    Source t, s;
    // The target is filled first, so a case can tell a value that was kept from one that was taken
    // over.
    c.target(t);
    c.source(s);
    t = s;
    EXPECT_TRUE(c.holds(t)) << c.name;
  }
  Source self;
  self.setUUID(kFile);
  // Assigning a source to itself must neither block on its own lock nor lose its fields.
  self = self;
  EXPECT_EQ(self.getUUID(), kFile);
}

TEST(Source, CrossAssignmentNeverDeadlocks) {
  // a = b and b = a at once: each takes one lock at a time.
  Source a, b;
  a.setUUID(kFile);
  b.setUUID(kLive);
  std::atomic<bool> go{false};
  // Both threads spin on the flag until it is set, so that their loops overlap as much as
  // possible.
  auto run = [&go](Source* to, Source* from) {
    while (!go.load()) std::this_thread::yield();
    for (int i = 0; i < 2000; ++i) {
      *to = *from;
      // Writes to the target between the copies, so the other thread meets a source that keeps
      // changing while it reads.
      to->setAttrEx("n", std::to_string(i).c_str());
    }
  };
  std::thread t1(run, &a, &b);
  std::thread t2(run, &b, &a);
  go = true;
  // If the two assignments blocked each other, the test would hang here and not fail with a
  // message.
  t1.join();
  t2.join();
  // Which id wins depends on timing, but both started with one, so neither order may leave it
  // empty.
  EXPECT_FALSE(a.getUUID().empty());
}
