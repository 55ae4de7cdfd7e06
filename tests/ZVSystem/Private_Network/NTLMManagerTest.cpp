#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Private_Network/NTLMManager.h"
#include "common/LogCapture.h"
#include "common/OpenSSLTool.h"
#include "common/TestUtil.h"

using P2P::Network::NTLMManager;
using zvtest::hex;
using zvtest::unhex;

namespace {

const std::string kClientChallenge = unhex("aaaaaaaaaaaaaaaa");

std::string encode(const std::string& bytes) {
  std::string out(NTLMManager::base64EncodedLength(static_cast<int>(bytes.size())), '\0');
  int n = NTLMManager::base64Encode(&out[0], reinterpret_cast<const unsigned char*>(bytes.data()),
                                    static_cast<int>(bytes.size()));
  EXPECT_EQ(n, static_cast<int>(out.size()));
  return out;
}

// The decoded bytes, or "failed".
std::string decode(const std::string& text, int capacity = 512) {
  std::vector<unsigned char> out(static_cast<size_t>(capacity) + 1, 0xEE);
  int n = NTLMManager::base64Decode(out.data(), capacity, text.data(), static_cast<int>(text.size()));
  EXPECT_EQ(out[static_cast<size_t>(capacity)], 0xEE) << "wrote past the capacity";
  if (n < 0) return "failed";
  return std::string(reinterpret_cast<const char*>(out.data()), static_cast<size_t>(n));
}

uint32_t le16(const std::string& m, size_t at) {
  return static_cast<unsigned char>(m[at]) | static_cast<unsigned char>(m[at + 1]) << 8;
}
uint32_t le32(const std::string& m, size_t at) { return le16(m, at) | le16(m, at + 2) << 16; }

// The AUTHENTICATE message, decoded, for the record's fields and a client challenge.
std::string type3(NTLMManager& ntlm, const std::string& client = kClientChallenge) {
  char text[1024];
  int n = ntlm.buildType3Message(text, sizeof text, reinterpret_cast<const unsigned char*>(client.data()));
  EXPECT_GT(n, 0);
  if (n <= 0) return std::string();
  EXPECT_EQ(std::strlen(text), static_cast<size_t>(n));
  return decode(std::string(text, static_cast<size_t>(n)));
}

NTLMManager* record(NTLMManager& ntlm, const std::string& user, const std::string& password,
                    const std::string& serverChallenge) {
  EXPECT_EQ(ntlm.setCredentials(user, password), 0);
  std::memcpy(ntlm.challenge, serverChallenge.data(), 8);
  return &ntlm;
}

std::string ntResponseOf(const std::string& message) {
  size_t at = le32(message, 24);
  return message.substr(at, 24);
}

std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

}  // namespace

TEST(NTLMManagerTest, Base64TableEncodesAndDecodes) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string(1, '\0'), "AA=="},
      {std::string(2, '\0'), "AAA="},
      {std::string(3, '\0'), "AAAA"},
      {"\xfb\xff", "+/8="},
      {"\xff\xff\xff", "////"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode(c.bytes), c.text) << hex(c.bytes);
    EXPECT_EQ(decode(c.text), c.bytes) << c.text;
  }
}

TEST(NTLMManagerTest, Base64OfNothingWritesNothingAndLogs) {
  zvtest::LogCapture log;
  char out[4] = {'x', 'x', 'x', 'x'};
  const unsigned char in[1] = {0};
  EXPECT_EQ(NTLMManager::base64Encode(out, in, 0), 0);
  EXPECT_EQ(std::string(out, 4), "xxxx");
  EXPECT_NE(log.text().find("[NTLMManager::base64Encode]len is zero"), std::string::npos);
  EXPECT_EQ(NTLMManager::base64Encode(out, in, -1), -1);
}

