#ifndef ZV_TESTS_BOUNDNODEPAIR_H
#define ZV_TESTS_BOUNDNODEPAIR_H

// Two node helper processes (linkrel_node) talking over their
// consoles: the second opens a TCP command link and two pseudo-TCP data
// links to the first and both bind them for their source. Header only; the
// test's thread. Needs gtest.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "common/TestProcess.h"
#include "common/TestUtil.h"

namespace zvtest {

// How often text occurs in the node's output.
inline int occurrences(TestProcess& node, const std::string& text) {
  const std::string all = node.output();
  int n = 0;
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size())) ++n;
  return n;
}

// The id of the node's link whose peer link is peerId once it is normal; "" when it did not come.
inline std::string linkWithPeer(TestProcess& node, const std::string& peerId, int ms = 20000) {
  const std::regex line("link (\\d+) peer " + peerId + " STATE_NORMAL");
  std::string id;
  waitFor(
      [&] {
        std::smatch m;
        const std::string all = node.output();
        if (!std::regex_search(all, m, line)) return false;
        id = m[1];
        return true;
      },
      ms);
  return id;
}

// Sends command and waits for the answer that begins with reply; the rest of its line.
inline std::string ask(TestProcess& node, const std::string& command, const std::string& reply, int ms = 10000) {
  const std::string key = "\n" + reply;
  const int before = occurrences(node, key);
  EXPECT_TRUE(node.send(command)) << command;
  if (!waitFor([&] { return occurrences(node, key) > before; }, ms)) return "(no answer to " + command + ")";
  const std::string all = node.output();
  size_t at = all.find(key);
  for (int i = 0; i < before; ++i) at = all.find(key, at + key.size());
  at += key.size();
  return all.substr(at, all.find('\n', at) - at);
}

inline std::string nodeUuid(TestProcess& node) {
  const std::string rest = node.lineAfter("node ");
  return rest.substr(0, rest.find(' '));
}

// Two nodes with a command link and two pseudo-TCP data links bound on both
// sides. "b" opened the links; bId / aId name them on each side.
struct BoundPair {
  TestProcess a, b;
  std::string aUuid, bUuid;
  std::string bCmd, bData1, bData2;
  std::string aCmd, aData1, aData2;

  // Starts both helper programs from argv prefixes (a namespace's "ip netns
  // exec" or none), each with its own further arguments.
  void up(const std::vector<std::string>& aPrefix, const std::vector<std::string>& bPrefix, const std::string& aIp,
          const std::string& bIp, const TempDir& dir, const std::string& helper = "linkrel_node",
          const std::vector<std::string>& aMore = {}, const std::vector<std::string>& bMore = {}) {
    const std::string host = helperPath(helper);
    const std::string rs = aIp + ":80:80";
    std::vector<std::string> aArgs = aPrefix;
    for (const std::string& s : {host, std::string("--workdir"), dir.file("a"), std::string("--ip"), aIp,
                                 std::string("--rs"), rs})
      aArgs.push_back(s);
    aArgs.insert(aArgs.end(), aMore.begin(), aMore.end());
    std::vector<std::string> bArgs = bPrefix;
    for (const std::string& s : {host, std::string("--workdir"), dir.file("b"), std::string("--ip"), bIp,
                                 std::string("--rs"), rs})
      bArgs.push_back(s);
    bArgs.insert(bArgs.end(), bMore.begin(), bMore.end());
    ASSERT_TRUE(a.start(aArgs));
    ASSERT_TRUE(a.waitForOutput("node ", 30000)) << a.output();
    ASSERT_TRUE(b.start(bArgs));
    ASSERT_TRUE(b.waitForOutput("node ", 30000)) << b.output();
    aUuid = nodeUuid(a);
    bUuid = nodeUuid(b);

    bCmd = ask(b, "open 1 " + rs, "opened ");
    bData1 = ask(b, "open 3 " + rs, "opened ");
    bData2 = ask(b, "open 3 " + rs, "opened ");
    for (const std::string* id : {&bCmd, &bData1, &bData2})
      ASSERT_TRUE(b.waitForOutput("link " + *id + " peer ", 20000)) << b.output();
    aCmd = linkWithPeer(a, bCmd);
    aData1 = linkWithPeer(a, bData1);
    aData2 = linkWithPeer(a, bData2);
    ASSERT_FALSE(aCmd.empty() || aData1.empty() || aData2.empty()) << a.output();
    for (const std::string* id : {&bCmd, &bData1, &bData2}) {
      const std::regex normal("link " + *id + " peer \\d+ STATE_NORMAL");
      ASSERT_TRUE(waitFor([&] { return std::regex_search(b.output(), normal); }, 20000)) << b.output();
    }
    ASSERT_EQ(ask(b, "bind " + aUuid + " 1 " + bCmd + " " + bData1 + " " + bData2, "bind "), "0 0 0");
    ASSERT_EQ(ask(a, "bind " + bUuid + " 0 " + aCmd + " " + aData1 + " " + aData2, "bind "), "0 0 0");
  }
};

}  // namespace zvtest

#endif
