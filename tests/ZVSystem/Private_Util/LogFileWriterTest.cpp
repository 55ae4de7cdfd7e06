/*
 * Tests LogFileWriter from its pure helpers up to writing by several threads. priorityClass,
 * isDropped and formatLine are called directly; the other tests point the settings at a temporary
 * folder, pass records to writeToFile and then read the files under log/. A record's priority
 * selects the class, the class selects the file logfile_<class><number>.log, and the number rises
 * when a file has passed ROTATE_BYTES. The source file and line in a header come from the calling
 * thread's ACE_Log_Msg, so tests that check them set them before formatting.
 */
#include <ace/Log_Msg.h>
#include <ace/Log_Record.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "LogTestSupport.h"
#include "Private_Util/LogFileWriter.h"

using P2P::Util::LogFileWriter;

namespace {

// A record owned by the calling thread, valid until its next call.
ACE_Log_Record& record(ACE_UINT32 priority, const std::string& text, time_t sec = ::time(nullptr), long usec = 0) {
  // One record per thread, so that the concurrent test can fill records without the threads
  // overwriting each other's.
  static thread_local ACE_Log_Record r;
  r.type(priority);
  r.time_stamp(ACE_Time_Value(sec, usec));
  r.msg_data(text.c_str());
  return r;
}

// Ends in a slash because callers append the file name directly.
std::string logDir(const zvtest::TempDir& dir) { return dir.path() + "/log/"; }

// Gives a file its size without writing the content, which makes a file near the rotation limit
// cheap to set up. A failed ASSERT leaves only this helper; the calling test goes on.
void makeSparse(const std::string& path, off_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
}

}  // namespace

TEST(LogFileWriter, PriorityClassesAndFilterTable) {
  // The last case, 3, is none of the ACE priorities, which are single bits. A value like that goes
  // to the error class, as do startup and shutdown.
  struct ClassCase {
    ACE_UINT32 priority;
    const char* cls;
  } classes[] = {
      {LM_TRACE, "debug"},    {LM_DEBUG, "debug"},    {LM_INFO, "info"},       {LM_NOTICE, "info"},
      {LM_WARNING, "info"},   {LM_SHUTDOWN, "error"}, {LM_STARTUP, "error"},   {LM_ERROR, "error"},
      {LM_CRITICAL, "error"}, {LM_ALERT, "error"},    {LM_EMERGENCY, "error"}, {3, "error"},
  };
  for (const ClassCase& c : classes) EXPECT_STREQ(LogFileWriter::priorityClass(c.priority), c.cls) << c.priority;

  // Expected "debug info error" written (1) or dropped (0) for each filter value.
  struct FilterCase {
    int filter;
    int debug, info, error;
  } filters[] = {
      {0, 1, 1, 1}, {1, 0, 1, 1}, {2, 0, 0, 1}, {3, 1, 1, 0}, {4, 1, 0, 0},
      {5, 1, 1, 0}, {6, 0, 0, 1}, {7, 1, 1, 1}, {9, 1, 1, 1}, {-1, 1, 1, 1},
  };
  for (const FilterCase& f : filters) {
    EXPECT_EQ(!LogFileWriter::isDropped(f.filter, LM_DEBUG), f.debug == 1) << f.filter;
    EXPECT_EQ(!LogFileWriter::isDropped(f.filter, LM_WARNING), f.info == 1) << f.filter;
    EXPECT_EQ(!LogFileWriter::isDropped(f.filter, LM_ERROR), f.error == 1) << f.filter;
  }
}

