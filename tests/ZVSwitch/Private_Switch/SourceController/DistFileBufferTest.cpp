#include <ace/Message_Block.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/Source.h"
#include "Private_Security/SecurityManager.h"
#include "Private_Switch/DistControl/BufferLRUManager.h"
#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistTaskManager.h"
#include "Private_Switch/DistControl/MultiFileStruct.h"
#include "Private_Switch/DistControl/SeedDirManager.h"
#include "Private_Switch/DistSeed/DistSeed.h"
#include "Private_Switch/SourceController/DistFileBuffer.h"
#include "Private_System/MessageHandler.h"
#include "Private_System/MessageManager.h"
#include "ZVSwitch/Private_Switch/DistControl/DistFileTestUtil.h"
#include "common/DistNode.h"
#include "common/PrivateMounts.h"
#include "common/TestUtil.h"
#include "platform/Clock.h"

namespace sw = P2P::Switch;
using disttest::patternBytes;
using disttest::wide;
using P2P::Network::IndexTandem;
using P2P::Network::NodeInformation;

namespace {

// Something else fills folder's file system: a filler file grows until no
// byte more fits.
bool fillFileSystem(const std::string& folder) {
  std::string filler(4096, 'f');
  FILE* f = fopen((folder + "filler").c_str(), "ab");
  if (f == nullptr) return false;
  while (fwrite(filler.data(), 1, filler.size(), f) == filler.size() && fflush(f) == 0) {
  }
  fclose(f);
  return true;
}

const char kU[] = "0123456789abcdef0123456789abcdef01234567";
const uint64_t MiB = 1048576;

// What the buffer posts to its state handler.
class StateRecorder : public P2P::System::MessageHandler {
 public:
  void onMessage(P2P::System::Message* msg) override {
    std::lock_guard<std::mutex> g(m_);
    types.push_back(msg->type);
    if (msg->type == sw::DistFileBuffer::MSG_PIECE_LOST) {
      IndexTandem* range = static_cast<IndexTandem*>(msg->parameter);
      lost.push_back(*range);
      delete range;
    }
  }
  int count(unsigned int type) {
    std::lock_guard<std::mutex> g(m_);
    return static_cast<int>(std::count(types.begin(), types.end(), type));
  }
  std::vector<IndexTandem> lostRanges() {
    std::lock_guard<std::mutex> g(m_);
    return lost;
  }

 private:
  std::mutex m_;
  std::vector<unsigned int> types;
  std::vector<IndexTandem> lost;
};

P2P::Network::Source makeSource(uint64_t length, uint32_t step, const wchar_t* name = L"data.bin",
                                const char* uuid = kU) {
  P2P::Network::Source s;
  s.setUUID(uuid);
  s.setFileName(name, true);
  s.setStep(step);
  s.setOriginalLen(length);
  // A file package: not for media play (so slices of 10 MiB), 409600 bits a second.
  s.setAttrEx("tallpack", "1");
  return s;
}

ACE_Message_Block* block(const std::string& bytes) {
  ACE_Message_Block* mb = new ACE_Message_Block(bytes.size() + 1);
  memcpy(mb->wr_ptr(), bytes.data(), bytes.size());
  mb->wr_ptr(bytes.size());
  return mb;
}

int store(sw::DistFileBuffer& buffer, uint64_t index, const std::string& bytes) {
  ACE_Message_Block* mb = block(bytes);
  const int rc = buffer.storePiece(index, mb, true);
  mb->release();
  return rc;
}

std::string piece(const std::string& data, uint64_t index, uint32_t step) {
  return data.substr(static_cast<size_t>(index - 1), step);
}

std::string read(sw::DistFileBuffer& buffer, uint64_t index) {
  ACE_Message_Block mb(16);
  const int got = buffer.readPiece(index, mb);
  if (got < 0) return "failed";
  return std::string(mb.rd_ptr(), mb.length());
}

std::vector<uint64_t> starts(uint64_t length, uint32_t step) {
  std::vector<uint64_t> out;
  for (uint64_t i = 1; i <= length; i += step) out.push_back(i);
  return out;
}

std::string setText(const sw::TandemSet& set) { return sw::tandemSetToString(set, 1); }

bool cmpFiles(const std::string& a, const std::string& b) { return zvtest::runProgram("/usr/bin/cmp", {a, b}) == 0; }

// A node with one share folder and one seed folder, the message manager
// started (startMessages) only where the test needs it: a test that forks
// into a private mount namespace starts it in the child.
class FileBuffer : public ::testing::Test {
 protected:
  FileBuffer() : node(""), share(node.path("share") + "/"), seedDir(node.path("seed") + "/") {}
  // Link files take their digests from the core's security manager.
  void SetUp() override {
    ::setenv("ZV_KEY_DIR", node.path("keys").c_str(), 1);
    ASSERT_EQ(P2P::SecurityAPI::SecurityManager::instance()->init(), 1);
    ASSERT_EQ(node.readSettings(), 0);
    ::mkdir(share.c_str(), 0755);
    ::mkdir(seedDir.c_str(), 0755);
    ASSERT_EQ(dc()->setShareDir({wide(share)}), 0);
    ASSERT_EQ(sw::SeedDirManager::instance()->setSeedDir({wide(seedDir)}), 0);
    dc()->getTmpDirName(tmpName);
    dc()->setDistSeed(&seed);
  }
  void TearDown() override {
    dc()->setDistSeed(nullptr);
    if (started) {
      P2P::System::MessageManager::instance()->deRegisterHandler(recorder.getMsgHandle());
      P2P::System::MessageManager::instance()->fini();
    }
    NodeInformation::instance()->setType(0);
    P2P::SecurityAPI::SecurityManager::instance()->fini();
  }
  static sw::DistController* dc() { return sw::DistController::instance(); }
  unsigned int startMessages() {
    P2P::System::MessageManager::instance()->ini(1);
    P2P::System::MessageManager::instance()->registerHandler(&recorder);
    started = true;
    return recorder.getMsgHandle();
  }
  // Where a client's download of kU lies.
  std::string downloadDir(const char* uuid = kU) const {
    return share + zv::platform::toUtf8(tmpName) + "PV/" + uuid + "/";
  }
  std::string sliceDir() const { return share + "auto_relay/" + kU + "/"; }
  std::string slice(int n) const { return sliceDir() + kU + "_" + std::to_string(n) + ".zvslice"; }
  // The slices joined, as one file.
  std::string joinSlices(int count) {
    std::string all;
    for (int n = 1; n <= count; ++n) all += zvtest::readFile(slice(n));
    const std::string path = node.path("joined");
    zvtest::writeFile(path, all);
    return path;
  }
  // Writes data as the slice files of kU.
  void writeSlices(const std::string& data) {
    ASSERT_EQ(system(("mkdir -p '" + sliceDir() + "'").c_str()), 0);
    for (size_t at = 0, n = 1; at < data.size(); at += 10 * MiB, ++n)
      zvtest::writeFile(slice(static_cast<int>(n)), data.substr(at, 10 * MiB));
  }