TEST(NTLMManagerTest, Base64DecoderRefusesWhatIsNotBase64) {
  struct Case {
    std::string text;
    int capacity;
    std::string result;
  };
  const Case cases[] = {
      {"", 0, ""},
      {"Zg", 8, "f"},  // a last group without its padding
      {"Zm8", 8, "fo"},
      {"Z", 8, "failed"},
      {"Zg=", 8, "failed"},
      {"Zg===", 8, "failed"},
      {"====", 8, "failed"},
      {"Zg==Zg==", 8, "failed"},
      {"Zm9v\r\n", 8, "failed"},
      {"Zm 9v", 8, "failed"},
      {"Zm9v-_", 8, "failed"},
      {"Zm9vYmFy", 6, "foobar"},
      {"Zm9vYmFy", 5, "failed"},
      {"Zm9vYg==", 1, "failed"},
      {"Zm9vYg==", 3, "failed"},
  };
  zvtest::LogCapture log;
  for (const Case& c : cases) EXPECT_EQ(decode(c.text, c.capacity), c.result) << c.text << " / " << c.capacity;
}

TEST(NTLMManagerTest, NegotiateMessageIsTheSame32BytesEveryTime) {
  const std::string expected = std::string("NTLMSSP\0", 8) + unhex("01000000" "07820800") + std::string(16, '\0');
  NTLMManager ntlm;
  ACE_Message_Block fresh;
  ACE_Message_Block used(100);
  used.copy("left over", 9);
  for (ACE_Message_Block* block : {&fresh, &used, &fresh}) {
    ASSERT_EQ(ntlm.buildType1Message(block), 0);
    ASSERT_EQ(block->length(), 32u);
    std::string bytes(block->rd_ptr(), block->length());
    EXPECT_EQ(hex(bytes), hex(expected));
    EXPECT_EQ(encode(bytes), "TlRMTVNTUAABAAAAB4IIAAAAAAAAAAAAAAAAAAAAAAA=");
  }
  zvtest::LogCapture log;
  EXPECT_EQ(ntlm.buildType1Message(nullptr), -1);
}

TEST(NTLMManagerTest, AuthenticateLayoutFollowsTheUserName) {
  struct Case {
    std::string user;
    std::string userUtf16le;
    size_t messageLen;
    int textLen;
  };
  const Case cases[] = {
      {"", "", 120, 160},
      {"abc", unhex("610062006300"), 126, 168},
      {std::string(32, 'u'), std::string(), 184, 248},
      // Beyond ASCII: U+00E9 one unit, U+1F600 a surrogate pair.
      {"\xc3\xa9\xf0\x9f\x98\x80", unhex("e9003dd800de"), 126, 168},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    NTLMManager ntlm;
    record(ntlm, c.user, "secret", unhex("0123456789abcdef"));
    char text[1024];
    int n = ntlm.buildType3Message(text, sizeof text, reinterpret_cast<const unsigned char*>(kClientChallenge.data()));
    EXPECT_EQ(n, c.textLen);
    std::string m = decode(std::string(text, static_cast<size_t>(n > 0 ? n : 0)));
    ASSERT_EQ(m.size(), c.messageLen);
    const uint32_t u = static_cast<uint32_t>(c.messageLen - 120);
    const uint32_t L = 72 + u;
    EXPECT_EQ(m.substr(0, 8), std::string("NTLMSSP\0", 8));
    EXPECT_EQ(le32(m, 8), 3u);
    // length, maximum length, offset of: LM, NT, domain, user, workstation, session key
    const uint32_t buffers[6][2] = {{24, L}, {24, L + 24}, {0, 72}, {u, 72}, {0, 72 + u}, {0, L + 48}};
    for (int b = 0; b < 6; ++b) {
      size_t at = 12 + 8 * static_cast<size_t>(b);
      EXPECT_EQ(le16(m, at), buffers[b][0]) << "buffer " << b;
      EXPECT_EQ(le16(m, at + 2), buffers[b][0]) << "buffer " << b;
      EXPECT_EQ(le32(m, at + 4), buffers[b][1]) << "buffer " << b;
    }
    EXPECT_EQ(le32(m, 60), 0x00880000u);
    EXPECT_EQ(hex(m.substr(64, 8)), "0501280a0000000f");
    std::string wideUser = c.userUtf16le;
    if (wideUser.empty())
      for (char ch : c.user) wideUser += std::string{ch, '\0'};
    EXPECT_EQ(hex(m.substr(72, u)), hex(wideUser));
    EXPECT_EQ(hex(m.substr(L, 24)), "aaaaaaaaaaaaaaaa" + std::string(32, '0'));
  }
}

