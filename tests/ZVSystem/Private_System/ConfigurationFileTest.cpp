/*
 * Tests how ConfigurationFile turns configuration text into an ACE heap and back, with ACE's own
 * exporter and importer as the reference. Most tests pass text straight to parse() through the
 * helper below and look values up in the heap; the last goes through readFile() and real files in
 * a temporary folder. A refused text is described by a Failure holding the line, the reason and an
 * error number.
 */
#include <ace/Configuration.h>
#include <ace/Configuration_Import_Export.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "Private_System/ConfigurationFile.h"
#include "common/TestUtil.h"

using P2P::System::ConfigurationFile;

namespace {

// Returned in place of a value that is not there, so that a missing value differs from an empty
// one.
const char kMissing[] = "<missing>";

// The false passed to expand_path() keeps a lookup from creating the section it asks for. Nested
// sections are given with backslashes, such as "Network\\Slash".
std::string getString(ACE_Configuration_Heap& heap, const char* section, const char* key) {
  ACE_Configuration_Section_Key s;
  ACE_TString value;
  if (heap.expand_path(heap.root_section(), section, s, false) != 0) return kMissing;
  if (heap.get_string_value(s, key, value) != 0) return kMissing;
  return value.c_str();
}

// Gives -1 when the section or value is missing, which the small numbers read here cannot be
// mistaken for.
long getInteger(ACE_Configuration_Heap& heap, const char* section, const char* key) {
  ACE_Configuration_Section_Key s;
  u_int value = 0;
  if (heap.expand_path(heap.root_section(), section, s, false) != 0) return -1;
  if (heap.get_integer_value(s, key, value) != 0) return -1;
  return static_cast<long>(value);
}

// An ACE heap cannot be used until open() has run, so the constructor does it and a test can
// declare a ready heap.
struct Heap {
  Heap() { heap.open(16); }
  ACE_Configuration_Heap heap;
};

// The size is passed along with the pointer, so NUL bytes inside the text reach the parser.
// Callers that do not care about the failure get a throwaway one.
bool parse(const std::string& text, ACE_Configuration_Heap& heap, ConfigurationFile::Failure* failure = nullptr) {
  ConfigurationFile::Failure ignored;
  return ConfigurationFile::parse(text.data(), text.size(), heap, failure != nullptr ? failure : &ignored);
}

// Builds a header with depth levels and one value: nested(3) starts with "[S0\S1\S2]". The loop
// starts at 1 because S0 is already there.
std::string nested(int depth) {
  std::string path = "[S0";
  for (int i = 1; i < depth; ++i) path += "\\S" + std::to_string(i);
  return path + "]\n\"K\"=\"deep\"\n";
}

}  // namespace

// What ACE's own exporter writes, we read to the same heap and write byte for byte the same.
TEST(ConfigurationFile, MatchesAceExportAndImport) {
  Heap source;
  ACE_Configuration_Heap& h = source.heap;
  ACE_Configuration_Section_Key network, deep, dist;
  ASSERT_EQ(h.expand_path(h.root_section(), "Network", network, true), 0);
  // Sub is created on the way to Deeper and holds no values itself.
  ASSERT_EQ(h.expand_path(h.root_section(), "Network\\Sub\\Deeper", deep, true), 0);
  ASSERT_EQ(h.expand_path(h.root_section(), "Dist", dist, true), 0);
  h.set_string_value(network, "SERVER", ACE_TString("127.0.0.1:80:80;127.0.0.2"));
  // Quotes, "=", ";" and "#" all have a meaning in the file format, so they must survive inside a
  // value.
  h.set_string_value(network, "QUOTED", ACE_TString("say \"hi\" = ; #"));
  h.set_string_value(network, "EMPTY", ACE_TString(""));
  h.set_integer_value(network, "TCPPORT", 8080);
  // The largest 32-bit value, which would show any signed conversion.
  h.set_integer_value(deep, "MAX", 0xFFFFFFFFu);
  // Starts with a zero byte, so the length must be carried and not found by looking for a
  // terminator.
  const unsigned char blob[] = {0x00, 0x7f, 0xff};
  h.set_binary_value(dist, "BLOB", blob, sizeof blob);
  h.set_string_value(dist, "UTF8", ACE_TString("日本語"));

  zvtest::TempDir dir;
  ACE_Registry_ImpExp exporter(h);
  ASSERT_EQ(exporter.export_config(dir.file("ace.ini").c_str()), 0);
  const std::string aceText = zvtest::readFile(dir.file("ace.ini"));
  EXPECT_EQ(ConfigurationFile::format(h), aceText);

  Heap ours, theirs;
  ASSERT_TRUE(parse(aceText, ours.heap));
  ACE_Registry_ImpExp importer(theirs.heap);
  ASSERT_EQ(importer.import_config(dir.file("ace.ini").c_str()), 0);
  EXPECT_TRUE(ours.heap == theirs.heap);
  EXPECT_TRUE(ours.heap == h);
  // Read back, the values enumerate in the heap's own order, as after ACE's import.
  EXPECT_EQ(ConfigurationFile::format(ours.heap), ConfigurationFile::format(theirs.heap));
}