  zvtest::DistNode node;
  std::string share, seedDir;
  std::wstring tmpName;
  sw::DistSeed seed;
  StateRecorder recorder;
  bool started = false;
};

// Every piece of a 25 MiB file in shuffled order through a 1 MiB store.
TEST_F(FileBuffer, TwentyFiveMiBInShuffledOrderThroughASmallStore) {
  const unsigned int handler = startMessages();
  const uint32_t step = 32768;
  const std::string data = patternBytes(25 * MiB, 3);
  const std::string source = node.path("source");
  zvtest::writeFile(source, data);
  sw::BufferLRUManager::instance()->setCapacity(MiB);
  const uint64_t writtenBefore = sw::BufferLRUManager::instance()->getWrittenPieces();

  sw::DistFileBuffer buffer(makeSource(data.size(), step), 4, handler);
  ASSERT_EQ(buffer.init(), 0);
  EXPECT_TRUE(buffer.isStarted());
  EXPECT_TRUE(buffer.isFileReady());
  EXPECT_EQ(zv::platform::toUtf8(buffer.getDataFileName()), downloadDir() + "data.bin");
  EXPECT_EQ(zv::platform::toUtf8(buffer.getMetFileName()), downloadDir() + kU + ".zvmet");

  std::vector<uint64_t> order = starts(data.size(), step);
  std::shuffle(order.begin(), order.end(), std::mt19937(46));
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_FALSE(buffer.isFinished());
    ASSERT_EQ(store(buffer, order[i], piece(data, order[i], step)), 0) << order[i];
    // Every piece reads back as stored, wherever it is by now.
    if (i % 97 == 0) ASSERT_TRUE(read(buffer, order[i]) == piece(data, order[i], step));
    if (i % 100 == 99 && i + 1 < order.size()) buffer.flush();
  }
  buffer.flush();
  EXPECT_TRUE(buffer.isFinished());
  EXPECT_TRUE(buffer.isComplete());
  buffer.flush();
  buffer.flush(true);
  EXPECT_TRUE(cmpFiles(source, downloadDir() + "data.bin"));
  EXPECT_EQ(sw::BufferLRUManager::instance()->getWrittenPieces() - writtenBefore, order.size());
  EXPECT_EQ(setText([&] {
              sw::TandemSet s;
              buffer.getSavedPI(s);
              return s;
            }()),
            "1-" + std::to_string(1 + (data.size() - 1) / step * step));
  sw::TandemSet pending;
  buffer.getPendingPI(pending);
  EXPECT_TRUE(pending.empty());
  EXPECT_TRUE(zvtest::waitFor([&] { return recorder.count(sw::DistFileBuffer::MSG_COMPLETED) >= 1; }));
  buffer.stop();
  // Let anything posted late arrive before counting.
  ASSERT_EQ(P2P::System::MessageManager::instance()->postMessage(handler, 99, nullptr), 1);
  EXPECT_TRUE(zvtest::waitFor([&] { return recorder.count(99) == 1; }));
  EXPECT_EQ(recorder.count(sw::DistFileBuffer::MSG_COMPLETED), 1);
  EXPECT_EQ(recorder.count(sw::DistFileBuffer::MSG_BUFFER_CREATED), 1);
  EXPECT_TRUE(recorder.lostRanges().empty());
}