// [MS-NLMP] 4.2.2.2: NTLMv1 with client challenge.
TEST(NTLMManagerTest, PublishedVectorOfNtlmV1WithClientChallenge) {
  NTLMManager ntlm;
  record(ntlm, "User", "Password", unhex("0123456789abcdef"));
  std::string m = type3(ntlm);
  ASSERT_FALSE(m.empty());
  EXPECT_EQ(hex(ntResponseOf(m)), "7537f803ae367128ca458204bde7caf81e97ed2683267232");
  EXPECT_EQ(hex(m.substr(le32(m, 16), 24)), "aaaaaaaaaaaaaaaa" + std::string(32, '0'));
}

namespace {

// The NT response as the openssl command computes it: MD4 of the UTF-16LE
// password, MD5 of the two challenges, then DES of the nonce under each 56 bits
// of the padded hash.
std::string opensslNtResponse(const zvtest::TempDir& dir, const std::string& widePassword,
                              const std::string& serverChallenge, const std::string& clientChallenge) {
  auto digest = [&](const std::string& alg, const std::string& bytes) {
    zvtest::writeFile(dir.file("in"), bytes);
    std::string out;
    EXPECT_EQ(zvtest::openssl({"dgst", "-" + alg, "-provider", "legacy", "-provider", "default", dir.file("in")},
                              &out),
              0)
        << out;
    size_t eq = out.find("= ");
    return eq == std::string::npos ? std::string() : unhex(out.substr(eq + 2, 32));
  };
  std::string hash = digest("md4", widePassword) + std::string(5, '\0');
  std::string nonce = digest("md5", serverChallenge + clientChallenge).substr(0, 8);
  std::string response;
  for (int i = 0; i < 3; ++i) {
    uint64_t bits = 0;
    for (int j = 0; j < 7; ++j) bits = bits << 8 | static_cast<unsigned char>(hash[7 * i + j]);
    std::string key;
    for (int k = 0; k < 8; ++k) key += static_cast<char>(((bits >> (49 - 7 * k)) & 0x7F) << 1);
    zvtest::writeFile(dir.file("nonce"), nonce);
    std::string out;
    EXPECT_EQ(zvtest::openssl({"enc", "-des-ecb", "-provider", "legacy", "-provider", "default", "-nopad", "-K",
                               hex(key), "-in", dir.file("nonce"), "-out", dir.file("block")},
                              &out),
              0)
        << out;
    response += zvtest::readFile(dir.file("block"));
  }
  return response;
}

}  // namespace

// Passwords longer than 14 characters are hashed whole: MD4 has no such limit.
TEST(NTLMManagerTest, NtResponseMatchesOpensslForLongAndWidePasswords) {
  struct Case {
    std::string password;
    std::string utf16le;  // empty: ASCII, widened by the test
  };
  const Case cases[] = {
      {"fourteen chars", ""},
      {"fifteen charsss", ""},
      {"a password of 32 characters!!!!!", ""},
      {"", ""},
      {"p\xc3\xa4ss\xf0\x9f\x98\x80", unhex("7000e40073007300" "3dd800de")},
  };
  zvtest::TempDir dir;
  const std::string server = unhex("1122334455667788");
  const std::string client = unhex("0f1e2d3c4b5a6978");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    std::string wide = c.utf16le;
    if (wide.empty())
      for (char ch : c.password) wide += std::string{ch, '\0'};
    zvtest::LogCapture log;
    NTLMManager ntlm;
    record(ntlm, "user", c.password, server);
    std::string m = type3(ntlm, client);
    ASSERT_FALSE(m.empty());
    EXPECT_EQ(hex(ntResponseOf(m)), hex(opensslNtResponse(dir, wide, server, client)));
    EXPECT_EQ(log.text().find("password length"), std::string::npos);
  }
}

