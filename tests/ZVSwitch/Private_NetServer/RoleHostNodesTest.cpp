// The role host (tests/helpers/role_host) as the scripted peer of the
// server-role tests: what one host sends of the family-4 commands another
// prints field for field, and scripted answers and silence reach the sender.
// Addresses 127.0.189.x, ports 189xx: each case its own hosts.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/NodeConfig.h"
#include "common/VdePath.h"
#include "common/TestProcess.h"
#include "common/TestUtil.h"

namespace {

// No root server runs there: the roles under test need none.
const char kRS[] = "127.0.189.1:18901:18901";

// One role host on 127.0.189.<host> (or ip), UDP and TCP port 18900 + host;
// prefix runs it elsewhere (inside a namespace).
struct RoleHost {
  zvtest::TestProcess process;
  std::string addr;  // "ip:port" of its command socket

  bool start(const zvtest::TempDir& dir, int host, const std::string& ip = "",
             std::vector<std::string> prefix = {}, const std::string& rs = kRS, const std::string& more = "") {
    const std::string own = ip.empty() ? "127.0.189." + std::to_string(host) : ip;
    const int port = 18900 + host;
    addr = own + ":" + std::to_string(port);
    const std::string workdir = dir.file("host" + std::to_string(host));
    zvtest::writeNodeConfig(workdir, own, port, more);
    std::vector<std::string> argv = prefix;
    for (const std::string& word :
         {zvtest::helperPath("role_host"), std::string("--workdir"), workdir, std::string("--ip"), own,
          std::string("--rs"), rs})
      argv.push_back(word);
    return process.start(argv) && process.waitForOutput("running\n", 60000);
  }
};

// A value in the host's text form for each field type that has one
// (numbers, texts, ids, addresses and their lists, a source by its uuid),
// as the host prints it back.
const std::map<int, std::string> kValueOfType = {
    {1, "7"},
    {2, "300"},
    {3, "70000"},
    {4, "5000000000"},
    {5, "two%20words"},
    {6, "wide\xc3\xa9"},
    {7, "6ba7b810-9dad-11d1-80b4-00c04fd430c8"},
    {8, "127.0.189.9:1001:1002"},
    {9, "1,2,65535"},
    {10, "1,70000"},
    {13, "6ba7b811-9dad-11d1-80b4-00c04fd430c8,00112233445566778899aabbccddeeff00112233"},
    {14, "127.0.189.9:1001:1002,127.0.189.10:1003:1004"},
    {20, "6ba7b812-9dad-11d1-80b4-00c04fd430c8"},
};

struct Schema {
  int id;
  int type;
  std::vector<std::pair<std::string, int>> fields;  // field id, type id
};

std::vector<Schema> readSchema(zvtest::TestProcess& host) {
  std::vector<Schema> all;
  std::istringstream lines(host.output());
  std::string line;
  while (std::getline(lines, line)) {
    if (line.compare(0, 7, "schema ") != 0 || line == "schema end") continue;
    std::istringstream words(line.substr(7));
    Schema s;
    words >> s.id >> s.type;
    std::string field;
    while (words >> field) {
      const size_t colon = field.find(':');
      s.fields.emplace_back(field.substr(0, colon), std::stoi(field.substr(colon + 1)));
    }
    all.push_back(s);
  }
  return all;
}

}  // namespace

