#include "Private_Util/VzArchive.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "ZVSystem/Private_Util/ArchiveTestSupport.h"
#include "common/TestUtil.h"

using zvtest::randomBytes;
using zvtest::wide;

namespace {

struct Item {
  std::string name;
  uint64_t size;
};

void putBE32(std::string& s, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>(v >> shift);
}
void putBE16(std::string& s, uint16_t v) {
  s += static_cast<char>(v >> 8);
  s += static_cast<char>(v);
}
uint32_t getBE32(const std::string& s, size_t at) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data()) + at;
  return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
uint16_t getBE16(const std::string& s, size_t at) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data()) + at;
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

// The prefix and file-list header for items, laid out by hand; the deltas
// make it lie about its own lengths.
std::string makeHeader(const std::vector<Item>& items, int lengthDelta = 0, int totalDelta = 0, int count = -1) {
  std::string body;
  putBE16(body, static_cast<uint16_t>(count >= 0 ? count : static_cast<int>(items.size())));
  uint64_t total = 0;
  for (const Item& it : items) {
    putBE32(body, static_cast<uint32_t>(it.size >> 32));
    putBE32(body, static_cast<uint32_t>(it.size));
    putBE16(body, static_cast<uint16_t>(it.name.size()));
    body += it.name;
    total += it.size;
  }
  total += totalDelta;
  putBE32(body, static_cast<uint32_t>(total >> 32));
  putBE32(body, static_cast<uint32_t>(total));
  std::string out;
  putBE32(out, 0);
  putBE32(out, static_cast<uint32_t>(body.size() + lengthDelta));
  return out + body;
}

void writeGzip(const std::string& path, const std::string& bytes) {
  gzFile gz = gzopen(path.c_str(), "wb");
  ASSERT_NE(gz, nullptr);
  ASSERT_EQ(gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size())), static_cast<int>(bytes.size()));
  ASSERT_EQ(gzclose(gz), Z_OK);
}

// Everything below root, as relative paths.
std::set<std::string> listTree(const std::string& root) {
  std::string out;
  zvtest::runProgram("/usr/bin/find", {root, "-mindepth", "1", "-printf", "%P\\n"}, &out);
  std::set<std::string> names;
  size_t begin = 0;
  while (begin < out.size()) {
    size_t end = out.find('\n', begin);
    names.insert(out.substr(begin, end - begin));
    begin = end + 1;
  }
  return names;
}

void makeDirs(const std::string& path) { zvtest::runProgram("/bin/mkdir", {"-p", path}); }

// Makes a small tree: a folder with subfolders, UTF-8 names and several sizes.
void makeTree(const std::string& root) {
  makeDirs(root + "/sub/deeper");
  makeDirs(root + "/empty");
  zvtest::writeFile(root + "/a.txt", "alpha");
  zvtest::writeFile(root + "/sub/b.bin", randomBytes(5000, 1));
  zvtest::writeFile(root + "/sub/deeper/c.bin", randomBytes(70000, 2));
  zvtest::writeFile(root + "/sub/\xC3\xBC" "ber \xE6\x96\x87.txt", "unicode name");
}

bool treesEqual(const std::string& a, const std::string& b, std::string* output) {
  return zvtest::runProgram("/usr/bin/diff", {"-r", a, b}, output) == 0;
}

// Changes the current folder for the life of the object.
class InFolder {
 public:
  explicit InFolder(const std::string& path) {
    char buf[4096];
    old_ = ::getcwd(buf, sizeof buf) != nullptr ? buf : "/";
    EXPECT_EQ(::chdir(path.c_str()), 0);
  }
  ~InFolder() { EXPECT_EQ(::chdir(old_.c_str()), 0); }

 private:
  std::string old_;
};

}  // namespace