// A half-done run stopped; a buffer opened again takes the held set from
// its ".zvmet", refuses what is held and finishes the file.
TEST_F(FileBuffer, ResumesAHalfDoneRunFromItsMetaFile) {
  const uint32_t step = 65536;
  const std::string data = patternBytes(25 * MiB, 5);
  const std::string source = node.path("source");
  zvtest::writeFile(source, data);
  sw::BufferLRUManager::instance()->setCapacity(MiB);
  std::vector<uint64_t> order = starts(data.size(), step);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  const size_t half = order.size() / 2;

  for (bool cds : {false, true}) {
    SCOPED_TRACE(cds ? "CDS relay over slices" : "client download");
    NodeInformation::instance()->setType(cds ? NodeInformation::TYPE_CDS : 0);
    sw::TandemSet firstHalf;
    {
      sw::DistFileBuffer buffer(makeSource(data.size(), step), 4, 0);
      ASSERT_EQ(buffer.init(), 0);
      for (size_t i = 0; i < half; ++i) {
        ASSERT_EQ(store(buffer, order[i], piece(data, order[i], step)), 0);
        sw::addTandemToSet(IndexTandem(order[i], order[i]), firstHalf, step);
      }
      buffer.flush();
      buffer.stop();
      EXPECT_FALSE(buffer.isFinished());
    }
    const std::string meta = cds ? seedDir + kU + ".zvmet" : downloadDir() + kU + ".zvmet";
    EXPECT_TRUE(zvtest::fileExists(meta)) << meta;

    sw::DistFileBuffer again(makeSource(data.size(), step), 4, 0);
    ASSERT_EQ(again.init(), 0);
    sw::TandemSet held;
    again.getSavedPI(held);
    EXPECT_EQ(setText(held), setText(firstHalf));
    for (size_t i = 0; i < half; i += 37) EXPECT_EQ(store(again, order[i], piece(data, order[i], step)), -1);
    for (size_t i = 0; i < half; i += 41) EXPECT_TRUE(read(again, order[i]) == piece(data, order[i], step));
    for (size_t i = half; i < order.size(); ++i) ASSERT_EQ(store(again, order[i], piece(data, order[i], step)), 0);
    again.flush();
    EXPECT_TRUE(again.isFinished());
    again.stop();
    EXPECT_TRUE(cmpFiles(source, cds ? joinSlices(3) : downloadDir() + "data.bin"));
    EXPECT_EQ(zvtest::fileExists(slice(3)), cds);
  }
}

// Two downloads share a store far smaller than either: reactor threads
// store pieces (evicting each other's), the task threads flush, and a
// reader finds every held piece intact all the while.
TEST_F(FileBuffer, TwoBuffersShareASmallStoreWhileTheyAreReadAndFlushed) {
  const uint32_t step = 16384;
  const char* uuids[2] = {kU, "fedcba9876543210fedcba9876543210fedcba98"};
  std::string data[2] = {patternBytes(4 * MiB, 21), patternBytes(4 * MiB + 77, 22)};
  sw::BufferLRUManager::instance()->setCapacity(256 * 1024);
  std::unique_ptr<sw::DistFileBuffer> buffers[2];
  for (int b = 0; b < 2; ++b) {
    buffers[b].reset(new sw::DistFileBuffer(makeSource(data[b].size(), step, L"data.bin", uuids[b]), 4, 0));
    ASSERT_EQ(buffers[b]->init(), 0);
  }
  std::atomic<bool> done{false};
  std::atomic<int> badReads{0};
  std::vector<std::thread> threads;
  for (int b = 0; b < 2; ++b) {
    // Two reactor threads per buffer, each with every other piece.
    for (int half = 0; half < 2; ++half) {
      threads.emplace_back([&, b, half] {
        std::vector<uint64_t> order = starts(data[b].size(), step);
        std::shuffle(order.begin(), order.end(), std::mt19937(b * 2 + half));
        for (uint64_t i : order)
          if (((i - 1) / step) % 2 == static_cast<uint64_t>(half)) store(*buffers[b], i, piece(data[b], i, step));
      });
    }
  }
  std::thread flusher([&] {
    while (!done) {
      for (auto& buffer : buffers) buffer->flush();
      std::this_thread::yield();
    }
  });
  std::thread reader([&] {
    std::mt19937 random(5);
    while (!done) {
      const int b = static_cast<int>(random() % 2);
      const uint64_t i = 1 + (random() % (data[b].size() / step)) * step;
      const std::string got = read(*buffers[b], i);
      if (got != "failed" && got != piece(data[b], i, step)) ++badReads;
    }
  });
  for (std::thread& t : threads) t.join();
  done = true;
  flusher.join();
  reader.join();
  EXPECT_EQ(badReads.load(), 0);
  for (int b = 0; b < 2; ++b) {
    buffers[b]->flush();
    EXPECT_TRUE(buffers[b]->isFinished()) << b;
    buffers[b]->stop();
    EXPECT_TRUE(zvtest::readFile(downloadDir(uuids[b]) + "data.bin") == data[b]) << b;
  }
}

