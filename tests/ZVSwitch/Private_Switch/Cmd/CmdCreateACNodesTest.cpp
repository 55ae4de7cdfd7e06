// Two node processes: a downloader's connection part links to a seed of one
// package (or media file); the seed's CmdCreateAC binds the data links and
// the downloader asks for more until it holds the number the two roles
// want; the downloader's CmdCheckOC to the seed leaves the seed's rating as
// its try priority; the two become partners and the downloader's window
// allocation offers its data links over the seed's ranges; a seed restarted
// with its uuid links again at once.

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/BoundNodePair.h"
#include "common/ConnNodePair.h"
#include "common/TestProcess.h"
#include "common/TestUtil.h"

namespace {

using zvtest::TestProcess;

struct Addresses {
  const char* seed;
  const char* client;
};

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < line.size()) {
    const size_t end = line.find(' ', at);
    if (end != at) out.push_back(line.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return out;
}

// "links N registered D; CMD DATA...; ..." as the command links with their
// bound data links, and D.
struct Links {
  std::vector<std::vector<std::string> > cmd;
  std::string registered;
};
Links links(TestProcess& node) {
  const std::string answer = zvtest::ask(node, "links", "links ");
  Links l;
  std::vector<std::string> parts;
  size_t at = 0;
  while (true) {
    const size_t semi = answer.find("; ", at);
    parts.push_back(answer.substr(at, semi == std::string::npos ? std::string::npos : semi - at));
    if (semi == std::string::npos) break;
    at = semi + 2;
  }
  const std::vector<std::string> head = words(parts[0]);
  if (head.size() == 3) l.registered = head[2];
  for (size_t i = 1; i < parts.size(); ++i) l.cmd.push_back(words(parts[i]));
  return l;
}

// One command link with wanted data links bound and registered.
bool holds(const Links& l, size_t wanted) {
  return l.cmd.size() == 1 && l.cmd[0].size() == wanted + 1 && l.registered == std::to_string(wanted);
}

}  // namespace