TEST(VzArchive, PacksAndUnpacksATreeAndAFile) {
  zvtest::TempDir dir;
  makeTree(dir.file("src"));
  zvtest::writeFile(dir.file("single.dat"), randomBytes(3000, 3));
  const std::string list = dir.file("src") + "|" + dir.file("single.dat");
  ASSERT_EQ(zvzip(wide(list).c_str(), wide(dir.file("out.vz")).c_str()), 0);
  EXPECT_FALSE(zvtest::fileExists(dir.file("out.vz.vztmp")));

  makeDirs(dir.file("dest"));
  ASSERT_EQ(zvunzip(wide(dir.file("out.vz")).c_str(), wide(dir.file("dest")).c_str()), 0);
  std::string output;
  // The empty folder holds no file, so it is not in the archive.
  ::rmdir(dir.file("src/empty").c_str());
  EXPECT_TRUE(treesEqual(dir.file("src"), dir.file("dest/src"), &output)) << output;
  EXPECT_EQ(zvtest::readFile(dir.file("dest/single.dat")), zvtest::readFile(dir.file("single.dat")));
  for (const std::string& name : listTree(dir.file("dest"))) EXPECT_EQ(name.find(".vztmp"), std::string::npos) << name;

  // A second unpack replaces what the first left.
  zvtest::writeFile(dir.file("dest/single.dat"), "stale");
  ASSERT_EQ(zvunzip(wide(dir.file("out.vz")).c_str(), wide(dir.file("dest/")).c_str()), 0);
  EXPECT_EQ(zvtest::readFile(dir.file("dest/single.dat")), zvtest::readFile(dir.file("single.dat")));
}

TEST(VzArchive, ConfigurationFileRoundTrip) {
  // How the switch layer keeps a data file: packed under its final name, unpacked beside it.
  zvtest::TempDir dir;
  InFolder here(dir.path());
  makeDirs("config");
  const std::string content = randomBytes(20000, 4);
  zvtest::writeFile("config/mtnby.dat.iptmp", content);
  ASSERT_EQ(zvzip(L"./config/mtnby.dat.iptmp", L"./config/mtnby.dat"), 0);
  ::unlink("config/mtnby.dat.iptmp");
  ASSERT_EQ(zvunzip(L"./config/mtnby.dat", L"./config/"), 0);
  EXPECT_EQ(zvtest::readFile("config/mtnby.dat.iptmp"), content);
  ::unlink("config/mtnby.dat.iptmp");
  ASSERT_EQ(zvunzip(L".\\config\\mtnby.dat", nullptr), 0);  // into the archive's own folder
  EXPECT_EQ(zvtest::readFile("config/mtnby.dat.iptmp"), content);
}

TEST(VzArchive, PythonReadsTheLayout) {
  if (!zvtest::haveProgram("/usr/bin/python3")) GTEST_SKIP() << "python3 missing";
  zvtest::TempDir dir;
  makeTree(dir.file("src"));
  ASSERT_EQ(zvzip(wide(dir.file("src")).c_str(), wide(dir.file("t.vz")).c_str()), 0);
  std::string output;
  ASSERT_EQ(zvtest::runPython("import gzip,sys; open(sys.argv[2],'wb').write(gzip.open(sys.argv[1]).read())",
                              {dir.file("t.vz"), dir.file("t.raw")}, &output),
            0)
      << output;
  const std::string raw = zvtest::readFile(dir.file("t.raw"));

  ASSERT_GE(raw.size(), 10u);
  EXPECT_EQ(getBE32(raw, 0), 0u);
  const uint32_t length = getBE32(raw, 4);
  const unsigned count = getBE16(raw, 8);
  EXPECT_EQ(count, 4u);
  size_t pos = 10;
  uint64_t sum = 0;
  std::vector<Item> items;
  for (unsigned i = 0; i < count; ++i) {
    const uint64_t size = static_cast<uint64_t>(getBE32(raw, pos)) << 32 | getBE32(raw, pos + 4);
    const size_t n = getBE16(raw, pos + 8);
    items.push_back({raw.substr(pos + 10, n), size});
    pos += 10 + n;
    sum += size;
  }
  EXPECT_EQ(static_cast<uint64_t>(getBE32(raw, pos)) << 32 | getBE32(raw, pos + 4), sum);
  pos += 8;
  EXPECT_EQ(pos, 8u + length);

  // Names start at the folder's own name; the contents follow in list order.
  std::string contents;
  std::set<std::string> names;
  for (const Item& it : items) {
    EXPECT_EQ(it.name.rfind("src/", 0), 0u) << it.name;
    names.insert(it.name);
    const std::string file = zvtest::readFile(dir.file(it.name));
    EXPECT_EQ(file.size(), it.size) << it.name;
    contents += file;
  }
  EXPECT_EQ(names, (std::set<std::string>{"src/a.txt", "src/sub/b.bin", "src/sub/deeper/c.bin",
                                          "src/sub/\xC3\xBC" "ber \xE6\x96\x87.txt"}));
  EXPECT_EQ(raw.substr(pos), contents);
}