TEST(LogFileWriter, HeaderAndMessageTrimming) {
  struct tm when = {};
  when.tm_year = 2021 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 7;
  when.tm_hour = 9;
  when.tm_min = 5;
  when.tm_sec = 2;
  // mktime takes the fields as local time, and -1 lets it work out daylight saving itself. The
  // expected header is therefore the same in any time zone.
  when.tm_isdst = -1;
  time_t sec = ::mktime(&when);
  std::string tid = std::to_string(::syscall(SYS_gettid));

  ACE_Log_Msg::instance()->file("C:\\build\\src\\app.cpp");
  ACE_Log_Msg::instance()->linenum(299);
  std::string line;
  LogFileWriter::formatLine(record(LM_ERROR, "[App::run]started\n", sec, 41999), line);
  // tm_mon counts from 0, so 2 is printed as month 3. Numbers are not padded, and 41999
  // microseconds become 41 milliseconds, cut and not rounded. The message's own newline is trimmed
  // before the line gets its single one.
  EXPECT_EQ(line, "3/7 9:5:2:41 " + tid + " app.cpp:299 [App::run]started\n");

  // A path with a backslash is cut after its last backslash, and slashes count only when there is
  // none. That is why "a\b/c.cpp" keeps "b/c.cpp".
  struct FileCase {
    const char* file;
    const char* base;
  } files[] = {{"/home/u/src/x.cpp", "x.cpp"}, {"a\\b/c.cpp", "b/c.cpp"}, {"plain.cpp", "plain.cpp"}, {"", ""}};
  for (const FileCase& f : files) {
    ACE_Log_Msg::instance()->file(f.file);
    LogFileWriter::formatLine(record(LM_ERROR, "m", sec), line);
    EXPECT_NE(line.find(std::string(" ") + f.base + ":299 m\n"), std::string::npos) << f.file << " -> " << line;
  }

  // White space is trimmed from the end only, and the first character always stays: three spaces
  // become one, and a lone newline is kept, which leaves an empty line behind it in the output.
  struct TextCase {
    const char* text;
    const char* written;
  } texts[] = {
      {"done\r\n  ", "done"}, {"   ", " "}, {"", ""}, {"\n", "\n"}, {"a b  c ", "a b  c"}, {"x\ny\n", "x\ny"},
  };
  ACE_Log_Msg::instance()->file("t.cpp");
  for (const TextCase& t : texts) {
    LogFileWriter::formatLine(record(LM_ERROR, t.text, sec), line);
    std::string prefix = "3/7 9:5:2:0 " + tid + " t.cpp:299 ";
    EXPECT_EQ(line, prefix + t.written + "\n") << '"' << t.text << '"';
  }
}

TEST(LogFileWriter, OneFilePerClassCreatedPrivate) {
  zvtest::TempDir dir;
  zvtest::useWorkDir(dir.path(), {});
  {
    // The inner scope ends the writer before the files are read, so the checks do not depend on
    // when it flushes or closes them.
    LogFileWriter writer;
    writer.writeToFile(record(LM_ERROR, "e1"));
    writer.writeToFile(record(LM_INFO, "i1"));
    writer.writeToFile(record(LM_DEBUG, "d1"));
    writer.writeToFile(record(LM_ERROR, "e2"));
  }
  std::vector<std::string> errors = zvtest::lines(zvtest::readFile(logDir(dir) + "logfile_error0.log"));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_TRUE(std::regex_match(errors[0], zvtest::headerPattern())) << errors[0];
  EXPECT_EQ(errors[1].substr(errors[1].size() - 3), " e2");
  EXPECT_EQ(zvtest::lines(zvtest::readFile(logDir(dir) + "logfile_info0.log")).size(), 1u);
  EXPECT_EQ(zvtest::lines(zvtest::readFile(logDir(dir) + "logfile_debug0.log")).size(), 1u);
  struct stat st;
  ASSERT_EQ(::stat((logDir(dir) + "logfile_error0.log").c_str(), &st), 0);
  // Only the owner may read or write a log file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(LogFileWriter, FilterFromSettingsDropsClasses) {
  zvtest::TempDir dir;
  zvtest::LogSettings s;
  s.filter = 5;  // as 3: errors dropped
  zvtest::useWorkDir(dir.path(), s);
  {
    LogFileWriter writer;
    writer.writeToFile(record(LM_ERROR, "e"));
    writer.writeToFile(record(LM_WARNING, "w"));
    writer.writeToFile(record(LM_DEBUG, "d"));
  }
  // A dropped class does not even get an empty file.
  EXPECT_FALSE(zvtest::fileExists(logDir(dir) + "logfile_error0.log"));
  EXPECT_TRUE(zvtest::fileExists(logDir(dir) + "logfile_info0.log"));
  EXPECT_TRUE(zvtest::fileExists(logDir(dir) + "logfile_debug0.log"));
}