TEST_F(FileBuffer, RefusesMisplacedHeldAndShortPieces) {
  const uint32_t step = 4096;
  const uint64_t length = 3 * step + 100;
  const std::string data = patternBytes(length, 9);
  sw::DistFileBuffer buffer(makeSource(length, step), 4, 0);
  // Not open yet.
  EXPECT_EQ(store(buffer, 1, piece(data, 1, step)), -1);
  ASSERT_EQ(buffer.init(), 0);
  ASSERT_EQ(store(buffer, 1 + step, piece(data, 1 + step, step)), 0);
  struct Case {
    const char* what;
    uint64_t index;
    size_t length;
    int result;
  } cases[] = {
      {"index 0", 0, step, -1},
      {"not a piece start", 2, step, -1},
      {"beyond the last", 1 + 4 * step, step, -1},
      {"beyond the last, short", 1 + 4 * step, 100, -1},
      {"held already", 1 + step, step, -1},
      {"short, not the last", 1 + 2 * step, step - 1, -1},
      {"long", 1, step + 1, -1},
      {"the last, too long", 1 + 3 * step, step, -1},
      {"the last, its own length", 1 + 3 * step, 100, 0},
      {"a full piece", 1, step, 0},
  };
  for (const Case& c : cases) {
    const std::string bytes =
        c.index >= 1 && c.index <= length ? data.substr(c.index - 1, c.length) : std::string(c.length, 'x');
    EXPECT_EQ(store(buffer, c.index, bytes.size() == c.length ? bytes : std::string(c.length, 'x')), c.result)
        << c.what;
  }
  sw::TandemSet pending;
  buffer.getPendingPI(pending);
  EXPECT_EQ(setText(pending), std::to_string(1 + 2 * step) + "-" + std::to_string(1 + 2 * step));
  EXPECT_EQ(read(buffer, 1 + 2 * step), "failed");
  EXPECT_EQ(read(buffer, 1 + 3 * step), data.substr(3 * step));
}

TEST_F(FileBuffer, OnePieceFileCompletesWithItsShortPiece) {
  const unsigned int handler = startMessages();
  const std::string data = "one short piece";
  sw::DistFileBuffer buffer(makeSource(data.size(), 4096), 4, handler);
  ASSERT_EQ(buffer.init(), 0);
  EXPECT_EQ(buffer.getPieceCount(), 1u);
  EXPECT_EQ(store(buffer, 1, data), 0);
  buffer.flush();
  EXPECT_TRUE(buffer.isFinished());
  EXPECT_EQ(zvtest::readFile(downloadDir() + "data.bin"), data);
  EXPECT_TRUE(zvtest::waitFor([&] { return recorder.count(sw::DistFileBuffer::MSG_COMPLETED) == 1; }));
  buffer.stop();
  // Opened again before the finish path took the file: complete at once.
  sw::DistFileBuffer again(makeSource(data.size(), 4096), 4, handler);
  ASSERT_EQ(again.init(), 0);
  EXPECT_TRUE(again.isComplete());
  EXPECT_EQ(store(again, 1, data), -1);
  again.flush();
  EXPECT_TRUE(again.isFinished());
  EXPECT_TRUE(zvtest::waitFor([&] { return recorder.count(sw::DistFileBuffer::MSG_COMPLETED) == 2; }));
}

// The data folder on a tmpfs that something else fills after the data file
// was reserved: a piece is still written into the reserved room. Once the
// file has lost that room, the write fails, the piece leaves the held set
// and is reported fetchable again.
TEST_F(FileBuffer, FailedWriteMakesThePieceFetchableAgain) {
  const uint32_t step = 65536;
  const std::string data = patternBytes(4 * step, 11);
  zvtest::PrivateMountsResult r = zvtest::runInPrivateMounts([&]() -> std::string {
    if (!zvtest::mountTmpfs(share, 1 * MiB).empty()) return "mount failed";
    ::mkdir((share + zv::platform::toUtf8(tmpName)).c_str(), 0755);
    const unsigned int handler = startMessages();
    sw::DistFileBuffer buffer(makeSource(data.size(), step), 4, handler);
    if (buffer.init() != 0) return "init failed";
    // Something else fills the file system after the reservation.
    if (!fillFileSystem(share)) return "no filler";
    if (store(buffer, 1, piece(data, 1, step)) != 0) return "store into the reserved room refused";
    buffer.flush();
    sw::TandemSet reserved;
    buffer.getSavedPI(reserved);
    if (reserved.count(IndexTandem(1, 1)) == 0) return "not held on a full disk: " + setText(reserved);
    if (read(buffer, 1) != piece(data, 1, step)) return "read back from the reserved room differs";
    // Then the rest of the reserved room goes as well, and is filled too.
    if (::truncate((downloadDir() + "data.bin").c_str(), step) != 0) return "truncate failed";
    if (!fillFileSystem(share)) return "no filler";
    if (store(buffer, 1 + step, piece(data, 1 + step, step)) != 0) return "store refused";
    buffer.flush();
    sw::TandemSet held;
    buffer.getSavedPI(held);
    if (held != sw::TandemSet{IndexTandem(1, 1)}) return "held: " + setText(held);
    if (!zvtest::waitFor([&] { return !recorder.lostRanges().empty(); })) return "no message 5";
    const std::vector<IndexTandem> lost = recorder.lostRanges();
    if (lost.size() != 1 || lost[0] != IndexTandem(1 + step, 1 + step)) return "wrong range";
    // Room again: the piece is taken and written this time.
    ::unlink((share + "filler").c_str());
    if (store(buffer, 1 + step, piece(data, 1 + step, step)) != 0) return "refused the second time";
    buffer.flush();
    if (read(buffer, 1 + step) != piece(data, 1 + step, step)) return "read back differs";
    buffer.stop();
    P2P::System::MessageManager::instance()->deRegisterHandler(recorder.getMsgHandle());
    P2P::System::MessageManager::instance()->fini();
    started = false;
    return std::string();
  });
  if (r.skipped) GTEST_SKIP() << r.text;
  EXPECT_EQ(r.text, "");
}