TEST(VzArchive, ArchiveNames) {
  zvtest::TempDir dir;
  makeDirs(dir.file("in/folder"));
  zvtest::writeFile(dir.file("in/a.txt"), "a");
  zvtest::writeFile(dir.file("in/b.txt"), "b");
  zvtest::writeFile(dir.file("in/folder/c.txt"), "c");
  makeDirs(dir.file("work"));
  InFolder here(dir.file("work"));
  const std::string a = dir.file("in/a.txt"), b = dir.file("in/b.txt"), folder = dir.file("in/folder");
  struct Case {
    std::string list;
    const wchar_t* archive;
    std::string expected;
  } cases[] = {
      {a, nullptr, "a.txt.vz"},
      {a + "|" + b, nullptr, "a.txt__.vz"},
      {"|" + a + "||" + b + "|", nullptr, "a.txt__.vz"},  // empty items are skipped
      {a + "||", nullptr, "a.txt.vz"},
      {folder, nullptr, "folder.vz"},
      {folder + "/", nullptr, ".vz"},
      {folder + "/|" + a, nullptr, "__.vz"},
      {a, L"", "a.txt.vz"},
      {a, L"given.name", "given.name"},
      {a, L"sub\\given.vz", "sub/given.vz"},
  };
  makeDirs("sub");
  for (const Case& c : cases) {
    ASSERT_EQ(zvzip(wide(c.list).c_str(), c.archive), 0) << c.list;
    EXPECT_TRUE(zvtest::fileExists(c.expected)) << c.list << " -> " << c.expected;
    EXPECT_FALSE(zvtest::fileExists(c.expected + ".vztmp")) << c.expected;
    ::unlink(c.expected.c_str());
  }
}

TEST(VzArchive, PackingRefusals) {
  zvtest::TempDir dir;
  makeDirs(dir.file("in/nothing/below"));
  zvtest::writeFile(dir.file("in/a.txt"), "a");
  zvtest::writeFile(dir.file("in/empty.txt"), "");
  makeDirs(dir.file("in/" + std::string(250, 'd')));
  const std::string longName = "in/" + std::string(250, 'd') + "/" + std::string(249, 'f');  // 500 bytes below in/..
  zvtest::writeFile(dir.file(longName), "x");
  InFolder here(dir.path());
  struct Case {
    const char* what;
    std::string list;
    int rc;
  } cases[] = {
      {"an empty file", dir.file("in/a.txt") + "|" + dir.file("in/empty.txt"), -1},
      {"a missing file", dir.file("in/missing.txt"), -1},
      {"a bare name", "a.txt", -4},
      {"a bare folder name", "in", -4},
      {"nothing", "", -4},
      {"only separators", "||", -4},
      {"a folder without files", dir.file("in/nothing"), -4},
      // The reader refuses names of 500 bytes or more, so the writer must too.
      {"a name of 500 bytes", dir.file(std::string("in/") + std::string(250, 'd')), -4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zvzip(wide(c.list).c_str(), L"out.vz"), c.rc) << c.what;
    EXPECT_FALSE(zvtest::fileExists("out.vz")) << c.what;
  }
  EXPECT_EQ(zvzip(nullptr, L"out.vz"), -4);

  // Just under the limit packs.
  ::unlink(dir.file(longName).c_str());
  zvtest::writeFile(dir.file(longName.substr(0, longName.size() - 1)), "x");
  EXPECT_EQ(zvzip(wide(dir.file(std::string("in/") + std::string(250, 'd'))).c_str(), L"out.vz"), 0);
}