TEST(LogFileWriter, NewestFileIsTruncatedOrAppendedAtFirstUse) {
  struct Case {
    int trunc;  // -1 absent
    bool keepsOld;
  } cases[] = {{-1, false}, {1, false}, {7, false}, {0, true}};
  // With the setting absent, or at 1 or 7, the old content goes; 0 keeps it. The number stays 12
  // in all four cases, since first use continues the newest file and does not start another.
  for (const Case& c : cases) {
    zvtest::TempDir dir;
    zvtest::LogSettings s;
    s.trunc = c.trunc;
    zvtest::useWorkDir(dir.path(), s);
    ::mkdir(logDir(dir).c_str(), 0700);
    // Only "<key><digits>.log" (or "<key>.log", number 0) counts; 12 is the newest.
    for (const char* name : {"logfile_error.log", "logfile_error3.log", "logfile_error12.log", "logfile_errorx.log",
                             "logfile_error99.log.bak", "logfile_error_old50.log", "logfile_info40.log"})
      zvtest::writeFile(logDir(dir) + name, "old line\n");
    {
      LogFileWriter writer;
      writer.writeToFile(record(LM_ERROR, "new"));
    }
    std::vector<std::string> got = zvtest::lines(zvtest::readFile(logDir(dir) + "logfile_error12.log"));
    ASSERT_EQ(got.size(), c.keepsOld ? 2u : 1u) << c.trunc;
    EXPECT_EQ(got.back().substr(got.back().size() - 4), " new");
    for (const char* name : {"logfile_error.log", "logfile_error3.log", "logfile_errorx.log"})
      EXPECT_EQ(zvtest::readFile(logDir(dir) + name), "old line\n") << name;
    EXPECT_FALSE(zvtest::fileExists(logDir(dir) + "logfile_error13.log"));
  }
}

TEST(LogFileWriter, RotatesPastTenMiBAndDeletesTwentyBack) {
  zvtest::TempDir dir;
  zvtest::LogSettings s;
  // Appending matters here: truncation at first use would empty number 20, and it would no longer
  // be at the limit.
  s.trunc = 0;
  zvtest::useWorkDir(dir.path(), s);
  ::mkdir(logDir(dir).c_str(), 0700);
  for (int n = 0; n < 20; ++n) zvtest::writeFile(logDir(dir) + "logfile_error" + std::to_string(n) + ".log", "x\n");
  // Number 20 sits exactly at the limit: the first record still goes there.
  makeSparse(logDir(dir) + "logfile_error20.log", static_cast<off_t>(LogFileWriter::ROTATE_BYTES));
  {
    LogFileWriter writer;
    // The size is compared before a write, and only a file larger than the limit is left. Number
    // 20 is equal to it and takes this record, which pushes it over, so the next record opens
    // number 21.
    writer.writeToFile(record(LM_ERROR, "into 20"));
    writer.writeToFile(record(LM_ERROR, "into 21"));
    writer.writeToFile(record(LM_ERROR, "also 21"));
  }
  struct stat st;
  ASSERT_EQ(::stat((logDir(dir) + "logfile_error20.log").c_str(), &st), 0);
  EXPECT_GT(static_cast<uint64_t>(st.st_size), LogFileWriter::ROTATE_BYTES);
  EXPECT_EQ(zvtest::lines(zvtest::readFile(logDir(dir) + "logfile_error21.log")).size(), 2u);
  // Opening 21 deletes number 21 - 20 = 1 and nothing else. Number 0 is older but stays, because
  // there is no sweep over earlier files.
  EXPECT_FALSE(zvtest::fileExists(logDir(dir) + "logfile_error1.log"));
  EXPECT_TRUE(zvtest::fileExists(logDir(dir) + "logfile_error0.log"));
  EXPECT_TRUE(zvtest::fileExists(logDir(dir) + "logfile_error2.log"));
}

