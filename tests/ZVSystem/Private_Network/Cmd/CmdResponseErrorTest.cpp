/*
 * Checks how an error response carries its type, code and two optional texts through encoding and
 * decoding. Two tests pass a built command through wireCopy and read the decoded object back; the
 * table writes bodies node by node behind a hand-made header and gives the block to
 * CommandFactory::decoded. The fixture registers the command family before each test and destroys
 * the factory before ZVSystem goes down. A body without the code node yields no command, and the
 * reason is then found in the last error code and the log.
 */
#include <ace/Message_Block.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Private_Network/Cmd/CmdResponseError.h"
#include "Private_Network/Cmd/CommandBasicFactory.h"
#include "Private_Network/Cmd/CommandFactory.h"
#include "Private_Network/LeafNode.h"
#include "Private_Network/XMLProtocolOutput.h"
#include "Private_System/ErrorCode.h"
#include "Private_System/ZVSystem.h"
#include "common/CommandBlock.h"
#include "common/LogCapture.h"

using namespace P2P::Network;
using P2P::System::ErrorCode;

namespace {

class CmdResponseErrorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    P2P::System::ZVSystem::init();
    CommandBasicFactory::registerFamily();
  }
  void TearDown() override {
    CommandFactory::destroyFactory();
    P2P::System::ZVSystem::fini();
  }
};

// A null name gives a nameless node, which the reader has to take by its position.
void leaf16(XMLProtocolOutput& out, const char* name, uint16_t v) {
  LeafNode n(name, XMLNode::TYPE_UINT16);
  n.setValue_16(v);
  out.setLeaf(n);
}
void leaf32(XMLProtocolOutput& out, const char* name, uint32_t v) {
  LeafNode n(name, XMLNode::TYPE_UINT32);
  n.setValue_32(v);
  out.setLeaf(n);
}
void text(XMLProtocolOutput& out, const char* name, const wchar_t* t) {
  LeafNode n(name, const_cast<wchar_t*>(t), false);
  out.setLeaf(n);
}
// Same as text() but with a char pointer, so the node holds narrow text, which the reader does not
// accept for a message.
void narrow(XMLProtocolOutput& out, const char* name, const char* t) {
  LeafNode n(name, const_cast<char*>(t), false);
  out.setLeaf(n);
}

}  // namespace

TEST_F(CmdResponseErrorTest, WithoutTextsTwoBodyNodesStillAnnounceFour) {
  CmdResponseError error;
  error.setRequestID(17);
  error.setErrorType(90);
  error.setErrorCode(123456);
  // The count stays 4 with both texts unset, so a reader must treat it as an upper bound and stop
  // when the nodes run out.
  EXPECT_EQ(error.getChild(), 4);
  EXPECT_EQ(error.getMessage_CN(), nullptr);
  EXPECT_EQ(error.getMessage_EN(), nullptr);
  EXPECT_EQ(error.comments(), "Error Response");
  EXPECT_EQ(error.getType(), Command::TYPE_ERROR_RESPONSE);

  // Commands are reference counted, so the deleter calls release() instead of delete.
  std::unique_ptr<Command, void (*)(Command*)> copy(zvtest::wireCopy(error), [](Command* c) { c->release(); });
  auto* read = dynamic_cast<CmdResponseError*>(copy.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->getRequestID(), 17u);
  EXPECT_EQ(read->getErrorType(), 90);
  EXPECT_EQ(read->getErrorCode(), 123456u);
  EXPECT_EQ(read->getMessage_CN(), nullptr);
  EXPECT_EQ(read->getMessage_EN(), nullptr);
}

TEST_F(CmdResponseErrorTest, TextsTravelAndCopiesOwnTheirOwn) {
  CmdResponseError error;
  error.setErrorType(20);
  error.setErrorCode(35);
  error.setMessage_CN(L"\u6d4b\u8bd5\u9519\u8bef");
  error.setMessage_EN(L"Testing command error");
  std::unique_ptr<Command, void (*)(Command*)> copy(zvtest::wireCopy(error), [](Command* c) { c->release(); });
  auto* read = dynamic_cast<CmdResponseError*>(copy.get());
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(std::wstring(read->getMessage_CN()), L"\u6d4b\u8bd5\u9519\u8bef");
  EXPECT_EQ(std::wstring(read->getMessage_EN()), L"Testing command error");

  // The copy must own its texts: the setters below replace those of the source, and the copy still
  // reads the old ones.
  CmdResponseError* other = new CmdResponseError(error);
  error.setMessage_EN(L"changed");
  // An empty text counts as none, and the getter then returns null rather than an empty string.
  error.setMessage_CN(L"");
  EXPECT_EQ(error.getMessage_CN(), nullptr);
  EXPECT_EQ(std::wstring(other->getMessage_EN()), L"Testing command error");
  EXPECT_EQ(std::wstring(other->getMessage_CN()), L"\u6d4b\u8bd5\u9519\u8bef");
  EXPECT_EQ(other->getErrorCode(), 35u);
  other->release();
}

