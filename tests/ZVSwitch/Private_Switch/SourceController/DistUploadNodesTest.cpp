// A seed node and a downloading node that linked and became partners on
// their own: the downloader's "DR" lists come back as "SD" on the same data
// link in request order with the file's bytes, indexes beyond the file as
// one CmdFailedIndex a tick on the command link, which the downloader's
// handler hands to its data-download part under its own ids; the seed's held
// ranges (each second) and link information (every ten seconds) reach the
// downloader's link registry, and a CDS seed stops its pushes once the
// downloader, seeing them repeat, asks it to.

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/BoundNodePair.h"
#include "common/TestProcess.h"
#include "common/TestUtil.h"
#include "common/UnitFormat.h"
#include "common/UploadNodePair.h"

namespace {

using zvtest::ask;
using zvtest::occurrences;
using zvtest::UploadPair;

const uint32_t STEP = 4096;
// Eleven pieces, the last one 1000 bytes.
const uint64_t LENGTH = 10 * STEP + 1000;

uint64_t pieceStart(uint64_t n) { return n * STEP + 1; }

std::string join(const std::vector<uint64_t>& indexes, const char* sep) {
  std::string out;
  for (uint64_t i : indexes) out += (out.empty() ? "" : sep) + std::to_string(i);
  return out;
}

// The node's lines that begin with prefix, in order, without the prefix.
std::vector<std::string> linesAfter(zvtest::TestProcess& node, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream all(node.output());
  std::string line;
  while (std::getline(all, line))
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line.substr(prefix.size()));
  return out;
}

std::vector<std::string> sizes() { return {"--length", std::to_string(LENGTH), "--step", std::to_string(STEP)}; }

TEST(DistUploadNodes, ASeedServesRequestsAndPushesItsRangesToItsPartner) {
  zvtest::TempDir dir;
  const std::string data = zvtest::patternBytes(LENGTH, 55);
  const std::string file = dir.file("seed.bin");
  zvtest::writeFile(file, data);
  std::vector<std::string> seed = sizes();
  seed.push_back("--seed");
  seed.push_back(file);
  UploadPair pair;
  ASSERT_NO_FATAL_FAILURE(pair.up(dir, "127.0.61.11", "127.0.61.12", "127.0.61.250", seed, sizes()));
  zvtest::TestProcess& a = pair.a;
  zvtest::TestProcess& b = pair.b;
  const std::string link = pair.bFirst;

  // Every piece, the last first, then the rest in order: served as asked.
  std::vector<uint64_t> first = {pieceStart(10)};
  std::vector<uint64_t> rest;
  for (uint64_t n = 0; n < 10; ++n) rest.push_back(pieceStart(n));
  EXPECT_EQ(ask(b, "dr " + link + " 7 " + join(first, " "), "dr "), "1");
  EXPECT_EQ(ask(b, "dr " + link + " 8 " + join(rest, " "), "dr "), "1");
  const std::string sdPrefix = "sd " + link + " ";
  ASSERT_TRUE(zvtest::waitFor([&] { return linesAfter(b, sdPrefix).size() >= 11; }, 20000)) << b.output();
  std::vector<std::string> expected;
  std::vector<uint64_t> order = first;
  order.insert(order.end(), rest.begin(), rest.end());
  for (uint64_t index : order) {
    const std::string piece = data.substr(index - 1, STEP);
    const uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(piece.data()), static_cast<uInt>(piece.size()));
    expected.push_back(std::to_string(index) + " " + (index == order.front() ? "7" : "8") + " " +
                       std::to_string(piece.size()) + " " + std::to_string(crc));
  }
  EXPECT_EQ(linesAfter(b, sdPrefix), expected);
  EXPECT_EQ(occurrences(b, "sd "), 11) << b.output();

  // Indexes beyond the file: 255 in the first tick's report, the rest in
  // the next one; the handler finds the data link under the command link
  // it came on and hands both, as this node knows them, to the part.
  std::vector<uint64_t> beyond, more;
  for (uint64_t n = 20; n < 20 + 255; ++n) beyond.push_back(pieceStart(n));
  for (uint64_t n = 300; n < 340; ++n) more.push_back(pieceStart(n));
  EXPECT_EQ(ask(b, "dr " + link + " 9 " + join(beyond, " "), "dr "), "1");
  EXPECT_EQ(ask(b, "dr " + link + " 10 " + join(more, " "), "dr "), "1");
  ASSERT_TRUE(zvtest::waitFor([&] { return linesAfter(b, "failed ").size() >= 2; }, 20000)) << b.output();
  std::vector<uint64_t> all = beyond;
  all.insert(all.end(), more.begin(), more.end());
  const std::string where = pair.bCmd() + " " + link + " ";
  const std::vector<std::string> reports = linesAfter(b, "failed ");
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], where + join(std::vector<uint64_t>(all.begin(), all.begin() + 255), ","));
  EXPECT_EQ(reports[1], where + join(std::vector<uint64_t>(all.begin() + 255, all.end()), ","));

  // The seed's ranges come with its pushes, on its first data link, each
  // second of its clock.
  const std::string push = "push P " + link;
  ASSERT_TRUE(zvtest::waitFor([&] { return occurrences(b, push) >= 1; }, 10000)) << b.output();
  EXPECT_EQ(ask(b, "peerpi " + pair.bCmd(), "peerpi "), "0 1-" + std::to_string(pieceStart(10)));
  for (int round = 0; round < 3; ++round) {
    const int before = occurrences(b, push);
    EXPECT_EQ(ask(a, "advance 1000", "advance "), "1000");
    EXPECT_TRUE(zvtest::waitFor([&] { return occurrences(b, push) > before; }, 5000)) << round << b.output();
  }
  // Its link information every ten seconds.
  const std::string li = "push L " + link;
  ASSERT_TRUE(zvtest::waitFor([&] { return occurrences(b, li) >= 1; }, 10000)) << b.output();
  const int liBefore = occurrences(b, li);
  EXPECT_EQ(ask(a, "advance 10000", "advance "), "10000");
  EXPECT_TRUE(zvtest::waitFor([&] { return occurrences(b, li) > liBefore; }, 5000)) << b.output();
  // Nothing on the other data links.
  EXPECT_EQ(occurrences(b, "push P "), occurrences(b, push)) << b.output();
  EXPECT_EQ(occurrences(b, "push L "), occurrences(b, li)) << b.output();

  EXPECT_EQ(b.stop(), 0) << b.output();
  EXPECT_EQ(a.stop(), 0) << a.output();
}

