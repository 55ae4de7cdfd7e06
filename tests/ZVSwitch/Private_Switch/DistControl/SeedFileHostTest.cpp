// The node host (tools/zvcore) makes the seed of a file: the seed file read
// by an independent Python reader and by our own.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "Private_Network/Source.h"
#include "Private_Security/SecurityManager.h"
#include "Private_Switch/DistControl/SeedFile.h"
#include "Private_System/ZVSystem.h"
#include "common/TestProcess.h"
#include "common/NodeConfig.h"
#include "common/TestUtil.h"
#include "platform/Utf.h"

namespace {

// Runs a command and returns its output without trailing newlines, blanks and dashes; sha1sum ends
// its line with a dash when it reads standard input. A failing command is recorded as a test
// failure, but the caller goes on.
std::string shell(const std::string& command) {
  std::string out;
  EXPECT_EQ(zvtest::runProgram("/bin/sh", {"-c", command}, &out), 0) << command << "\n" << out;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '-')) out.pop_back();
  return out;
}

// Reads the seed file with struct and hashlib only: prints version, uuid,
// L, whether the trailer matches, and the uuid made from the digest.
const char kPythonReader[] = R"(
import hashlib, struct, sys
seed = open(sys.argv[1], 'rb').read()
content = open(sys.argv[2], 'rb').read()
head, version = struct.unpack_from('<IH', seed, 0)
uuid = seed[6:46].decode('ascii')
(length,) = struct.unpack_from('<H', seed, 46)
trailer = seed[-40:].decode('ascii')
print('head', head)
print('version', version)
print('uuid', uuid)
print('L', length)
print('trailer', trailer == hashlib.sha1(seed[:-40]).hexdigest())
digest = hashlib.sha1(content).hexdigest().encode('ascii')
print('derived', hashlib.sha1(b'\x00\x10\x00\x00' + digest).hexdigest())
)";

// Keeps the node's working folder apart from the input files, so a listing of the seed folder
// shows just what the host wrote. The settings are written before the host is started.
class SeedFileHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir(work.file("config").c_str(), 0700);
    zvtest::writeFile(work.file("config/config.ini"),
                      zvtest::section("Network") + zvtest::text("LOCALIP", "127.0.43.1") +
                          zvtest::dword("TCPPORT", 43101) + zvtest::dword("UDPPORT", 43101));
  }
  // Puts the working folder and address before the caller's arguments and returns the exit code of
  // the program. Its output is left in out.
  int host(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> all = {"--workdir", work.path(), "--ip", "127.0.43.1"};
    all.insert(all.end(), args.begin(), args.end());
    return zvtest::runProgram(zvtest::helperPath("../tools/zvcore"), all, out);
  }

  zvtest::TempDir work;
  zvtest::TempDir files;
};

TEST_F(SeedFileHostTest, MakesTheSeedOfARandomFile) {
  const std::string file = files.file("big sample.bin");
  // 8388608 bytes are 8 MiB. The blank in the file name is deliberate work for the quoting here
  // and for the seed's name below.
  shell("head -c 8388608 /dev/urandom > '" + file + "'");
  std::string out;
  ASSERT_EQ(host({"--make-seed", file}, &out), 0) << out;
  std::map<std::string, std::string> got = zvtest::outputFields(out);
  const std::string uuid = got["uuid"];
  const std::string seed = got["seed"];
  ASSERT_EQ(uuid.size(), 40u) << out;
  EXPECT_EQ(got["length"], "8388608");
  EXPECT_EQ(seed, work.path() + "/seed/big sample.bin_" + uuid + ".seed");
  // The seed must be the sole entry, so a temporary file left behind would fail here.
  EXPECT_EQ(zvtest::listDir(work.path() + "/seed"), std::set<std::string>{"big sample.bin_" + uuid + ".seed"});

  const std::string bytes = zvtest::readFile(seed);
  // The last 40 bytes are the SHA-1, as hex text, of everything before them.
  EXPECT_EQ(shell("head -c -40 '" + seed + "' | sha1sum | cut -c1-40"), bytes.substr(bytes.size() - 40));

  zvtest::writeFile(files.file("reader.py"), kPythonReader);
  // This reader shares no code with the seed maker, so a mistake in the layout cannot hide in
  // both.
  const std::string python = shell("python3 '" + files.file("reader.py") + "' '" + seed + "' '" + file + "'");
  std::map<std::string, std::string> read;
  std::istringstream in(python);
  std::string key, value;
  while (in >> key >> value) read[key] = value;
  EXPECT_EQ(read["head"], "0");
  EXPECT_EQ(read["version"], "0");
  EXPECT_EQ(read["uuid"], uuid);
  EXPECT_LE(std::atoi(read["L"].c_str()), 1024);
  EXPECT_GT(std::atoi(read["L"].c_str()), 0);
  // The fixed part is 4 + 2 + 40 + 2 = 48 bytes: head, version, uuid and length field. L bytes
  // follow, then the 40 of the trailer.
  EXPECT_EQ(bytes.size(), 48u + std::atoi(read["L"].c_str()) + 40u);
  // Python prints the result of its comparison as the word "True".
  EXPECT_EQ(read["trailer"], "True");
  // The uuid follows from the content: the SHA-1 of 4096 as four little-endian bytes and the hex
  // digest of the file.
  EXPECT_EQ(read["derived"], uuid);

  // Our own reader.
  P2P::System::ZVSystem::init();
  ::setenv("ZV_KEY_DIR", files.file("keys").c_str(), 1);
  // This init reports success with 1, not 0.
  ASSERT_EQ(P2P::SecurityAPI::SecurityManager::instance()->init(), 1);
  P2P::Network::Source source;
  ASSERT_EQ(P2P::Switch::SeedFile::load(zv::platform::fromUtf8(seed), source, false), 0);
  // Reading from standard input keeps the file name out of the output, and cut leaves the 40 hex
  // digits.
  const std::string digest = shell("sha1sum < '" + file + "' | cut -c1-40");
  EXPECT_EQ(source.getUUID(), uuid);
  EXPECT_EQ(source.getStep(), 4096u);
  EXPECT_EQ(source.getOriginalLen(), 8388608u);
  EXPECT_EQ(source.getFileName(), L"big sample.bin");
  EXPECT_EQ(source.getAttrEx("tallpack"), "1");
  // The attribute holds the digest of the plain content, the same value from which the reader
  // above derived the uuid.
  EXPECT_EQ(source.getAttrEx("zvsha"), digest);
  P2P::SecurityAPI::SecurityManager::instance()->fini();
  P2P::System::ZVSystem::fini();
}

// A folder must end in a failing exit code and a message that says why, even when it has a file in
// it.
TEST_F(SeedFileHostTest, AFolderIsRefused) {
  ASSERT_EQ(::mkdir(files.file("package").c_str(), 0755), 0);
  zvtest::writeFile(files.file("package/a.txt"), "a");
  std::string out;
  EXPECT_NE(host({"--make-seed", files.file("package")}, &out), 0);
  EXPECT_NE(out.find("is a folder"), std::string::npos) << out;
  // The host may have made the seed folder before refusing; what counts is that nothing lies in
  // it.
  EXPECT_FALSE(zvtest::fileExists(work.path() + "/seed") && !zvtest::listDir(work.path() + "/seed").empty());
}

}  // namespace