// While the data cannot be written (the disk is full), the download's task
// shows it, with its code and text, as long as it lasts; once a write works
// again the task shows what it showed before.
TEST_F(FileBuffer, AFullDiskShowsOnTheTaskWhileItLasts) {
  const uint32_t step = 65536;
  const std::string data = patternBytes(4 * step, 12);
  zvtest::PrivateMountsResult r = zvtest::runInPrivateMounts([&]() -> std::string {
    if (!zvtest::mountTmpfs(share, 1 * MiB).empty()) return "mount failed";
    ::mkdir((share + zv::platform::toUtf8(tmpName)).c_str(), 0755);
    sw::DistTaskManager* tasks = sw::DistTaskManager::instance();
    sw::DistTaskInfo task;
    task.uuid = kU;
    task.name = L"data.bin";
    if (tasks->addTask(task) != 0) return "task not added";
    auto shown = [&](sw::DistTaskInfo& out) { return tasks->getTaskInfo(kU, out, false) == 0; };
    const unsigned int handler = startMessages();
    sw::DistFileBuffer buffer(makeSource(data.size(), step), 4, handler);
    if (buffer.init() != 0) return "init failed";
    if (store(buffer, 1, piece(data, 1, step)) != 0) return "first store refused";
    buffer.flush(true);
    sw::DistTaskInfo info;
    if (!shown(info) || info.code != 0 || !info.message.empty()) return "a working write changed the task";
    // The file loses its reserved room and the disk fills up.
    if (::truncate((downloadDir() + "data.bin").c_str(), step) != 0) return "truncate failed";
    if (!fillFileSystem(share)) return "no filler";
    for (int round = 0; round < 2; ++round) {
      if (store(buffer, 1 + step, piece(data, 1 + step, step)) != 0) return "store refused";
      buffer.flush(true);
      if (!shown(info)) return "task gone";
      if (info.code != sw::DistFileBuffer::CODE_WRITE_FAILED) return "code " + std::to_string(info.code);
      if (info.state != sw::DistTaskInfo::STATE_RUNNING) return "state " + std::to_string(info.state);
      if (info.message.find(L"No space left on device") == std::wstring::npos)
        return "text " + zv::platform::toUtf8(info.message);
    }
    // Room again: the download goes on and the task no longer shows the failure.
    ::unlink((share + "filler").c_str());
    if (store(buffer, 1 + step, piece(data, 1 + step, step)) != 0) return "refused after room came back";
    buffer.flush(true);
    if (read(buffer, 1 + step) != piece(data, 1 + step, step)) return "read back differs";
    if (!shown(info) || info.code != 0 || !info.message.empty())
      return "still shown: " + std::to_string(info.code) + " " + zv::platform::toUtf8(info.message);
    buffer.stop();
    tasks->removeTask(kU, 0, nullptr);
    P2P::System::MessageManager::instance()->deRegisterHandler(recorder.getMsgHandle());
    P2P::System::MessageManager::instance()->fini();
    started = false;
    return std::string();
  });
  if (r.skipped) GTEST_SKIP() << r.text;
  EXPECT_EQ(r.text, "");
}

TEST_F(FileBuffer, KeepFlagOnlyInDownloadRolesAndItBlocksChangeToRelay) {
  const std::string data = patternBytes(8192, 2);
  const std::string file = node.path("seedfile");
  zvtest::writeFile(file, data);
  sw::DistFileBuffer seedBuffer(makeSource(data.size(), 4096), 5, 0);
  ASSERT_EQ(seedBuffer.init(wide(file)), 0);
  EXPECT_FALSE(seedBuffer.setKeepFlag(true));
  EXPECT_FALSE(seedBuffer.getKeepFlag());

  sw::DistFileBuffer download(makeSource(data.size(), 4096), 4, 0);
  ASSERT_EQ(download.init(), 0);
  EXPECT_TRUE(download.setKeepFlag(true));
  EXPECT_TRUE(download.getKeepFlag());
  // The download ends and becomes a seed while the flag is still set.
  download.setRoleValue(5);
  EXPECT_EQ(download.changeToRelay(), -1);
  EXPECT_EQ(download.getRoleValue(), 5);
  EXPECT_FALSE(download.setKeepFlag(false));
  EXPECT_EQ(download.changeToRelay(), 1);
  EXPECT_EQ(download.getRoleValue(), 4);
}