// A CDS seed pushes no piece ranges: its link information carries them.
// It is nobody's partner; the downloader, whose play part is active, sees the same ranges come
// again and sends CmdStopInfoPush; the seed, holding its data file, pushes
// nothing more on that link.
TEST(DistUploadNodes, ACdsSeedStopsItsPushesWhenThePartnerSeesThemRepeat) {
  zvtest::TempDir dir;
  const std::string file = dir.file("seed.bin");
  zvtest::writeFile(file, zvtest::patternBytes(LENGTH, 56));
  std::vector<std::string> seed = sizes();
  for (const char* s : {"--seed", file.c_str(), "--cds-seed"}) seed.push_back(s);
  UploadPair pair;
  ASSERT_NO_FATAL_FAILURE(pair.up(dir, "127.0.61.21", "127.0.61.22", "127.0.61.250", seed, sizes(), false));
  zvtest::TestProcess& a = pair.a;
  zvtest::TestProcess& b = pair.b;
  const std::string li = "push L " + pair.bFirst;
  ASSERT_TRUE(zvtest::waitFor([&] { return occurrences(b, li) >= 1; }, 10000)) << b.output();
  EXPECT_EQ(ask(b, "peerpi " + pair.bCmd(), "peerpi "), "0 1-" + std::to_string(pieceStart(10)));
  EXPECT_EQ(occurrences(b, "push P "), 0);
  EXPECT_EQ(ask(a, "infostopped " + pair.aCmd(), "infostopped "), "0");

  // Ten seconds on, the same ranges again: the downloader asks the seed to stop.
  EXPECT_EQ(ask(a, "advance 10000", "advance "), "10000");
  EXPECT_TRUE(zvtest::waitFor([&] { return ask(a, "infostopped " + pair.aCmd(), "infostopped ") == "1"; }, 10000))
      << a.output() << b.output();
  // What was on its way has come once a request behind it is answered.
  EXPECT_EQ(ask(b, "dr " + pair.bFirst + " 1 1", "dr "), "1");
  ASSERT_TRUE(b.waitForOutput("sd " + pair.bFirst + " 1 1 ", 10000)) << b.output();
  const int before = occurrences(b, li);
  for (int round = 0; round < 2; ++round) EXPECT_EQ(ask(a, "advance 10000", "advance "), "10000");
  // A push due now would go out on the seed's next ticks (every 50 ms),
  // before a request sent after them is answered on the same stream.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ask(b, "dr " + pair.bFirst + " 2 1", "dr "), "1");
  ASSERT_TRUE(b.waitForOutput("sd " + pair.bFirst + " 1 2 ", 10000)) << b.output();
  EXPECT_EQ(occurrences(b, "push L "), before) << b.output();
  // The downloader's partner search, due every 2 s, took the seed for none.
  EXPECT_EQ(ask(b, "partners", "partners "), "0");

  EXPECT_EQ(b.stop(), 0) << b.output();
  EXPECT_EQ(a.stop(), 0) << a.output();
}

}  // namespace