// Bodies as peers may write them: what a reader takes from each.
TEST_F(CmdResponseErrorTest, BodyTable) {
  struct Case {
    const char* what;
    int announced;
    std::function<void(XMLProtocolOutput&)> body;
    bool accepted;
    const wchar_t* cn;
    const wchar_t* en;
  };
  const Case cases[] = {
      {"no texts", 4, [](XMLProtocolOutput& o) { leaf16(o, nullptr, 20); leaf32(o, nullptr, 35); }, true, nullptr,
       nullptr},
      {"CN then EN", 4,
       [](XMLProtocolOutput& o) {
         leaf16(o, nullptr, 20);
         leaf32(o, nullptr, 35);
         text(o, "CmdMC", L"cn");
         text(o, "CmdME", L"en");
       },
       true, L"cn", L"en"},
      {"EN then CN", 4,
       [](XMLProtocolOutput& o) {
         leaf16(o, nullptr, 20);
         leaf32(o, nullptr, 35);
         text(o, "CmdME", L"en");
         text(o, "CmdMC", L"cn");
       },
       true, L"cn", L"en"},
      {"names of the first two do not matter, other names are skipped", 6,
       [](XMLProtocolOutput& o) {
         // The first two nodes are read by position, so a text name on the number 20 does no harm.
         // After them the name and the value type both have to match, which leaves CmdME as the
         // one text taken from the four that follow.
         leaf16(o, "CmdME", 20);
         leaf32(o, "Other", 35);
         text(o, "Other", L"x");
         text(o, nullptr, L"nameless");
         leaf16(o, "CmdMC", 9);  // named, but no text
         text(o, "CmdME", L"en");
       },
       true, nullptr, L"en"},
      {"narrow text under a text name is skipped", 3,
       [](XMLProtocolOutput& o) {
         leaf16(o, nullptr, 20);
         leaf32(o, nullptr, 35);
         narrow(o, "CmdMC", "abc");
       },
       true, nullptr, nullptr},
      {"only the type node", 4, [](XMLProtocolOutput& o) { leaf16(o, nullptr, 20); }, false, nullptr, nullptr},
      {"no body", 4, [](XMLProtocolOutput&) {}, false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XMLProtocolOutput out;
    zvtest::writeCommandHeader(out, 1, 1, 2011, Command::TYPE_ERROR_RESPONSE, 5, c.announced);
    c.body(out);
    // The last error is kept from row to row; without clearing it, the 20/10 left by one refused
    // body could pass for that of the next.
    ErrorCode::setLastErrorCode(0, 0);
    std::string logged;
    Command* cmd = nullptr;
    {
      // The capture lives in its own block, so the text is copied out before it ends and the
      // checks run without it.
      zvtest::LogCapture log;
      cmd = CommandFactory::decoded(out.getMB());
      logged = log.text();
    }
    if (!c.accepted) {
      EXPECT_EQ(cmd, nullptr);
      EXPECT_EQ(ErrorCode::getLastErrorCode().getType(), 20);
      EXPECT_EQ(ErrorCode::getLastErrorCode().getErrorCode(), 10);
      EXPECT_NE(logged.find("[CmdResponseError::dencoded_subclass] wrong command package , no more package for "
                            "error code"),
                std::string::npos);
      continue;
    }
    auto* read = dynamic_cast<CmdResponseError*>(cmd);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->getErrorType(), 20);
    EXPECT_EQ(read->getErrorCode(), 35u);
    // Null has to be checked apart, since building a std::wstring from a null pointer is
    // undefined.
    if (c.cn == nullptr) {
      EXPECT_EQ(read->getMessage_CN(), nullptr);
    } else {
      ASSERT_NE(read->getMessage_CN(), nullptr);
      EXPECT_EQ(std::wstring(read->getMessage_CN()), c.cn);
    }
    if (c.en == nullptr) {
      EXPECT_EQ(read->getMessage_EN(), nullptr);
    } else {
      ASSERT_NE(read->getMessage_EN(), nullptr);
      EXPECT_EQ(std::wstring(read->getMessage_EN()), c.en);
    }
    cmd->release();
  }
}