// Every request and one-way command of the family, each field set that has
// a text form, arrives with the same values in the schema's order.
TEST(RoleHostNodes, EveryFamilyCommandArrivesWithEveryFieldOverUDPAndTCP) {
  zvtest::TempDir dir;
  RoleHost sender, receiver;
  ASSERT_TRUE(sender.start(dir, 2)) << sender.process.output();
  ASSERT_TRUE(receiver.start(dir, 3)) << receiver.process.output();

  sender.process.send("schema");
  ASSERT_TRUE(sender.process.waitForOutput("schema end", 10000)) << sender.process.output();
  const std::vector<Schema> schema = readSchema(sender.process);
  ASSERT_EQ(schema.size(), 38u) << sender.process.output();

  // Silence keeps the receiver's handlers out: it only prints.
  for (const Schema& s : schema) receiver.process.send("answer " + std::to_string(s.id) + " silence");
  ASSERT_TRUE(receiver.process.waitForOutput("answer " + std::to_string(schema.back().id) + " scripted", 10000));

  // Over UDP from the sender's command socket; over TCP from a connection
  // of its own, whose port is the system's choice.
  size_t seen = 0;
  for (const std::string& transport : {std::string(""), std::string(" tcp")}) {
    const std::string from = transport.empty() ? sender.addr : "127.0.189.2:";
    for (const Schema& s : schema) {
      std::string fields;
      for (const auto& f : s.fields) {
        auto value = kValueOfType.find(f.second);
        if (value != kValueOfType.end()) fields += " " + f.first + "=" + value->second;
      }
      const std::string id = std::to_string(s.id);
      sender.process.send("send " + id + " " + receiver.addr + transport + fields);
      const std::string head = "recv 4/" + id + " type=" + std::to_string(s.type) + " ";
      const size_t at = receiver.process.waitForText(head, 10000, seen);
      ASSERT_NE(at, std::string::npos) << "command " << id << transport << "\n" << sender.process.output();
      seen = at + 1;
      const std::string line = receiver.process.lineAt(at);
      EXPECT_NE(line.find(" from=" + from), std::string::npos) << line;
      const size_t rest = line.find(' ', line.find(" from=") + 1);
      EXPECT_EQ(rest == std::string::npos ? "" : line.substr(rest), fields) << "command " << id << transport;
    }
  }
  sender.process.send("quit");
  receiver.process.send("quit");
  EXPECT_EQ(sender.process.stop(), 0) << sender.process.output();
  EXPECT_EQ(receiver.process.stop(), 0) << receiver.process.output();
}

// A scripted error answer reaches the sender as that error; a request
// scripted to silence times out there once its clock has moved past the
// command manager's waits; quit ends a host with status 0.
TEST(RoleHostNodes, ScriptedErrorAndSilenceReachTheSender) {
  zvtest::TempDir dir;
  RoleHost sender, receiver;
  ASSERT_TRUE(sender.start(dir, 4)) << sender.process.output();
  ASSERT_TRUE(receiver.start(dir, 5)) << receiver.process.output();
  receiver.process.send("answer 216 error 20 3204");
  receiver.process.send("answer 219 silence");
  ASSERT_TRUE(receiver.process.waitForOutput("answer 219 scripted", 10000));

  const std::string uuid = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  sender.process.send("send 216 " + receiver.addr + " 60008=127.0.189.4:18904:18904 60000=" + uuid);
  EXPECT_TRUE(sender.process.waitForOutput("answer 216 error 20/3204\n", 10000)) << sender.process.output();

  sender.process.send("send 219 " + receiver.addr + " 60008=127.0.189.4:18904:18904");
  ASSERT_TRUE(receiver.process.waitForOutput("recv 4/219 type=1 ", 10000)) << receiver.process.output();
  bool timedOut = false;
  // Steps under the shortest time-out, so every resend is seen going out.
  for (int i = 0; i < 200 && !timedOut; ++i) {
    sender.process.send("clock 1000");
    timedOut = sender.process.waitForOutput("answer 219 timeout\n", 50);
  }
  EXPECT_TRUE(timedOut) << sender.process.output();
  EXPECT_EQ(sender.process.output().find("answer 219 ok"), std::string::npos);

  sender.process.send("quit");
  receiver.process.send("quit");
  EXPECT_EQ(sender.process.stop(), 0) << sender.process.output();
  EXPECT_EQ(receiver.process.stop(), 0) << receiver.process.output();
}