TEST(LogFileWriter, RotationByWritingPastTheLimit) {
  zvtest::TempDir dir;
  zvtest::useWorkDir(dir.path(), {});
  std::string big(4000, 'z');
  size_t written = 0;
  {
    LogFileWriter writer;
    while (written <= LogFileWriter::ROTATE_BYTES + 8000) {
      writer.writeToFile(record(LM_ERROR, big));
      // The 40 is an estimate of the header length. The loop runs about two records beyond the
      // limit, enough to reach the second file but far from filling it.
      written += big.size() + 40;
    }
  }
  struct stat st;
  ASSERT_EQ(::stat((logDir(dir) + "logfile_error0.log").c_str(), &st), 0);
  EXPECT_GT(static_cast<uint64_t>(st.st_size), LogFileWriter::ROTATE_BYTES);
  // A file exceeds the limit by at most the one line that crossed it, about 4000 characters plus
  // header, so twice the text length is a roomy bound.
  EXPECT_LT(static_cast<uint64_t>(st.st_size), LogFileWriter::ROTATE_BYTES + 2 * big.size());
  EXPECT_TRUE(zvtest::fileExists(logDir(dir) + "logfile_error1.log"));
  EXPECT_FALSE(zvtest::fileExists(logDir(dir) + "logfile_error2.log"));
}

// Threads write at once while the file rotates under them: every line lands
// whole, once, in the old or the new file, each thread's lines in its order.
TEST(LogFileWriter, ConcurrentLinesStayWholeAcrossARotation) {
  zvtest::TempDir dir;
  zvtest::LogSettings s;
  s.trunc = 0;
  zvtest::useWorkDir(dir.path(), s);
  ::mkdir(logDir(dir).c_str(), 0700);
  // The threads write 16000 lines of more than 50 characters, over 800000 bytes. Starting 200000
  // below the limit thus guarantees one rotation while they are running, and the second file stays
  // well under the limit.
  const off_t start = static_cast<off_t>(LogFileWriter::ROTATE_BYTES) - 200000;
  makeSparse(logDir(dir) + "logfile_error0.log", start);
  const int kThreads = 8, kLines = 2000;
  {
    LogFileWriter writer;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&writer, t] {
        // As the log macro does on every call: the header names the caller's place.
        ACE_Log_Msg::instance()->file("src/writer_test.cpp");
        ACE_Log_Msg::instance()->linenum(7);
        for (int i = 0; i < kLines; ++i) {
          char text[96];
          std::snprintf(text, sizeof text, "[Test::write]t%d n%d %s", t, i, "payload-payload-payload-payload-end");
          writer.writeToFile(record(LM_ERROR, text));
        }
      });
    for (auto& th : threads) th.join();
  }
  std::string first = zvtest::readFile(logDir(dir) + "logfile_error0.log");
  ASSERT_GT(first.size(), static_cast<size_t>(start));
  // The first start bytes are the empty filler and are cut off. Old file before new file keeps the
  // order in which the lines were written.
  std::string all = first.substr(static_cast<size_t>(start)) + zvtest::readFile(logDir(dir) + "logfile_error1.log");
  EXPECT_TRUE(zvtest::fileExists(logDir(dir) + "logfile_error1.log"));
  std::map<int, int> next;
  int count = 0;
  for (const std::string& line : zvtest::lines(all)) {
    size_t at = line.find("[Test::write]t");
    ASSERT_NE(at, std::string::npos) << line;
    int t = -1, i = -1;
    char tail[64] = "";
    // The width 63 leaves room for the terminating zero in tail.
    ASSERT_EQ(std::sscanf(line.c_str() + at, "[Test::write]t%d n%d %63s", &t, &i, tail), 3) << line;
    EXPECT_STREQ(tail, "payload-payload-payload-payload-end") << line;
    EXPECT_EQ(i, next[t]) << "thread " << t;
    next[t] = i + 1;
    ++count;
  }
  // Lines lost at the end of a thread's run leave no gap in the sequence; only the total of 8 *
  // 2000 reveals them.
  EXPECT_EQ(count, kThreads * kLines);
}

TEST(LogFileWriter, MissingFolderThatCannotBeMadeDropsRecords) {
  zvtest::TempDir dir;
  zvtest::useWorkDir(dir.path(), {});
  // "log" is taken by a plain file: no folder, no crash, nothing written.
  zvtest::writeFile(dir.path() + "/log", "");
  LogFileWriter writer;
  writer.writeToFile(record(LM_ERROR, "lost"));
  // A second record checks that the writer also copes after its first attempt to open a file has
  // failed.
  writer.writeToFile(record(LM_ERROR, "lost again"));
  EXPECT_EQ(zvtest::readFile(dir.path() + "/log"), "");
}