TEST(NTLMManagerTest, EachAuthenticationDrawsItsOwnClientChallenge) {
  NTLMManager ntlm;
  record(ntlm, "user", "secret", unhex("0123456789abcdef"));
  char first[1024], second[1024];
  ASSERT_EQ(ntlm.buildType3Message(first, sizeof first), 172);  // 128 bytes
  ASSERT_EQ(ntlm.buildType3Message(second, sizeof second), 172);
  EXPECT_STRNE(first, second);
  for (const char* text : {first, second}) {
    std::string m = decode(text);
    std::string lm = m.substr(le32(m, 16), 24);
    EXPECT_EQ(lm.substr(8), std::string(16, '\0'));
    // The NT response answers the client challenge the LM field carries.
    EXPECT_EQ(hex(ntResponseOf(m)), hex(ntResponseOf(type3(ntlm, lm.substr(0, 8)))));
  }
}

TEST(NTLMManagerTest, CredentialsBeyondTheRecordAreRefused) {
  struct Case {
    std::string user;
    std::string password;
    int result;
    std::string log;
  };
  const Case cases[] = {
      {std::string(32, 'u'), std::string(32, 'p'), 0, ""},
      {std::string(33, 'u'), "secret", -1, "[NTLMManager::setCredentials]user length more than 32,length:33"},
      {"user", std::string(33, 'p'), -1, "[NTLMManager::setCredentials]password length more than 32,length:33"},
      {repeat("\xc3\xa9", 16), "", 0, ""},
      // 17 characters but 34 bytes of UTF-8: the record holds bytes.
      {repeat("\xc3\xa9", 17), "", -1, "[NTLMManager::setCredentials]user length more than 32,length:34"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    zvtest::LogCapture log;
    struct Guarded {
      NTLMManager ntlm;
      char guard[16];
    } g;
    std::memset(g.guard, 0x5A, sizeof g.guard);
    std::memset(g.ntlm.user, 'x', sizeof g.ntlm.user);
    EXPECT_EQ(g.ntlm.setCredentials(c.user, c.password), c.result);
    EXPECT_EQ(std::string(g.guard, sizeof g.guard), std::string(sizeof g.guard, 0x5A));
    EXPECT_EQ(g.ntlm.user[NTLMManager::FIELD_LEN - 1], '\0');
    EXPECT_EQ(g.ntlm.password[NTLMManager::FIELD_LEN - 1], '\0');
    if (c.result == 0) {
      EXPECT_EQ(std::string(g.ntlm.user), c.user);
      EXPECT_EQ(std::string(g.ntlm.password), c.password);
    } else {
      EXPECT_STREQ(g.ntlm.user, "");
      EXPECT_STREQ(g.ntlm.password, "");
      EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
    }
  }
}

TEST(NTLMManagerTest, UnterminatedFieldsAndShortBuffersBuildNothing) {
  zvtest::LogCapture log;
  const unsigned char* client = reinterpret_cast<const unsigned char*>(kClientChallenge.data());
  struct Case {
    const char* what;
    int capacity;
    int result;
  };
  // An empty user name needs 160 characters and the zero.
  const Case cases[] = {{"fits", 161, 160}, {"no room for the zero", 160, -1}, {"no room", 1, -1}, {"zero", 0, -1}};
  for (const Case& c : cases) {
    NTLMManager ntlm;
    std::vector<char> out(200, 'x');
    EXPECT_EQ(ntlm.buildType3Message(out.data(), c.capacity, client), c.result) << c.what;
    if (c.result < 0) {
      EXPECT_EQ(std::string(out.data(), static_cast<size_t>(c.capacity)),
                std::string(static_cast<size_t>(c.capacity), '\0'))
          << c.what;
    }
    EXPECT_EQ(out[static_cast<size_t>(c.capacity) + 1], 'x') << c.what;
  }
  // Fields written directly, with no zero inside the record.
  for (char(NTLMManager::*field)[NTLMManager::FIELD_LEN] :
       {&NTLMManager::user, &NTLMManager::password, &NTLMManager::domain, &NTLMManager::workstation}) {
    NTLMManager ntlm;
    std::memset(ntlm.*field, 'f', NTLMManager::FIELD_LEN);
    char out[1024];
    EXPECT_EQ(ntlm.buildType3Message(out, sizeof out, client), -1);
    EXPECT_STREQ(out, "");
  }
}