TEST(CmdCreateACNodes, ADownloaderHoldsOneCommandLinkAndTheWantedDataLinksToASeed) {
  struct Case {
    const char* name;
    Addresses ips;
    const char* kind;  // start's words after the role
    size_t wanted;
  } cases[] = {
      {"a package", {"127.0.53.61", "127.0.53.62"}, "", 5},
      {"a media file", {"127.0.53.63", "127.0.53.64"}, " media", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zvtest::TempDir dir;
    TestProcess seed, client;
    std::string seedUuid, seedAddr;
    // No root server answers there: the firewall facts stay as set.
    ASSERT_NO_FATAL_FAILURE(
        zvtest::startConnNodes(dir, c.ips.seed, c.ips.client, "127.0.53.99:80:80", seed, client, seedUuid, seedAddr));

    // The seed holds 3 tenths of a second of its byte rate ahead of the
    // downloader, which starts at piece 0: its rating of the seed is 3.
    ASSERT_EQ(zvtest::ask(seed, std::string("start 5") + c.kind + " 983040", "started"), "");
    // Open firewalls: the check goes straight out (a firewalled node queues
    // it for the switch's timer, which this helper does not run).
    ASSERT_EQ(zvtest::ask(client, "firewall 0 0", "firewall "), "0 0");
    ASSERT_EQ(zvtest::ask(client, std::string("start 4") + c.kind, "started"), "");
    ASSERT_EQ(zvtest::ask(client, "tick", "tries "), "0");
    ASSERT_EQ(zvtest::ask(client, "peer " + seedUuid + " " + seedAddr + " 0 0", "peer "), "0");
    ASSERT_EQ(zvtest::ask(client, "pri " + seedUuid, "pri "), "255");
    // The validity check is due: it goes out beside the first try.
    ASSERT_EQ(zvtest::ask(client, "advance 30001", "advanced "), "30001");
    zvtest::ask(client, "tick", "tries ");
    EXPECT_TRUE(seed.waitForOutput("command 3/105", 10000)) << seed.output();
    EXPECT_TRUE(client.waitForOutput("command 3/105", 10000)) << client.output();
    EXPECT_TRUE(zvtest::waitFor([&] { return zvtest::ask(client, "pri " + seedUuid, "pri ") == "3"; }, 5000))
        << client.output();

    // Ticks until the downloader holds its data links.
    bool done = false;
    for (int i = 0; i < 60 && !done; ++i) {
      zvtest::ask(client, "tick", "tries ");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      done = holds(links(client), c.wanted);
    }
    const Links atClient = links(client);
    EXPECT_TRUE(holds(atClient, c.wanted)) << client.output();
    // More ticks ask for nothing more.
    for (int i = 0; i < 3; ++i) zvtest::ask(client, "tick", "tries ");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(holds(links(client), c.wanted)) << client.output();
    // The seed binds and registers the same links under its own ids.
    EXPECT_TRUE(zvtest::waitFor([&] { return holds(links(seed), c.wanted); }, 5000)) << seed.output();
    seed.send("Q");
    client.send("Q");
  }
}

// Linked as above, the downloader's partner search asks the seed; both
// partner tables then hold the command link, and once the seed has pushed
// its held ranges the downloader's window allocation offers its data links
// to the seed with windows over them.
TEST(CmdCreateACNodes, ASeedAndADownloaderBecomePartnersAndTheDataLinksGetWindows) {
  zvtest::TempDir dir;
  TestProcess seed, client;
  std::string seedUuid, seedAddr;
  // No root server answers there.
  ASSERT_NO_FATAL_FAILURE(zvtest::startConnNodes(dir, "127.0.54.200", "127.0.54.201", "127.0.54.250:80:80", seed,
                                                 client, seedUuid, seedAddr));
  ASSERT_EQ(zvtest::ask(seed, "start 5 983040", "started"), "");
  ASSERT_EQ(zvtest::ask(client, "firewall 0 0", "firewall "), "0 0");
  ASSERT_EQ(zvtest::ask(client, "start 4", "started"), "");
  ASSERT_EQ(zvtest::ask(client, "peer " + seedUuid + " " + seedAddr + " 0 0", "peer "), "0");
  bool linked = false;
  for (int i = 0; i < 60 && !linked; ++i) {
    zvtest::ask(client, "tick", "tries ");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    linked = holds(links(client), 5);
  }
  const Links atClient = links(client);
  ASSERT_TRUE(holds(atClient, 5)) << client.output();
  ASSERT_TRUE(zvtest::waitFor([&] { return holds(links(seed), 5); }, 5000)) << seed.output();
  const std::string clientCmd = atClient.cmd[0][0];

  // The partner search runs as soon as the command link is attached, not
  // its 2 s period later: its CmdForPartner is answered with the seed's
  // pushed ranges.
  zvtest::ask(client, "tick", "tries ");
  EXPECT_TRUE(zvtest::waitFor([&] { return zvtest::ask(client, "partners", "partners ") == "1 " + clientCmd; }, 10000))
      << client.output() << seed.output();
  EXPECT_TRUE(zvtest::waitFor([&] { return zvtest::ask(seed, "partners", "partners ") == "1 " + links(seed).cmd[0][0]; },
                              5000))
      << seed.output();
  for (TestProcess* node : {&seed, &client}) {
    zvtest::ask(*node, "dump", "dumped");
    EXPECT_NE(node->output().find("%% partner:1 apie:"), std::string::npos) << node->output();
  }

  // The seed's pushes (one a second) keep them and carry its grade, its
  // partner count.
  // The answer alone left flag and grade 0.
  EXPECT_EQ(zvtest::ask(client, "partner " + clientCmd, "partner "), "0 0");
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(zvtest::ask(seed, "advance 1001", "advanced "), "1001");
    zvtest::ask(seed, "push", "pushed ");
  }
  EXPECT_TRUE(zvtest::waitFor(
      [&] {
        const std::vector<std::string> record = words(zvtest::ask(client, "partner " + clientCmd, "partner "));
        return record.size() == 2 && record[1] == "1";
      },
      3000))
      << client.output();
  bool offered = false;
  for (int i = 0; i < 50 && !offered; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::string answer = zvtest::ask(client, "cwnd 8", "cwnd ");
    offered = answer != "0" && answer.compare(0, 2, "0;") != 0;
  }
  const std::vector<std::string> cwnd = words(zvtest::ask(client, "cwnd 8", "cwnd "));
  // The sum, then the command link with its five data links.
  ASSERT_GE(cwnd.size(), 7u) << client.output();
  EXPECT_NE(cwnd[0], "0;");
  EXPECT_EQ(cwnd[1], clientCmd);
  EXPECT_EQ(std::vector<std::string>(cwnd.begin() + 2, cwnd.end()),
            std::vector<std::string>(atClient.cmd[0].begin() + 1, atClient.cmd[0].end()))
      << client.output();
  // Pieces 1 to 8 (step 4096) lie in the seed's pushed range 1-983040 and
  // within one window's width (30 pieces).
  EXPECT_EQ(zvtest::ask(client, "cwnd 8", "windows "), "1 1-28673") << client.output();
  seed.send("Q");
  client.send("Q");
}