// The DC's link task opens a pseudo-TCP link to a peer DC through the root
// server and confirms it exactly once; when the peer has gone, the task
// reports the closed link's id on one of its later passes.
TEST(RoleHostNodes, AnActiveLinkIsConfirmedOnceAndItsCloseReported) {
  zvtest::TempDir dir;
  RoleHost rs, dc, peer;
  ASSERT_TRUE(rs.start(dir, 11, "", {}, "127.0.189.11:18911:18911",
                       zvtest::dword("ISROOT", 1) + zvtest::dword("ISROOTDOMAIN", 1)))
      << rs.process.output();
  const std::string servers = "127.0.189.11:18911:18911";
  ASSERT_TRUE(dc.start(dir, 12, "", {}, servers)) << dc.process.output();
  ASSERT_TRUE(peer.start(dir, 13, "", {}, servers)) << peer.process.output();

  const std::string uuid = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  dc.process.send("call addActiveLink 127.0.189.13:18913:18913 " + uuid);
  ASSERT_TRUE(dc.process.waitForOutput("call addActiveLink 0 ", 10000)) << dc.process.output();
  const std::string confirm = "recv 4/216 type=1 ";
  bool confirmed = false;
  for (int i = 0; i < 200 && !confirmed; ++i) {
    dc.process.send("clock 250");
    confirmed = peer.process.waitForOutput(confirm, 50);
  }
  ASSERT_TRUE(confirmed) << dc.process.output() << peer.process.output();
  EXPECT_NE(peer.process.lineAfter(confirm).find(" 60000=" + uuid), std::string::npos) << peer.process.output();
  // Further passes confirm nothing again.
  for (int i = 0; i < 20; ++i) {
    dc.process.send("clock 250");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  dc.process.send("clock 1");
  ASSERT_TRUE(dc.process.waitForOutput("clock +1\n", 5000));
  const std::string seen = peer.process.output();
  EXPECT_EQ(seen.find(confirm, seen.find(confirm) + 1), std::string::npos) << seen;

  peer.process.send("quit");
  EXPECT_EQ(peer.process.stop(), 0) << peer.process.output();
  bool reported = false;
  for (int i = 0; i < 400 && !reported; ++i) {
    dc.process.send("clock 250");
    reported = dc.process.waitForOutput("link closed ", 50);
  }
  EXPECT_TRUE(reported) << dc.process.output();
  dc.process.send("quit");
  rs.process.send("quit");
  EXPECT_EQ(dc.process.stop(), 0) << dc.process.output();
  EXPECT_EQ(rs.process.stop(), 0) << rs.process.output();
}

// A source the RDC holds is saved at every root server it knows (kind 16,
// with its maintainer); a seed start goes to the node asked to seed.
TEST(RoleHostNodes, SaveSourceReachesEveryRootServerAndStartSeedTheSeeder) {
  zvtest::TempDir dir;
  const std::string servers = "127.0.189.21:18921:18921;127.0.189.22:18922:18922";
  RoleHost rs1, rs2, rdc, seeder;
  ASSERT_TRUE(rs1.start(dir, 21, "", {}, servers, zvtest::dword("ISROOT", 1))) << rs1.process.output();
  ASSERT_TRUE(rs2.start(dir, 22, "", {}, servers, zvtest::dword("ISROOT", 1))) << rs2.process.output();
  ASSERT_TRUE(rdc.start(dir, 23, "", {}, servers, zvtest::dword("ISROOTDOMAIN", 1))) << rdc.process.output();
  ASSERT_TRUE(seeder.start(dir, 24, "", {}, servers)) << seeder.process.output();
  for (RoleHost* rs : {&rs1, &rs2}) rs->process.send("answer 204 ok");
  seeder.process.send("answer 202 ok");
  rdc.process.send("shell RDC isRDC 1");
  ASSERT_TRUE(rdc.process.waitForOutput("shell RDC isRDC 1\n", 10000));
  ASSERT_TRUE(seeder.process.waitForOutput("answer 202 scripted", 10000));

  const std::string uuid = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  rdc.process.send("call saveSource " + uuid + " maintainer-a");
  for (RoleHost* rs : {&rs1, &rs2}) {
    ASSERT_TRUE(rs->process.waitForOutput("recv 4/204 ", 10000)) << rs->addr << "\n" << rdc.process.output();
    const std::string fields = rs->process.lineAfter("recv 4/204 ");
    EXPECT_NE(fields.find(" 60002=16 "), std::string::npos) << fields;
    EXPECT_NE(fields.find(" 60000=" + uuid), std::string::npos) << fields;
    EXPECT_NE(fields.find(" 60009=maintainer-a"), std::string::npos) << fields;
  }

  rdc.process.send("call startSeed " + uuid + " 0 " + seeder.addr + ":18924");
  ASSERT_TRUE(seeder.process.waitForOutput("recv 4/202 ", 10000)) << rdc.process.output() << seeder.process.output();
  EXPECT_NE(seeder.process.lineAfter("recv 4/202 ").find(" 60000=" + uuid), std::string::npos);
  EXPECT_TRUE(rdc.process.waitForOutput("call startSeed ", 10000)) << rdc.process.output();
  // One of each: the save went once to each RS, the start once to the seeder.
  rdc.process.send("clock 1");
  ASSERT_TRUE(rdc.process.waitForOutput("clock +1\n", 5000));
  for (RoleHost* host : {&rs1, &rs2}) {
    const std::string seen = host->process.output();
    EXPECT_EQ(seen.find("recv 4/204 ", seen.find("recv 4/204 ") + 1), std::string::npos) << seen;
  }
  for (RoleHost* host : {&seeder, &rdc, &rs2, &rs1}) {
    host->process.send("quit");
    EXPECT_EQ(host->process.stop(), 0) << host->process.output();
  }
}

// Across the namespace path a host receives a command from the other side's
// and prints that sender; neither namespace has a route out.
TEST(RoleHostNodes, ACommandCrossesTheNamespacePathWithItsSender) {
  const std::string missing = zvtest::VdePath::missing();
  if (!missing.empty()) GTEST_SKIP() << missing;
  zvtest::VdePath path;
  zvtest::VdePath::Plan plan;
  plan.net = "198.18.189";
  plan.hosts[0] = {2};
  plan.hosts[1] = {7};
  std::string why;
  ASSERT_TRUE(path.up(0, 0, why, plan)) << why;
  for (int side = 0; side < 2; ++side) {
    std::string routes;
    zvtest::runProgram(path.ipProgram(), {"-n", path.ns(side), "-4", "route", "show"}, &routes);
    EXPECT_EQ(routes.find("default"), std::string::npos) << routes;
    EXPECT_EQ(routes.find("via"), std::string::npos) << routes;
  }

  zvtest::TempDir dir;
  const std::string rs = path.at(0) + ":18901:18901";
  RoleHost sender, receiver;
  ASSERT_TRUE(sender.start(dir, 2, path.at(0), path.inside(0, {}), rs)) << sender.process.output();
  ASSERT_TRUE(receiver.start(dir, 7, path.at(1), path.inside(1, {}), rs)) << receiver.process.output();
  receiver.process.send("answer 219 error 20 3204");
  ASSERT_TRUE(receiver.process.waitForOutput("answer 219 scripted", 10000));
  sender.process.send("send 219 " + receiver.addr + " 60008=" + path.at(0) + ":18902:18902");
  EXPECT_TRUE(receiver.process.waitForOutput("recv 4/219 type=1 ", 10000)) << receiver.process.output();
  EXPECT_NE(receiver.process.lineAfter("recv 4/219 ").find(" from=" + sender.addr + " "), std::string::npos)
      << receiver.process.output();
  EXPECT_TRUE(sender.process.waitForOutput("answer 219 error 20/3204\n", 10000)) << sender.process.output();
  sender.process.send("quit");
  receiver.process.send("quit");
  EXPECT_EQ(sender.process.stop(), 0) << sender.process.output();
  EXPECT_EQ(receiver.process.stop(), 0) << receiver.process.output();
}