// Processor time of this process: the packing's own cost, which a machine
// busy with other work does not stretch as it does the wall clock.
std::chrono::microseconds processorTime() {
  struct timespec ts;
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return std::chrono::seconds(ts.tv_sec) + std::chrono::microseconds(ts.tv_nsec / 1000);
}

TEST(VzArchive, EntryLimit) {
  zvtest::TempDir dir;
  // The tree, its archive and its copy take about three times 20480 blocks;
  // a shared disk nearly full would fail the packing for another reason.
  struct statvfs fs;
  const uint64_t kNeeded = 3ull * 20480 * 4096 + (64u << 20);
  if (::statvfs(dir.path().c_str(), &fs) == 0 &&
      static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize < kNeeded)
    GTEST_SKIP() << "less than " << (kNeeded >> 20) << " MiB free under " << dir.path();
  makeDirs(dir.file("many"));
  for (int i = 0; i < 20480; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "many/f%05d", i);
    zvtest::writeFile(dir.file(name), name);
  }
  const auto start = processorTime();
  ASSERT_EQ(zvzip(wide(dir.file("many")).c_str(), wide(dir.file("many.vz")).c_str()), 0);
  makeDirs(dir.file("dest"));
  ASSERT_EQ(zvunzip(wide(dir.file("many.vz")).c_str(), wide(dir.file("dest")).c_str()), 0);
  std::string output;
  EXPECT_TRUE(treesEqual(dir.file("many"), dir.file("dest/many"), &output)) << output.substr(0, 2000);
  EXPECT_LT(processorTime() - start, std::chrono::seconds(60));

  zvtest::writeFile(dir.file("many/one-more"), "x");
  EXPECT_EQ(zvzip(wide(dir.file("many")).c_str(), wide(dir.file("more.vz")).c_str()), -3);
  EXPECT_FALSE(zvtest::fileExists(dir.file("more.vz.vztmp")));

  std::vector<std::wstring> paths = {wide(dir.file("many"))};
  ACE_Message_Block header;
  std::vector<FileNameAndSize> entries;
  EXPECT_EQ(packageFileNameAndSize(paths, header, entries), -3);
}

TEST(VzArchive, LongHeadersAreReadBack) {
  // 129 entries whose names take 64235 or 64236 bytes: headers of 65,535 and 65,536 bytes.
  for (uint32_t wanted : {65535u, 65536u}) {
    zvtest::TempDir dir;
    std::vector<Item> items;
    size_t nameBytes = wanted - 10 - 129 * 10;
    for (int i = 0; i < 129; ++i) {
      const size_t n = i < 128 ? 498 : nameBytes - 128 * 498;
      char tag[16];
      std::snprintf(tag, sizeof tag, "%03d", i);
      std::string name = std::string(200, 'p') + "/" + std::string(200, 'q') + "/" + tag;
      name += std::string(n - name.size(), 'r');
      items.push_back({name, static_cast<uint64_t>(i % 3 + 1)});
    }
    const std::string header = makeHeader(items);
    ASSERT_EQ(getBE32(header, 4), wanted);
    std::string data;
    for (const Item& it : items) data += std::string(it.size, static_cast<char>('a' + it.size));

    // From a plain file handle: the position is left at the first file's data.
    zvtest::writeFile(dir.file("plain"), header + data);
    const int fd = ::open(dir.file("plain").c_str(), O_RDONLY);
    FILE_GZ_HANDLE source;
    source.handle = fd;
    std::vector<FileNameAndSize> entries;
    unsigned headerBytes = 0;
    ASSERT_EQ(parseFileNameAndSize(source, wide(dir.file("d/")).c_str(), entries, headerBytes), 0) << wanted;
    EXPECT_EQ(headerBytes, wanted + 8);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(wanted + 8));
    ::close(fd);
    ASSERT_EQ(entries.size(), items.size());
    EXPECT_EQ(entries[128].name, wide(items[128].name));
    EXPECT_EQ(entries[128].base, wide(dir.file("d/")));
    EXPECT_EQ(entries[5].size, items[5].size);

    // And as an archive.
    writeGzip(dir.file("long.vz"), header + data);
    ASSERT_EQ(zvunzip(wide(dir.file("long.vz")).c_str(), wide(dir.file("out")).c_str()), 0) << wanted;
    EXPECT_EQ(zvtest::readFile(dir.file("out/" + items[128].name)), std::string(items[128].size, 'a' + items[128].size));
  }
}