TEST(ConfigurationFile, ReadsWhatOperatorsWrite) {
  // Mixes line ends, comments, a "/" between section names, the old unquoted form and lines that
  // carry no usable value. The unusable lines must be skipped without failing the text, and "[]"
  // must leave the current section in force. The last line has no line feed and must still be
  // read.
  const std::string text =
      "; comment\r\n"
      "# comment\r\n"
      "[Network]\r\n"
      "\"CRLF\"=\"value\"\r\n"
      "\"PORT\"=dword:00001f90\r\n"
      "\n"
      "[Network/Slash]\n"
      "OLD=\"old text\n"
      "OLDNUM=#42\n"
      "not a value line\n"
      "\"UNKNOWN\"=sz:ignored\n"
      "\"NOCLOSE\n"
      "[]\n"
      "\"AFTEREMPTY\"=\"still Slash\"\n"
      "[Last]\n"
      "\"NOLF\"=\"read\"";
  Heap h;
  ConfigurationFile::Failure failure;
  ASSERT_TRUE(parse(text, h.heap, &failure)) << failure.line << ": " << failure.reason;
  EXPECT_EQ(getString(h.heap, "Network", "CRLF"), "value");
  // The digits after "dword:" are hexadecimal, whereas the old form "#42" below is decimal.
  EXPECT_EQ(getInteger(h.heap, "Network", "PORT"), 0x1f90);
  EXPECT_EQ(getString(h.heap, "Network\\Slash", "OLD"), "old text");
  EXPECT_EQ(getInteger(h.heap, "Network\\Slash", "OLDNUM"), 42);
  EXPECT_EQ(getString(h.heap, "Network\\Slash", "UNKNOWN"), kMissing);
  EXPECT_EQ(getString(h.heap, "Network\\Slash", "AFTEREMPTY"), "still Slash");
  EXPECT_EQ(getString(h.heap, "Last", "NOLF"), "read");
}

// Each refused text names the line at fault and reads nothing after it.
TEST(ConfigurationFile, RefusesWhatDoesNotParse) {
  std::string crash;
  // The length 2 is needed because a string built from the literal alone would stop at the NUL.
  for (int i = 0; i < 20; ++i) crash += std::string("\0\n", 2);
  struct Case {
    const char* what;
    std::string text;
    int line;
    const char* reason;
  } cases[] = {
      {"NUL and line-feed pairs", crash, 1, "a NUL byte"},
      {"NUL inside a value", std::string("[A]\n\"K\"=\"a\0b\"\n", 13), 2, "a NUL byte"},
      {"header without ]", "[A]\n\"K\"=\"1\"\n[Broken\n[B]\n", 3, "a section header without \"]\""},
      {"bracket inside the name", "[A]b]\n", 1, "a section name that is not allowed"},
      {"nested 17 deep", nested(17), 1, "sections nested deeper than 16"},
      {"value before any section", "\"K\"=\"1\"\n", 1, "a value before any section"},
      {"old-form value before any section", "K=#1\n", 1, "a value before any section"},
      {"backslash in a value name", "[A]\n\"K\\L\"=\"1\"\n", 2, "a value name that is not allowed"},
      {"value name over 255", "[A]\n\"" + std::string(256, 'k') + "\"=\"1\"\n", 2, "a value name that is not allowed"},
      {"over 1 MiB", std::string(ConfigurationFile::MAX_FILE_SIZE + 1, ';'), 0, "larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    // A fresh heap for each case, so nothing read in one can show up in the next.
    Heap h;
    ConfigurationFile::Failure failure;
    EXPECT_FALSE(parse(c.text, h.heap, &failure)) << c.what;
    EXPECT_EQ(failure.line, c.line) << c.what;
    EXPECT_EQ(failure.reason, c.reason) << c.what;
    EXPECT_NE(failure.error, 0) << c.what;
    EXPECT_EQ(getString(h.heap, "B", "K"), kMissing) << c.what;
  }
  // Sixteen levels are still accepted; the table above has the first refused depth, 17.
  Heap sixteen;
  EXPECT_TRUE(parse(nested(16), sixteen.heap));
  Heap whole;
  // The header takes 4 bytes, so the text is exactly MAX_FILE_SIZE long: the limit itself is
  // allowed and one byte more is not.
  std::string full = "[A]\n" + std::string(ConfigurationFile::MAX_FILE_SIZE - 4, ';');
  EXPECT_TRUE(parse(full, whole.heap));
}

TEST(ConfigurationFile, ReadFileTakesRegularFilesOnly) {
  zvtest::TempDir dir;
  Heap h;
  ConfigurationFile::Failure failure;
  // An absent file has its own result, so a caller can tell it from one that exists but is
  // refused.
  EXPECT_EQ(ConfigurationFile::readFile(dir.file("absent"), h.heap, &failure), ConfigurationFile::READ_MISSING);

  // Five bytes over the limit: four for the header and one for the closing line feed.
  zvtest::writeFile(dir.file("big"), "[A]\n" + std::string(ConfigurationFile::MAX_FILE_SIZE, ';') + "\n");
  EXPECT_EQ(ConfigurationFile::readFile(dir.file("big"), h.heap, &failure), ConfigurationFile::READ_REFUSED);
  EXPECT_EQ(failure.error, EFBIG);

  // A plain open for reading waits on a FIFO until a writer appears, and none ever does here.
  // readFile() has to refuse it without waiting, hence the time limit.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ConfigurationFile::readFile(dir.file("fifo"), h.heap, &failure), ConfigurationFile::READ_REFUSED);
  EXPECT_EQ(failure.reason, "not a regular file");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

  // A directory can be opened for reading too, but is refused like the FIFO.
  EXPECT_EQ(ConfigurationFile::readFile(dir.path(), h.heap, &failure), ConfigurationFile::READ_REFUSED);

  // The heap and the failure used for the refusals above serve again here, so a refusal must leave
  // the heap usable.
  zvtest::writeFile(dir.file("good"), "[A]\n\"K\"=\"v\"\n");
  EXPECT_EQ(ConfigurationFile::readFile(dir.file("good"), h.heap, &failure), ConfigurationFile::READ_OK);
  EXPECT_EQ(getString(h.heap, "A", "K"), "v");
}
