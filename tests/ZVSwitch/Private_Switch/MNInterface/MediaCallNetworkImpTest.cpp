#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Private_Switch/MNInterface/MediaCallNetworkImp.h"
#include "common/FakeSourcePoints.h"
#include "common/LogCapture.h"

namespace sw = P2P::Switch;
using Facts = P2P::Switch::SourcePointAccess::Facts;

namespace {

const char* const kId = "0123456789012345678901234567890123456789";
const uint64_t kFileLen = 1000000;
const uint32_t kRawMeta = 1000;

Facts onDemand(int kind = 2) {
  Facts f;
  f.roleCode = 4;
  f.bufferKind = kind;
  f.step = 2048;
  f.hasDataDownload = true;
  return f;
}

// A valid file source of kFileLen bytes with kRawMeta bytes of raw meta.
void makeValid(SourceStream* stream) {
  P2P::Network::Source source = stream->getSource();
  source.setUUID(kId);
  source.setOriginalLen(kFileLen);
  source.setFileName(L"movie.wmv", true);
  source.setOK();
  stream->setSource(source);
  stream->setRawMetaLen(kRawMeta);
}

struct Seek : ::testing::Test {
  zvtest::FakeSourcePoints points;
  sw::MediaCallNetworkImp media;
  SourceStream* addValid(const Facts& facts) {
    SourceStream* stream = points.add(kId, facts).stream;
    makeValid(stream);
    return stream;
  }
};

}  // namespace

TEST_F(Seek, RefusalTable) {
  EXPECT_EQ(media.setPlayPosition(kId, 5000), -3102);

  struct Case {
    const char* what;
    int roleCode, bufferKind;
    bool valid;
    uint64_t position;
    int result;
  } cases[] = {
      {"live buffer", 4, 1, true, 5000, -3290},
      {"file buffer", 4, 0, true, 5000, -3290},
      {"not a player's role", 2, 2, true, 5000, -3290},
      {"source not valid", 4, 3, false, 5000, -205},
      {"one byte below the raw meta", 4, 2, true, kRawMeta - 1, -3289},
      {"one byte past the file", 4, 3, true, kFileLen + 1, -3289},
      {"at the raw meta", 4, 3, true, kRawMeta, 0},
  };
  for (const Case& c : cases) {
    Facts f = onDemand(c.bufferKind);
    f.roleCode = c.roleCode;
    SourceStream* stream = points.add(kId, f).stream;
    if (c.valid) makeValid(stream);
    EXPECT_EQ(media.setPlayPosition(kId, c.position), c.result) << c.what;
  }
}

TEST_F(Seek, TheFileLengthAimsAtTheIndexAndSetsTheFlag) {
  SourceStream* stream = addValid(onDemand(3));
  zvtest::LogCapture log;
  EXPECT_EQ(media.setPlayPosition(kId, kFileLen), 0);
  EXPECT_TRUE(stream->isGettingIndex());
  EXPECT_NE(log.text().find("******set play position to MetaIndex\n"), std::string::npos);

  // A seek back into the data ends the index fetch.
  EXPECT_EQ(media.setPlayPosition(kId, kRawMeta + 10), 0);
  EXPECT_FALSE(stream->isGettingIndex());
  EXPECT_NE(log.text().find("******Getting Index Finished\n"), std::string::npos);
}

TEST_F(Seek, RoundsToAPieceStartAndRestartsTheFetching) {
  addValid(onDemand());
  EXPECT_EQ(media.setPlayPosition(kId, kRawMeta + 5000), 0);
  // 5000 bytes into the data lie in the piece starting at 4096, index 4097.
  const std::vector<std::string> expected = {"setPlayPosition " + std::string(kId) + " 4097",
                                             "setNextPosition " + std::string(kId) + " 4097",
                                             "playPositionChanged " + std::string(kId),
                                             "clearLastTryTime " + std::string(kId)};
  EXPECT_EQ(points.calls, expected);
}

TEST_F(Seek, FetchingRestartsOnlyWhenThePositionMoved) {
  struct Case {
    const char* what;
    uint64_t before, clampTo;
    bool hasDataDownload;
    std::vector<std::string> after;
  } cases[] = {
      // Asked 4097 while playing at 8193, and the buffer stays there: nothing moved.
      {"kept where it was", 8193, 8193, true, {"setPlayPosition"}},
      {"moved back", 8193, 0, true, {"setPlayPosition", "setNextPosition", "playPositionChanged", "clearLastTryTime"}},
      {"forward without a data download", 1, 0, false, {"setPlayPosition", "playPositionChanged", "clearLastTryTime"}},
  };
  for (const Case& c : cases) {
    Facts f = onDemand();
    f.hasDataDownload = c.hasDataDownload;
    SourceStream* stream = points.add(kId, f).stream;
    makeValid(stream);
    points.find(kId)->playPosition = c.before;
    points.find(kId)->clampTo = c.clampTo;
    points.calls.clear();
    EXPECT_EQ(media.setPlayPosition(kId, kRawMeta + 5000), 0) << c.what;
    std::vector<std::string> names;
    for (const std::string& call : points.calls) names.push_back(call.substr(0, call.find(' ')));
    EXPECT_EQ(names, c.after) << c.what;
  }
}