TEST(VzArchive, HeaderChecks) {
  zvtest::TempDir dir;
  const std::vector<Item> items = {{"one", 3}, {"two/three", 4}};
  std::string longName(500, 'n');
  std::string tooMany;
  putBE32(tooMany, 0);
  putBE32(tooMany, 100);
  putBE16(tooMany, 20481);
  tooMany += std::string(100, '\0');
  struct Case {
    const char* what;
    std::string bytes;
    int rc;
  } cases[] = {
      {"good", makeHeader(items) + "abcdefg", 0},
      {"nothing", "", -1},
      {"nine bytes", std::string(9, '\0'), -2},
      {"length one short", makeHeader(items, -1), -2},
      {"length one long", makeHeader(items, 1), -2},
      {"length below the count", makeHeader(items, -static_cast<int>(makeHeader(items).size()) + 8 + 1), -2},
      {"total off by one", makeHeader(items, 0, 1), -2},
      {"header cut", makeHeader(items).substr(0, 20), -2},
      {"a name of 500 bytes", makeHeader({{longName, 1}}), -2},
      {"a name of 499 bytes", makeHeader({{longName.substr(1), 1}}), 0},
      {"20481 entries", tooMany, -3},
      {"count too high for the entries", makeHeader(items, 0, 0, 3), -2},
  };
  for (const Case& c : cases) {
    zvtest::writeFile(dir.file("h"), c.bytes);
    const int fd = ::open(dir.file("h").c_str(), O_RDONLY);
    FILE_GZ_HANDLE source;
    source.handle = fd;
    std::vector<FileNameAndSize> entries;
    unsigned headerBytes = 77;
    EXPECT_EQ(parseFileNameAndSize(source, wide(dir.path()).c_str(), entries, headerBytes), c.rc) << c.what;
    if (c.rc != 0) {
      EXPECT_EQ(headerBytes, 0u) << c.what;
    }
    ::close(fd);
  }

  FILE_GZ_HANDLE none;
  std::vector<FileNameAndSize> entries;
  unsigned headerBytes = 0;
  EXPECT_EQ(parseFileNameAndSize(none, wide(dir.path()).c_str(), entries, headerBytes), -4);
  FILE_GZ_HANDLE some;
  some.handle = ::open(dir.file("h").c_str(), O_RDONLY);
  EXPECT_EQ(parseFileNameAndSize(some, nullptr, entries, headerBytes), -4);
  EXPECT_EQ(parseFileNameAndSize(some, wide(dir.file("no/such/folder")).c_str(), entries, headerBytes), -4);
  ::close(some.handle);
}

TEST(VzArchive, HostileNamesWriteNothing) {
  const std::vector<std::string> hostile = {"../escape.txt", "/tmp/absolute.txt", "a/../../escape.txt",
                                            "..", "a/..", "..\\escape.txt", "a\\..\\..\\escape.txt",
                                            "C:/drive.txt", "c:drive.txt", "\\\\server\\share.txt",
                                            std::string("nul\0/../x", 9)};
  for (const std::string& bad : hostile) {
    zvtest::TempDir dir;
    makeDirs(dir.file("jail/dest"));
    // A good entry first: it must not be written either.
    const std::vector<Item> items = {{"good.txt", 4}, {bad, 6}};
    writeGzip(dir.file("jail/evil.vz"), makeHeader(items) + "goodEVIL!!");
    EXPECT_EQ(zvunzip(wide(dir.file("jail/evil.vz")).c_str(), wide(dir.file("jail/dest")).c_str()), -4) << bad;
    EXPECT_EQ(listTree(dir.path()), (std::set<std::string>{"jail", "jail/dest", "jail/evil.vz"})) << bad;
  }
  EXPECT_FALSE(zvtest::fileExists("/tmp/absolute.txt"));
}