// A seed restarted with its uuid on its address links to the downloader again
// within seconds: the downloader's command link to the old process still
// looks open (a link over UDP hears nothing of the end until its 30 s health
// check), is asked, stays silent and gives way. It used to refuse the new
// link (3216) until that health check; a restart within the same second also
// draws the old link ids again, which the downloader answered with its old
// links.
TEST(CmdCreateACNodes, ASeedRestartedWithItsUuidLinksAgainWithinSeconds) {
  const char* const seedIp = "127.0.167.10";
  const std::string rs = "127.0.167.99:80:80";  // no root server answers there
  zvtest::TempDir dir;
  TestProcess seed, client;
  std::string seedUuid, seedAddr;
  ASSERT_NO_FATAL_FAILURE(zvtest::startConnNodes(dir, seedIp, "127.0.167.11", rs, seed, client, seedUuid, seedAddr));
  std::string clientUuid, clientAddr, on;
  std::istringstream clientLine(client.lineAfter("node "));
  ASSERT_TRUE(clientLine >> clientUuid >> on >> clientAddr) << client.output();

  ASSERT_EQ(zvtest::ask(seed, "start 5 983040", "started"), "");
  ASSERT_EQ(zvtest::ask(client, "firewall 0 0", "firewall "), "0 0");
  ASSERT_EQ(zvtest::ask(client, "start 4", "started"), "");
  ASSERT_EQ(zvtest::ask(client, "peer " + seedUuid + " " + seedAddr + " 0 0", "peer "), "0");
  bool linked = false;
  for (int i = 0; i < 60 && !linked; ++i) {
    zvtest::ask(client, "tick", "tries ");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    linked = holds(links(client), 5);
  }
  ASSERT_TRUE(linked) << client.output();
  const std::string oldCmd = links(client).cmd[0][0];

  // Gone without a word, then back from the same folder and address.
  seed.kill();
  TestProcess again;
  ASSERT_TRUE(again.start({zvtest::helperPath("conn_node"), "--workdir", dir.file("seed"), "--ip", seedIp, "--rs", rs}));
  ASSERT_TRUE(again.waitForOutput("node ", 30000)) << again.output();
  std::istringstream againLine(again.lineAfter("node "));
  std::string againUuid;
  ASSERT_TRUE(againLine >> againUuid) << again.output();
  ASSERT_EQ(againUuid, seedUuid);
  ASSERT_EQ(zvtest::ask(again, "start 5 983040", "started"), "");
  ASSERT_EQ(zvtest::ask(again, "firewall 0 0", "firewall "), "0 0");
  ASSERT_EQ(zvtest::ask(again, "peer " + clientUuid + " " + clientAddr + " 0 0", "peer "), "0");

  const auto begin = std::chrono::steady_clock::now();
  auto clientHoldsNewLink = [&] {
    const Links l = links(client);
    return holds(l, 5) && l.cmd[0][0] != oldCmd;
  };
  bool relinked = false;
  while (!relinked && std::chrono::steady_clock::now() - begin < std::chrono::seconds(5)) {
    zvtest::ask(again, "tick", "tries ");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    relinked = holds(links(again), 5) && clientHoldsNewLink();
  }
  EXPECT_TRUE(relinked) << "after "
                        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                  begin)
                               .count()
                        << " ms\n"
                        << again.output() << client.output();
  again.send("Q");
  client.send("Q");
}