// A CDS seed over slices of which the seeding side knows the first half:
// not writable as a seed, then a relay that takes and writes the rest.
TEST_F(FileBuffer, ChangeToRelayMakesASeedWritable) {
  NodeInformation::instance()->setType(NodeInformation::TYPE_CDS);
  const uint32_t step = 1048576;
  const std::string data = patternBytes(12 * MiB, 4);
  std::string partial = data;
  std::fill(partial.begin() + 6 * MiB, partial.end(), '\0');
  writeSlices(partial);
  sw::TandemSet firstHalf;
  firstHalf.insert(IndexTandem(1, 1 + 5 * MiB));
  seed.setZvSlicePIS(kU, firstHalf);

  sw::DistFileBuffer buffer(makeSource(data.size(), step), 6, 0);
  ASSERT_EQ(buffer.init(wide(sliceDir())), 0);
  EXPECT_EQ(store(buffer, 1 + 6 * MiB, piece(data, 1 + 6 * MiB, step)), -1);
  EXPECT_EQ(buffer.changeToRelay(), 1);
  EXPECT_EQ(buffer.changeToRelay(), 0);
  EXPECT_EQ(buffer.getRoleValue(), 4);
  for (uint64_t i = 1 + 6 * MiB; i <= data.size(); i += step) ASSERT_EQ(store(buffer, i, piece(data, i, step)), 0);
  EXPECT_EQ(store(buffer, 1, piece(data, 1, step)), -1);
  buffer.flush();
  EXPECT_TRUE(buffer.isFinished());
  buffer.stop();
  EXPECT_EQ(zvtest::readFile(joinSlices(2)), data);
  EXPECT_TRUE(zvtest::fileExists(seedDir + kU + ".zvmet"));
}

