#ifndef ZV_TESTS_UPLOADNODEPAIR_H
#define ZV_TESTS_UPLOADNODEPAIR_H

// Two upload_node processes, a seed "a" and a downloader "b", linked and
// partnered the way peers of a source are: b is given a as a candidate, its
// connection part links to a (a command link and the data links the two
// roles want, bound on both sides by CmdCreateAC) and the partner search
// makes them partners (CmdForPartner), unless a seeds as a CDS node does
// (role state 6): such a peer is nobody's partner. Header only; the test's
// thread.
// Needs gtest.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/BoundNodePair.h"
#include "common/TestProcess.h"
#include "common/TestUtil.h"

namespace zvtest {

// A node's "links" answer when it holds one command link: the command link
// first, then its data links; empty unless the relation binds exactly
// wanted data links and the registry counts as many.
inline std::vector<std::string> oneCmdLink(TestProcess& node, size_t wanted) {
  std::istringstream answer(ask(node, "links", "links "));
  std::string count, registered, data;
  if (!(answer >> count >> registered >> data) || count != "1" || data != std::to_string(wanted) + ";") return {};
  std::vector<std::string> out;
  std::string id;
  while (answer >> id) out.push_back(id);
  if (out.size() != wanted + 1) return {};
  return out;
}

struct UploadPair {
  TestProcess a, b;
  std::string aUuid, aAddr;
  // Each side's command link, then its data links, as that side knows them.
  std::vector<std::string> aLinks, bLinks;
  // b's data link whose peer is a's first data link: where a's pushes come.
  std::string bFirst;

  const std::string& aCmd() const { return aLinks[0]; }
  const std::string& bCmd() const { return bLinks[0]; }

  // Starts both under dir on their own addresses, with a root server at
  // rsIp that nobody answers, and waits for the links (wanted data links)
  // and, with partnered, the partnership. Fails fatally (wrap in
  // ASSERT_NO_FATAL_FAILURE).
  void up(const TempDir& dir, const std::string& aIp, const std::string& bIp, const std::string& rsIp,
          const std::vector<std::string>& aMore, const std::vector<std::string>& bMore, bool partnered = true,
          size_t wanted = 5) {
    const std::string host = helperPath("upload_node");
    const std::string rs = rsIp + ":80:80";
    std::vector<std::string> aArgs = {host, "--workdir", dir.file("a"), "--ip", aIp, "--rs", rs};
    aArgs.insert(aArgs.end(), aMore.begin(), aMore.end());
    std::vector<std::string> bArgs = {host, "--workdir", dir.file("b"), "--ip", bIp, "--rs", rs};
    bArgs.insert(bArgs.end(), bMore.begin(), bMore.end());
    ASSERT_TRUE(a.start(aArgs));
    ASSERT_TRUE(a.waitForOutput("node ", 30000)) << a.output();
    ASSERT_TRUE(b.start(bArgs));
    ASSERT_TRUE(b.waitForOutput("node ", 30000)) << b.output();
    std::istringstream line(a.lineAfter("node "));
    std::string on;
    ASSERT_TRUE(line >> aUuid >> on >> aAddr && on == "on") << a.output();

    // Open firewalls: b's check and links go straight out.
    ASSERT_EQ(ask(b, "firewall 0 0", "firewall "), "0 0");
    ASSERT_EQ(ask(b, "peer " + aUuid + " " + aAddr + " 0 0", "peer "), "0");
    ASSERT_TRUE(waitFor([&] { return !(bLinks = oneCmdLink(b, wanted)).empty(); }, 30000)) << b.output();
    ASSERT_TRUE(waitFor([&] { return !(aLinks = oneCmdLink(a, wanted)).empty(); }, 10000)) << a.output();
    bFirst = linkWithPeer(b, aLinks[1]);
    ASSERT_FALSE(bFirst.empty()) << b.output();
    if (!partnered) return;
    // The partner search runs every 2 s on each side.
    ASSERT_TRUE(waitFor([&] { return ask(b, "partners", "partners ") == "1 " + bCmd(); }, 20000))
        << b.output() << a.output();
    ASSERT_TRUE(waitFor([&] { return ask(a, "partners", "partners ") == "1 " + aCmd(); }, 20000)) << a.output();
  }
};

}  // namespace zvtest

#endif
