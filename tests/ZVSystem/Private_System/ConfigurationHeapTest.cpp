/*
 * Stress-tests one configuration heap shared by several threads. Six writers set, read back and
 * remove values while a seventh thread enumerates the shared section and saves over and over. The
 * threads count what goes wrong in atomics, which the main thread checks after joining them. A
 * last save is then read back with ACE's importer and compared with what each writer set last.
 */
#include <ace/Configuration_Import_Export.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Private_System/Configuration.h"
#include "Private_System/ConfigurationHeap.h"
#include "common/TestUtil.h"
#include "platform/Utf.h"

using P2P::System::Configuration;
using P2P::System::ConfigurationHeap;

namespace {

const int kWriters = 6;
const int kRounds = 400;

// valueFor(2, 9) gives "writer2-round9xx", as 9 % 7 is 2. The changing length means that
// overwriting a value often changes its size as well.
std::string valueFor(int writer, int round) {
  return "writer" + std::to_string(writer) + "-round" + std::to_string(round) + std::string(round % 7, 'x');
}

// Accepts a value from any writer and round, since a reader of the shared section cannot know who
// wrote last.
bool wellFormed(const std::string& v) {
  return v.compare(0, 6, "writer") == 0 && v.find("-round") != std::string::npos;
}

}  // namespace

// Modules set and read settings from their own threads while another saves
// them: every value read must be one some writer wrote, and the last of each
// writer must be what the heap and the saved file hold afterwards.
TEST(ConfigurationHeap, ConcurrentSettersGettersAndSavesStayConsistent) {
  zvtest::TempDir dir;
  Configuration config;
  ASSERT_TRUE(config.initConfigFile(Configuration::getConfigDir(zv::platform::fromUtf8(dir.path())))());
  ConfigurationHeap* heap = config.getConfigHeap();

  std::atomic<bool> stop{false};
  std::atomic<int> badReads{0};
  std::atomic<int> failedSaves{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    // The writer's number is captured by value because the loop changes w while the thread runs.
    // The rest is captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, w] {
      for (int r = 0; r < kRounds; ++r) {
        ACE_Configuration_Section_Key own, shared;
        // Each writer has its own section and also writes one shared section.
        std::string section = "Writer" + std::to_string(w) + "\\Sub" + std::to_string(r % 3);
        if (heap->open_section(heap->root_section(), section.c_str(), true, own) != 0 ||
            heap->open_section(heap->root_section(), "Shared", true, shared) != 0) {
          ++badReads;
          continue;
        }
        std::string key = "K" + std::to_string(r % 5);
        heap->set_string_value(own, key.c_str(), ACE_TString(valueFor(w, r).c_str()));
        heap->set_integer_value(own, "ROUND", static_cast<u_int>(r));
        heap->set_string_value(shared, key.c_str(), ACE_TString(valueFor(w, r).c_str()));
        // Happens in rounds 49, 99 and so on up to 399. The result is ignored because another
        // writer may have removed K0 already.
        if (r % 50 == 49) heap->remove_value(shared, "K0");
        ACE_TString got;
        // Nobody else writes this section, so the value must be exactly the one just set.
        if (heap->get_string_value(own, key.c_str(), got) != 0 || got != ACE_TString(valueFor(w, r).c_str()))
          ++badReads;
        // Here the value may be gone or replaced by another writer; it is wrong only if it is
        // there and malformed.
        if (heap->get_string_value(shared, key.c_str(), got) == 0 && !wellFormed(got.c_str())) ++badReads;
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop.load()) {
      // Enumerating while others insert and remove.
      ACE_Configuration_Section_Key shared;
      if (heap->open_section(heap->root_section(), "Shared", true, shared) == 0) {
        ACE_TString name;
        ACE_Configuration::VALUETYPE type;
        for (int i = 0; heap->enumerate_values(shared, i, name, type) == 0; ++i) {
          ACE_TString got;
          // The value may be removed between the enumeration and this read, so a failed read is
          // not counted.
          if (heap->get_string_value(shared, name.c_str(), got) == 0 && !wellFormed(got.c_str())) ++badReads;
        }
      }
      if (!config.saveToPerference()()) ++failedSaves;
    }
  });
  // The saving thread was added last, so the first kWriters entries are the writers. Stopping it
  // after they are joined keeps the saves running alongside all their work.
  for (int i = 0; i < kWriters; ++i) threads[i].join();
  stop = true;
  threads.back().join();

  EXPECT_EQ(badReads.load(), 0);
  EXPECT_EQ(failedSaves.load(), 0);
  // The thread's last save may have come before the final writes; this one sees them all.
  ASSERT_TRUE(config.saveToPerference()());

  ACE_Configuration_Heap saved;
  ASSERT_EQ(saved.open(), 0);
  ACE_Registry_ImpExp importer(saved);
  ASSERT_EQ(importer.import_config((dir.path() + "/config/Preferences").c_str()), 0);
  for (int w = 0; w < kWriters; ++w) {
    // Rounds 397, 398 and 399 land in Sub1, Sub2 and Sub0 with keys K2, K3 and K4. No later round
    // touches those sections, so both the value and ROUND must be from that round.
    for (int r = kRounds - 3; r < kRounds; ++r) {
      std::string section = "Writer" + std::to_string(w) + "\\Sub" + std::to_string(r % 3);
      std::string key = "K" + std::to_string(r % 5);
      ACE_Configuration_Section_Key s;
      ACE_TString got;
      u_int round = 0;
      ASSERT_EQ(saved.open_section(saved.root_section(), section.c_str(), false, s), 0) << section;
      ASSERT_EQ(saved.get_string_value(s, key.c_str(), got), 0) << section << " " << key;
      EXPECT_EQ(std::string(got.c_str()), valueFor(w, r));
      ASSERT_EQ(saved.get_integer_value(s, "ROUND", round), 0);
      EXPECT_EQ(round, static_cast<u_int>(r));
    }
  }
}
