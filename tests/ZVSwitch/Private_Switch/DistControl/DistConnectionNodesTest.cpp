// Two node processes: the client's connection part connects to the seed over
// loopback, with the link kinds its firewall facts give, and gives up on a
// data link that never comes up (nftables drops it) after 15 s of the fast
// clock, trying the node again later; a client that asks the seed, as a
// relay candidate, for other clients before the seed serves the source
// keeps it as a candidate and reaches it once the seed runs.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "common/BoundNodePair.h"
#include "common/ConnNodePair.h"
#include "common/DropNewTCP.h"
#include "common/TestProcess.h"
#include "common/TestUtil.h"

namespace {

using zvtest::TestProcess;

// Each test its own pair of addresses: ctest runs them side by side.
struct Addresses {
  const char* seed;
  const char* client;
};
const Addresses kLinkKinds = {"127.0.52.21", "127.0.52.22"};
const Addresses kDropped = {"127.0.52.23", "127.0.52.24"};
const Addresses kCandidate = {"127.0.60.21", "127.0.60.22"};
// The source both nodes serve (the helper's).
const char* const kSource = "5252525252525252525252525252525252525252";


// One tick of the client: the number of tries and the first one's words
// (node, stage, command link, data links).
struct Tick {
  std::string count;
  std::vector<std::string> first;
};
std::vector<std::string> words(const std::string& line);
Tick tick(TestProcess& node, int ms = 10000) {
  const std::string answer = zvtest::ask(node, "tick", "tries ", ms);
  Tick t;
  const size_t semi = answer.find("; ");
  t.count = answer.substr(0, semi);
  if (semi != std::string::npos) {
    const std::string rest = answer.substr(semi + 2);
    t.first = words(rest.substr(0, rest.find(';')));
  }
  return t;
}

// Type of link id once it is normal ("" when it did not come).
std::string normalType(TestProcess& node, const std::string& id, int ms = 20000) {
  const std::regex line("link " + id + " type (\\d) peer \\d+ STATE_NORMAL");
  std::string type;
  zvtest::waitFor(
      [&] {
        std::smatch m;
        const std::string all = node.output();
        if (!std::regex_search(all, m, line)) return false;
        type = m[1];
        return true;
      },
      ms);
  return type;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < line.size()) {
    const size_t end = line.find(' ', at);
    out.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

struct Pair {
  TestProcess seed, client;
  std::string seedUuid, seedAddr;

  // No root server answers at rs: the direct firewall test leaves the facts alone.
  void up(const zvtest::TempDir& dir, const Addresses& ips, const std::string& rs = "127.0.52.99:80:80") {
    zvtest::startConnNodes(dir, ips.seed, ips.client, rs, seed, client, seedUuid, seedAddr);
  }
  // The client knows the seed as a candidate with open firewalls and starts.
  void clientStarts(const std::string& firewall) {
    ASSERT_EQ(zvtest::ask(client, "firewall " + firewall + " 0", "firewall "), firewall + " 0");
    ASSERT_EQ(zvtest::ask(client, "peer " + seedUuid + " " + seedAddr + " 0 0", "peer "), "0");
    ASSERT_EQ(zvtest::ask(client, "start", "started"), "");
  }
};

// The client's try after its first tick: the command link's id.
std::string firstCmdLink(TestProcess& client) {
  const Tick t = tick(client);
  EXPECT_EQ(t.count, "1");
  return t.first.size() >= 3 ? t.first[2] : "";
}

TEST(DistConnectionNodes, CommandLinkDataLinkAndCreateACByFirewallFacts) {
  struct Case {
    const char* firewall;  // the client's firewall byte
    const char* cmdType;
    const char* dataType;
  } cases[] = {{"16", "1", "1"}, {"0", "2", "3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firewall);
    zvtest::TempDir dir;
    Pair pair;
    ASSERT_NO_FATAL_FAILURE(pair.up(dir, kLinkKinds));
    ASSERT_NO_FATAL_FAILURE(pair.clientStarts(c.firewall));
    TestProcess& client = pair.client;
    const std::string cmd = firstCmdLink(client);
    ASSERT_FALSE(cmd.empty()) << client.output();
    EXPECT_EQ(normalType(client, cmd), c.cmdType) << client.output();
    const Tick second = tick(client);
    ASSERT_EQ(second.count, "1");
    const std::vector<std::string>& t = second.first;
    ASSERT_EQ(t.size(), 4u) << client.output();
    EXPECT_EQ(t[1], "1");
    EXPECT_EQ(normalType(client, t[3]), c.dataType) << client.output();
    const Tick third = tick(client);
    ASSERT_EQ(third.count, "1");
    ASSERT_GE(third.first.size(), 2u);
    EXPECT_EQ(third.first[1], "2");
    // The seed sees both links come up and the 113 on the command link.
    EXPECT_TRUE(pair.seed.waitForOutput("command 3/113", 10000)) << pair.seed.output();
    const std::regex normal("link \\d+ type " + std::string(c.cmdType) + " peer " + cmd + " STATE_NORMAL");
    EXPECT_TRUE(std::regex_search(pair.seed.output(), normal)) << pair.seed.output();
    EXPECT_TRUE(pair.seed.waitForOutput(" peer " + t[3] + " STATE_NORMAL", 10000)) << pair.seed.output();
  }
}

TEST(DistConnectionNodes, ADataLinkThatNeverComesUpEndsTheTryAndTheNodeIsTriedAgain) {
  if (!zvtest::DropNewTCP::usable()) GTEST_SKIP() << "needs root and nft";
  zvtest::TempDir dir;
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(pair.up(dir, kDropped));
  ASSERT_NO_FATAL_FAILURE(pair.clientStarts("16"));
  TestProcess& client = pair.client;
  const std::string cmd = firstCmdLink(client);
  ASSERT_EQ(normalType(client, cmd), "1") << client.output();
  const std::string tcpPort = pair.seedAddr.substr(pair.seedAddr.find(':') + 1,
                                                   pair.seedAddr.rfind(':') - pair.seedAddr.find(':') - 1);
  zvtest::DropNewTCP drop(kDropped.seed, tcpPort, "cn52");
  ASSERT_TRUE(drop.ok());
  const Tick second = tick(client);
  ASSERT_EQ(second.count, "1");
  ASSERT_EQ(second.first.size(), 4u) << client.output();
  const std::string data = second.first[3];
  const Tick third = tick(client);
  ASSERT_EQ(third.count, "1");
  ASSERT_GE(third.first.size(), 2u);
  EXPECT_EQ(third.first[1], "1");
  EXPECT_TRUE(normalType(client, data, 1000).empty());
  ASSERT_EQ(zvtest::ask(client, "advance 15000", "advanced "), "15000");
  // The failed try asks the seed to try the client instead; that command
  // waits in the queue for a connection the rule holds up, without holding
  // up the thread that queued it.
  Tick afterEnd = tick(client, 30000);
  // Both links go; the data link once its own connect gives up, 15 real
  // seconds after it began. (This wait was 10 s while queueing blocked for
  // the queued connect's 7 s and so used up most of those seconds first.)
  for (const std::string& id : {cmd, data}) {
    const std::regex closed("link " + id + " type \\d peer \\d+ STATE_(CLOSED|ERROR)");
    EXPECT_TRUE(zvtest::waitFor([&] { return std::regex_search(client.output(), closed); }, 20000))
        << id << client.output();
  }
  // The node registry offers the node again 20 s after its last try: at
  // once when the connect's real seconds made that much, else 5 s later.
  if (afterEnd.count == "0") {
    ASSERT_EQ(zvtest::ask(client, "advance 5000", "advanced "), "5000");
    afterEnd = tick(client);
  }
  ASSERT_EQ(afterEnd.count, "1") << client.output();
  const std::vector<std::string>& again = afterEnd.first;
  ASSERT_GE(again.size(), 3u);
  EXPECT_EQ(again[0], pair.seedUuid);
  EXPECT_NE(again[2], cmd);
}

// The seed's UDP socket address "A.B.C.D:PORT" of its "A.B.C.D:TCP:UDP".
std::string udpOf(const std::string& addr) {
  return addr.substr(0, addr.find(':')) + addr.substr(addr.rfind(':'));
}

TEST(DistConnectionNodes, ACandidateThatStartsServingOnRequestIsAskedAgainAndReached) {
  zvtest::TempDir dir;
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(pair.up(dir, kCandidate, "127.0.60.99:20699:20699"));
  TestProcess& seed = pair.seed;
  TestProcess& client = pair.client;
  const std::string seedUdp = udpOf(pair.seedAddr);
  // The seed holds the source whole, but no source point of it runs yet.
  ASSERT_EQ(zvtest::ask(seed, "seed", "seeding "), "1");
  ASSERT_EQ(zvtest::ask(client, "firewall 0 0", "firewall "), "0 0");
  ASSERT_EQ(zvtest::ask(client, "start", "started"), "");
  ASSERT_EQ(zvtest::ask(client, "candidate " + pair.seedAddr + " udp", "candidate"), "");

  // The first tick asks the candidate, which starts serving (a seed start)
  // and says "ask again".
  EXPECT_EQ(tick(client).count, "0");
  EXPECT_TRUE(seed.waitForOutput(std::string("seed start ") + kSource + " 2", 10000))
      << seed.output();
  // Asked, the candidate left the set; the answer put it back.
  EXPECT_TRUE(zvtest::waitFor([&] { return zvtest::ask(client, "candidates", "candidates") == " " + seedUdp + ";"; },
                              10000))
      << client.output();
  EXPECT_EQ(zvtest::ask(client, "pri " + pair.seedUuid, "pri "), "-1");

  // The seed's source point runs; the client's next round asks it again and
  // the seed's connection part answers with the seed itself.
  ASSERT_EQ(zvtest::ask(seed, "start 5 8", "started"), "");
  const int asked = zvtest::occurrences(seed, "command 3/103");
  const int answers = zvtest::occurrences(client, "command 3/103");
  ASSERT_EQ(zvtest::ask(client, "advance 10000", "advanced "), "10000");
  EXPECT_EQ(tick(client).count, "0");
  ASSERT_TRUE(zvtest::waitFor([&] { return zvtest::occurrences(seed, "command 3/103") > asked; }, 10000))
      << seed.output();
  // Decoded before it is filed: the seed's ticks go on, a second of its
  // clock apart (its answers' pace), until the answer comes.
  bool answered = false;
  for (int round = 0; round < 10 && !answered; ++round) {
    ASSERT_EQ(zvtest::ask(seed, "advance 1001", "advanced "), "1001");
    EXPECT_EQ(tick(seed).count, "0");
    answered = zvtest::waitFor([&] { return zvtest::occurrences(client, "command 3/103") > answers; }, 1000);
  }
  ASSERT_TRUE(answered) << client.output();
  // Decoded first, stored then: the seed is an OC node of the client's source.
  EXPECT_TRUE(zvtest::waitFor([&] { return zvtest::ask(client, "pri " + pair.seedUuid, "pri ") != "-1"; }, 10000))
      << client.output();
  // Answered with nodes, the candidate is not held again.
  EXPECT_EQ(zvtest::ask(client, "candidates", "candidates"), ";");

  // A later tick reaches the seed: a command link, a data link, then the 113.
  const Tick first = tick(client);
  ASSERT_EQ(first.count, "1") << client.output();
  ASSERT_GE(first.first.size(), 3u);
  EXPECT_EQ(first.first[0], pair.seedUuid);
  // The kinds follow the firewall facts the seed gave of itself.
  const std::string cmdType = normalType(client, first.first[2]);
  ASSERT_FALSE(cmdType.empty()) << client.output();
  const Tick second = tick(client);
  ASSERT_EQ(second.first.size(), 4u) << client.output();
  EXPECT_EQ(normalType(client, second.first[3]), cmdType == "1" ? "1" : "3") << client.output();
  const Tick third = tick(client);
  ASSERT_GE(third.first.size(), 2u) << client.output();
  EXPECT_EQ(third.first[1], "2");
  EXPECT_TRUE(seed.waitForOutput("command 3/113", 10000)) << seed.output();
}

}  // namespace