TEST_F(FileBuffer, DataLevelDecidesWhatStopRemoves) {
  const std::string data = patternBytes(3 * 4096, 6);
  const std::string other = node.path("other") + "/";
  const std::string otherFile = node.path("other.file");
  struct Case {
    int level;
    bool tmpKept;
    bool setsKept;
  } cases[] = {{0, true, true}, {1, false, true}, {2, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    ::mkdir(other.c_str(), 0755);
    zvtest::writeFile(other + "x", "x");
    zvtest::writeFile(otherFile, "y");
    sw::DistFileBuffer buffer(makeSource(data.size(), 4096), 4, 0);
    ASSERT_EQ(buffer.init(), 0);
    ASSERT_EQ(store(buffer, 1, piece(data, 1, 4096)), 0);
    const std::vector<std::wstring> folders{wide(other)}, files{wide(otherFile)};
    buffer.setDataLevel(c.level, &folders, &files);
    buffer.stop();
    EXPECT_EQ(zvtest::fileExists(downloadDir() + "data.bin"), c.tmpKept);
    EXPECT_EQ(zvtest::fileExists(downloadDir() + kU + ".zvmet"), c.tmpKept);
    EXPECT_EQ(zvtest::fileExists(other), c.setsKept);
    EXPECT_EQ(zvtest::fileExists(otherFile), c.setsKept);
    EXPECT_TRUE(zvtest::fileExists(share));
    ASSERT_EQ(system(("rm -rf '" + downloadDir() + "'").c_str()), 0);
  }
}

// Pieces of a step that does not divide 10 MiB: one crosses from slice 1 to slice 2.
TEST_F(FileBuffer, SeedOverSlicesReadsEachPieceFromItsSlice) {
  NodeInformation::instance()->setType(NodeInformation::TYPE_CDS);
  const uint32_t step = 1000000;
  const std::string data = patternBytes(12 * MiB + 5, 8);
  writeSlices(data);
  sw::TandemSet all;
  all.insert(IndexTandem(1, 1 + (data.size() - 1) / step * step));
  seed.setZvSlicePIS(kU, all);
  sw::DistFileBuffer buffer(makeSource(data.size(), step), 6, 0);
  ASSERT_EQ(buffer.init(wide(sliceDir())), 0);
  sw::TandemSet held;
  buffer.getSavedPI(held);
  EXPECT_EQ(setText(held), setText(all));
  for (uint64_t i : starts(data.size(), step)) EXPECT_TRUE(read(buffer, i) == piece(data, i, step)) << i;
  EXPECT_LT(10 * 1000000 + 1, 10 * MiB);
  EXPECT_GT(11 * 1000000, 10 * MiB);
  // No slice piece set known, or a slice missing: nothing opens.
  ::unlink(slice(2).c_str());
  sw::DistFileBuffer missing(makeSource(data.size(), step), 6, 0);
  EXPECT_EQ(missing.init(wide(sliceDir())), -1);
}

// A CDS seed that holds only what lies in its first slice: the second slice
// may be gone, the seed still opens and serves the held pieces.
TEST_F(FileBuffer, SeedOverSlicesNeedsOnlyTheSlicesOfItsHeldRanges) {
  NodeInformation::instance()->setType(NodeInformation::TYPE_CDS);
  const uint32_t step = 1000000;
  const std::string data = patternBytes(12 * MiB + 5, 9);
  writeSlices(data);
  // Pieces 1..10 end at byte 10,000,000, inside the first slice of 10 MiB.
  const sw::TandemSet firstSlice = {IndexTandem(1, 1 + 9ull * step)};
  struct Case {
    const char* what;
    sw::TandemSet held;
    int expectInit;
  } cases[] = {
      {"held ranges in the slices there", firstSlice, 0},
      {"a held range in the slice gone", {IndexTandem(1, 1 + 10ull * step)}, -1},
  };
  ::unlink(slice(2).c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seed.setZvSlicePIS(kU, c.held);
    sw::DistFileBuffer buffer(makeSource(data.size(), step), 6, 0);
    ASSERT_EQ(buffer.init(wide(sliceDir())), c.expectInit);
    if (c.expectInit != 0) continue;
    sw::TandemSet held;
    buffer.getSavedPI(held);
    EXPECT_EQ(setText(held), setText(firstSlice));
    for (uint64_t i = 1; i <= 1 + 9ull * step; i += step) EXPECT_TRUE(read(buffer, i) == piece(data, i, step)) << i;
    // A piece that reaches into the missing slice is a clear failure.
    EXPECT_EQ(read(buffer, 1 + 10ull * step), "failed");
  }
}

TEST_F(FileBuffer, SeedOverAPackageFolderReadsThroughItsLinkFile) {
  const std::string pkg = share + kU + "/";
  const std::vector<std::pair<std::string, std::string> > members{
      {"a.txt", patternBytes(5000, 1)}, {"sub/b.bin", patternBytes(9000, 2)}, {"c", patternBytes(300, 3)}};
  ASSERT_EQ(system(("mkdir -p '" + pkg + "sub'").c_str()), 0);
  std::vector<sw::MultiFileStruct> list;
  std::string all;
  for (const auto& m : members) {
    zvtest::writeFile(pkg + m.first, m.second);
    sw::MultiFileStruct s;
    s.name = wide(m.first);
    s.length = m.second.size();
    list.push_back(s);
    all += m.second;
  }
  // Named with their folder, or (no save-to folder) relative to it.
  for (bool saveTo : {true, false}) {
    SCOPED_TRACE(saveTo ? "save-to folder" : "no save-to folder");
    ASSERT_EQ(dc()->insertMultiFileInfo(kU, nullptr, list), 0);
    std::wstring link;
    ASSERT_EQ(dc()->creatMulFileLinkFile(kU, saveTo ? wide(pkg).c_str() : nullptr, nullptr, false, link), 1);
    // Only the link file tells the members now.
    dc()->deleteMultiFileInfo(kU);
    P2P::Network::Source source = makeSource(all.size(), 4096, L"package");
    source.setBMulfile(true);
    sw::DistFileBuffer buffer(source, 5, 0);
    ASSERT_EQ(buffer.init(wide(pkg)), 0);
    for (uint64_t i : starts(all.size(), 4096)) EXPECT_TRUE(read(buffer, i) == piece(all, i, 4096)) << i;
    EXPECT_TRUE(zvtest::fileExists(zv::platform::toUtf8(link)));
  }
}

TEST_F(FileBuffer, SourceFileNameThatLeavesItsFolderFailsTheOpen) {
  for (const wchar_t* name : {L"../x", L"a/b", L"..", L"c:x"}) {
    sw::DistFileBuffer buffer(makeSource(100, 4096, name), 4, 0);
    EXPECT_EQ(buffer.init(), -1) << zv::platform::toUtf8(name);
    EXPECT_FALSE(buffer.isStarted());
  }
  // The uuid too becomes part of the paths.
  sw::DistFileBuffer badUuid(makeSource(100, 4096, L"data.bin", "../../../../../../../../../../../../tmp/zz"), 4, 0);
  EXPECT_EQ(badUuid.init(), -1);
  EXPECT_FALSE(zvtest::fileExists(share + zv::platform::toUtf8(tmpName) + "PV/x"));
  EXPECT_FALSE(zvtest::fileExists(share + zv::platform::toUtf8(tmpName) + "x"));
}

TEST_F(FileBuffer, RatesAndCountsOfAFileBuffer) {
  sw::DistFileBuffer buffer(makeSource(10 * 4096 + 1, 4096), 4, 0);
  ASSERT_EQ(buffer.init(), 0);
  EXPECT_EQ(buffer.getStep(), 4096u);
  EXPECT_EQ(buffer.getByteRate(), 409600u / 8);
  EXPECT_EQ(buffer.getIndexRate(), 409600u / 8 / 4096);
  EXPECT_EQ(buffer.getBufferKind(), 0);
  EXPECT_EQ(buffer.getPosition(1), 0u);
  buffer.setPlayPosition(5000);
  EXPECT_EQ(buffer.getPosition(2), 0u);
  EXPECT_EQ(buffer.getBufferedMs(), 0u);
  EXPECT_EQ(buffer.getPieceCount(), 11u);
  EXPECT_EQ(buffer.getFillState(), 0);
  EXPECT_FALSE(buffer.isDownloadEnded());
  const std::string p(4096, 'p');
  ASSERT_EQ(store(buffer, 1, p), 0);
  ASSERT_EQ(store(buffer, 1 + 4096, p), 0);
  ASSERT_EQ(store(buffer, 1 + 5 * 4096, p), 0);
  EXPECT_EQ(buffer.getCurBufferIndex(), 1u + 5 * 4096);
  EXPECT_EQ(buffer.getPICount(IndexTandem(0, 0)), 2u);
  EXPECT_EQ(buffer.getPICount(IndexTandem(1, 1)), 1u);
  EXPECT_EQ(buffer.getPICount(IndexTandem(1 + 2 * 4096, 1 + 4 * 4096)), 0u);
  sw::TandemSet stored;
  EXPECT_EQ(buffer.getStoredPI(stored, true), 0);
  EXPECT_EQ(stored.size(), 2u);
  EXPECT_FALSE(buffer.isComplete());
}

// The index rate: a package's nominal rate or what was stored over the last
// second, whichever is more; a media source keeps its nominal rate; never 0.
TEST_F(FileBuffer, IndexRateFollowsThePiecesStoredInTheLastSecond) {
  struct Case {
    bool package;
    uint32_t bitRate;  // ignored by a package (409600)
    uint32_t step;
    int stored;        // pieces stored just before asking
    uint64_t agedMs;   // time passed after storing
    uint32_t want;
  };
  const Case cases[] = {
      {true, 0, 4096, 0, 0, 12},             // 409600 / 8 / 4096 = 12.5
      {true, 0, 4096, 300, 0, 300},          // the links deliver more
      {true, 0, 4096, 5, 0, 12},             // fewer than nominal: nominal
      {true, 0, 4096, 300, 1100, 12},        // a second later it has aged out
      {true, 0, 65536, 0, 0, 1},             // 0.78 pieces a second counts as 1
      {false, 655360, 4096, 0, 0, 20},       // media: its bit rate
      {false, 655360, 4096, 300, 0, 20},     // media ignores what was stored
      {false, 0, 4096, 0, 0, 1},             // media without a bit rate
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string uuid = std::string(39, 'c') + static_cast<char>('0' + n++);
    P2P::Network::Source source = makeSource(400ull * c.step, c.step, L"data.bin", uuid.c_str());
    if (!c.package) {
      source.setAttrEx("tallpack", "");
      source.setBitRate(c.bitRate);
    }
    sw::DistFileBuffer buffer(source, 4, 0);
    ASSERT_EQ(buffer.init(), 0) << n;
    const std::string bytes(c.step, 'r');
    for (int i = 0; i < c.stored; ++i) ASSERT_EQ(store(buffer, 1 + static_cast<uint64_t>(i) * c.step, bytes), 0) << n;
    zv::platform::advanceClock(c.agedMs);
    EXPECT_EQ(buffer.getIndexRate(), c.want) << "case " << n;
    buffer.setDataLevel(1, nullptr, nullptr);
    buffer.stop();
  }
}

// Pieces the store let go before the flush wrote them count against its
// capacity and, above the pending bound, storePiece refuses until the
// flush has caught up.
TEST_F(FileBuffer, StorePieceRefusesWhileTheFlushIsBehindItsBound) {
  sw::BufferLRUManager* lru = sw::BufferLRUManager::instance();
  const uint64_t capacity = lru->getCapacity();
  const uint32_t step = 4096;
  lru->setCapacity(4 * step);
  sw::DistFileBuffer buffer(makeSource(64ull * step, step), 4, 0);
  ASSERT_EQ(buffer.init(), 0);
  buffer.setPendingFlushBound(8 * step);
  const std::string bytes(step, 'b');
  uint64_t index = 1;
  int taken = 0;
  for (; index <= 64ull * step; index += step, ++taken)
    if (store(buffer, index, bytes) != 0) break;
  // Refused once the pending bytes passed the bound, not before.
  EXPECT_LT(index, 64ull * step);
  EXPECT_GT(buffer.getPendingFlushBytes(), 8ull * step);
  EXPECT_LE(buffer.getPendingFlushBytes(), 9ull * step);
  // Together with the store: within its capacity plus the bound.
  EXPECT_LE(lru->getBytes() + lru->getPendingBytes(), 4ull * step + 9ull * step);
  sw::TandemSet held;
  buffer.getSavedPI(held, true);
  EXPECT_EQ(setText(held), "1-" + std::to_string(1 + (taken - 1) * step));
  // The flush writes them: the same piece is taken now, and reads back.
  EXPECT_GT(buffer.flush(), 0);
  EXPECT_EQ(buffer.getPendingFlushBytes(), 0u);
  EXPECT_EQ(store(buffer, index, bytes), 0);
  EXPECT_EQ(read(buffer, 1), bytes);
  buffer.setDataLevel(1, nullptr, nullptr);
  buffer.stop();
  EXPECT_EQ(lru->getPendingBytes(), 0u);
  lru->setCapacity(capacity);
}

}  // namespace