TEST(VzArchive, TruncatedArchivesLeaveNothing) {
  const std::vector<Item> items = {{"first", 1000}, {"sub/second", 2000}, {"third", 3000}};
  std::string data = randomBytes(6000, 9);
  const std::string whole = makeHeader(items) + data;
  const size_t header = whole.size() - data.size();
  struct Case {
    const char* what;
    std::string raw;  // gzip it, or take it as the archive's bytes when packed is false
    bool packed;
    int rc;
  } cases[] = {
      {"cut in the header", whole.substr(0, 30), true, -2},
      {"cut inside the second file", whole.substr(0, header + 1500), true, -2},
      {"cut on a file boundary", whole.substr(0, header + 3000), true, -2},
      {"more data than announced", whole + "extra", true, -2},
      {"complete", whole, true, 0},
      {"complete, not gzip", whole, false, 0},
      {"cut, not gzip", whole.substr(0, header + 2500), false, -2},
  };
  for (const Case& c : cases) {
    zvtest::TempDir dir;
    if (c.packed) {
      writeGzip(dir.file("a.vz"), c.raw);
    } else {
      zvtest::writeFile(dir.file("a.vz"), c.raw);
    }
    EXPECT_EQ(zvunzip(wide(dir.file("a.vz")).c_str(), wide(dir.file("d")).c_str()), c.rc) << c.what;
    std::set<std::string> left = listTree(dir.file("d"));
    if (c.rc == 0) {
      EXPECT_EQ(left, (std::set<std::string>{"first", "sub", "sub/second", "third"})) << c.what;
      EXPECT_EQ(zvtest::readFile(dir.file("d/third")), data.substr(3000)) << c.what;
    } else if (std::string(c.what) != "more data than announced") {
      for (const std::string& name : left) EXPECT_EQ(name, "sub") << c.what;
    }
  }

  // A gzip stream cut inside its own trailer holds every byte but is not whole.
  zvtest::TempDir dir;
  writeGzip(dir.file("a.vz"), whole);
  std::string bytes = zvtest::readFile(dir.file("a.vz"));
  zvtest::writeFile(dir.file("a.vz"), bytes.substr(0, bytes.size() - 3));
  EXPECT_EQ(zvunzip(wide(dir.file("a.vz")).c_str(), wide(dir.file("d")).c_str()), -2);
  EXPECT_EQ(listTree(dir.file("d")), (std::set<std::string>{"sub"}));
}

TEST(VzArchive, UnpackingDetails) {
  zvtest::TempDir dir;
  // Entries of no bytes, which no writer of ours makes, still come out as empty files.
  const std::vector<Item> items = {{"empty-first", 0}, {"x/y/z", 3}, {"empty-last", 0}};
  writeGzip(dir.file("a.vz"), makeHeader(items) + "xyz");
  // A longer ".vztmp" left by an earlier failure does not spoil this run.
  makeDirs(dir.file("d/x/y"));
  zvtest::writeFile(dir.file("d/x/y/z.vztmp"), "a much longer leftover");
  ASSERT_EQ(zvunzip(wide(dir.file("a.vz")).c_str(), wide(dir.file("d")).c_str()), 0);
  EXPECT_EQ(listTree(dir.file("d")), (std::set<std::string>{"empty-first", "x", "x/y", "x/y/z", "empty-last"}));
  EXPECT_EQ(zvtest::readFile(dir.file("d/x/y/z")), "xyz");

  EXPECT_EQ(zvunzip(wide(dir.file("missing.vz")).c_str(), wide(dir.file("d")).c_str()), -1);
  EXPECT_EQ(zvunzip(wide(dir.file("a.vz")).c_str(), wide(dir.file("no/such/dest")).c_str()), -4);
  EXPECT_EQ(zvunzip(nullptr, wide(dir.file("d")).c_str()), -4);
  EXPECT_EQ(zvunzip(L"", wide(dir.file("d")).c_str()), -4);

  // A folder of the entry that cannot be made: a file stands in its way.
  zvtest::writeFile(dir.file("blocked"), "file");
  writeGzip(dir.file("b.vz"), makeHeader({{"blocked/inner", 2}}) + "ab");
  EXPECT_EQ(zvunzip(wide(dir.file("b.vz")).c_str(), wide(dir.path()).c_str()), -1);
}
