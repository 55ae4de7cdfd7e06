/*
 * Loads the configured live sources from the numbered sub-sections under "Source" and hands each
 * usable one to addSource, filling in an unknown maintainer or region on the way. A later save
 * writes a source's maintainer back to the sub-section it was loaded from, found through the
 * config index set at load time. Both directions work on the one heap held by the SourceFile
 * instance, so a save needs that heap to be open.
 */
#include "Private_Switch/LiveLocalPersistence/LiveLocalPersistence.h"

#include <ace/Log_Msg.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "Private_Network/Source.h"
#include "Private_Switch/Ground/SourceUuid.h"
#include "Private_Switch/LiveLocalPersistence/SourceFile.h"
#include "Private_System/ConfigurationHeap.h"
#include "Private_System/ErrorCode.h"
#include "Private_Util/ZVApp.h"
#include "platform/Utf.h"

namespace P2P {
namespace Switch {

using P2P::Network::Source;
using P2P::System::ErrorCode;

namespace {

const unsigned int kUnknownRegion = 2000;

// The canonical text of a uuid: the 36-character form in lower case.
bool isCanonicalUuid(const std::string& text) {
  // The length is tested as well because isSourceUuidShape also accepts the 40-character form.
  if (text.size() != 36 || !isSourceUuidShape(text)) return false;
  for (char c : text)
    if (c >= 'A' && c <= 'Z') return false;
  return true;
}

bool unknownMaintainer(bool present, const std::string& value) {
  // A missing entry, an empty one and the literal "UNK" all count as unknown, so each of them
  // leads to a lookup at load.
  return !present || value.empty() || value == "UNK";
}

std::string sectionName(int index) {
  // 16 bytes hold any 32-bit int with its sign and terminator, at most 12 characters.
  char text[16];
  std::snprintf(text, sizeof(text), "%d", index);
  return text;
}

// The highest decimal sub-section name under sources; 0 when none.
int highestSection(ACE_Configuration_Heap& heap, const ACE_Configuration_Section_Key& sources) {
  int highest = 0;
  ACE_TString name;
  for (int i = 0; heap.enumerate_sections(sources, i, name) == 0; ++i) {
    char* end = nullptr;
    const long n = std::strtol(name.c_str(), &end, 10);
    // Only names that are a number to their last character count: "12" does, "12x" and an empty
    // name do not. The upper bound keeps the cast to int exact.
    if (end != name.c_str() && *end == '\0' && n > highest && n <= 0x7FFFFFFF) highest = static_cast<int>(n);
  }
  return highest;
}

}  // namespace

int LiveLocalPersistence::ini() {
  fini();
  return loadSource();
}

// Returns 1 on every path, so the result does not tell a failed load from a good one. A missing
// "Source" section or total also sets the last error code; the other failures before the loop
// leave it alone.
int LiveLocalPersistence::loadSource() {
  SourceFile* file = SourceFile::instance();
  if (file == nullptr) return 1;
  file->closeHeap();
  std::wstring folder = P2P::Util::ZVApp::getWorkingDirectory();
  if (folder.empty() || folder[folder.size() - 1] != L'/') folder += L"/";
  folder += L"config/";
  if (!file->initSourceFile(folder)()) {
    ACE_ERROR((LM_ERROR, "Failed to init source file\n"));
    return 1;
  }
  P2P::System::ConfigurationHeap* heap = file->getHeap();
  ACE_Configuration_Section_Key sources;
  if (heap->open_section(heap->root_section(), "Source", 0, sources) != 0) {
    ACE_ERROR((LM_ERROR, "[LiveLocalPersistence::loadSource]Can't open source section \n"));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 2001);
    return 1;
  }
  u_int total = 0;
  if (heap->get_integer_value(sources, "TOTALSOURCE", total) != 0) {
    ACE_ERROR((LM_ERROR,
               "[LiveLocalPersistence::loadSource]Can't load the total source number, pls check the configuration "
               "file\n"));
    ErrorCode::setLastErrorCode(ErrorCode::TYPE_NETWORK, 2001);
    return 1;
  }

  bool changed = false;
  // A count beyond the highest sub-section the file holds names nothing
  // more: stop there rather than walk (and log) up to a count of billions.
  const int highest = highestSection(*heap, sources);
  // Capped at the largest int because the section counter j is an int.
  const u_int last = total > 0x7FFFFFFFu ? 0x7FFFFFFFu : total;
  for (int j = 1; static_cast<u_int>(j) <= last; ++j) {
    ACE_Configuration_Section_Key section;
    if (heap->open_section(sources, sectionName(j).c_str(), 0, section) != 0) {
      ACE_ERROR((LM_ERROR, "[LiveLocalPersistence::loadSource]Can't open the source section -- %d\n", j));
      // A gap in the numbering is skipped, but the first missing number above the highest section
      // ends the loop. With sections 1 and 3 and a total of 9, number 2 is logged and passed over,
      // 3 is loaded, and 4 is logged and stops the walk.
      if (j > highest) break;
      continue;
    }
    ACE_TString value;
    if (heap->get_string_value(section, "UUID", value) != 0 || value.length() == 0) {
      ACE_ERROR((LM_ERROR, "[LiveLocalPersistence::loadSource]Can't load uuid for source section -- %d\n", j));
      continue;
    }
    const std::string uuid = value.c_str();
    // A uuid that is not canonical drops the entry without a log line, unlike a missing uuid or
    // URL.
    if (!isCanonicalUuid(uuid)) continue;
    if (heap->get_string_value(section, "URL", value) != 0 || value.length() == 0) {
      ACE_ERROR((LM_ERROR, "[LiveLocalPersistence::loadSource]Can't load url for source section -- %d\n", j));
      continue;
    }
    const std::wstring url = zv::platform::fromUtf8(std::string(value.c_str()));

    Source source;
    // saveSource finds the section again by this number, so it must be the section's own name and
    // not a count of the sources loaded.
    source.setConfigIndex(j);
    source.setUUID(uuid);
    source.setURL(url.c_str());

    std::string mtnBy;
    const bool mtnPresent = heap->get_string_value(section, "MTNBY", value) == 0;
    if (mtnPresent) mtnBy = value.c_str();
    u_int region = kUnknownRegion;
    const bool regionPresent = heap->get_integer_value(section, "REGIONCODE", region) == 0;
    const bool mtnUnknown = unknownMaintainer(mtnPresent, mtnBy);
    const bool regionUnknown = !regionPresent || region == kUnknownRegion;
    // One lookup serves both values, but only the unknown one is replaced. A section with a known
    // MTNBY and region 2000 keeps its MTNBY and takes just the region from the answer.
    if (mtnUnknown || regionUnknown) {
      std::string answerMtn = "UNK";
      unsigned int answerRegion = kUnknownRegion;
      if (!lookupMaintainer(url.c_str(), answerMtn, answerRegion)) {
        // A failed lookup may have written to either answer, so both are put back to the unknown
        // values before use.
        answerMtn = "UNK";
        answerRegion = kUnknownRegion;
      }
      if (mtnUnknown) {
        mtnBy = answerMtn;
        heap->set_string_value(section, "MTNBY", ACE_TString(mtnBy.c_str()));
      }
      if (regionUnknown) {
        region = answerRegion;
        heap->set_integer_value(section, "REGIONCODE", region);
      }
      // Set even when the answer is still unknown. Such an entry is stored as "UNK" or 2000 and is
      // looked up again at the next load.
      changed = true;
    }
    source.setMtnBy(mtnBy.c_str());
    source.setRegionCode(region);
    source.setBitRate(0);
    u_int number = 0;
    if (heap->get_integer_value(section, "DYNAMICPORTALNUMBER", number) == 0)
      source.setCfgNum(static_cast<unsigned char>(number));
    // Both keys feed the same setter, so FIXPORTALCHILDNUMBER wins when the two are present. The
    // cast keeps only values up to 255 intact.
    if (heap->get_integer_value(section, "FIXPORTALCHILDNUMBER", number) == 0)
      source.setCfgNum(static_cast<unsigned char>(number));

    // From here on a missing value no longer drops the entry: the setter is not called and the
    // source is still added.
    if (heap->get_string_value(section, "NAME", value) != 0 || value.length() == 0) {
      ACE_ERROR((LM_ERROR, "[LiveLocalPersistence::loadSource]Can't load name for source section -- %d\n", j));
    } else {
      const std::wstring name = zv::platform::fromUtf8(std::string(value.c_str()));
      source.setName(name.c_str());
    }
    u_int type = 0;
    if (heap->get_integer_value(section, "TYPE", type) != 0) {
      ACE_ERROR((LM_ERROR, "[LiveLocalPersistence::loadSource]Can't load type for source section -- %d\n", j));
    } else {
      // A type outside 1 to 6 is only logged; it is still set on the source.
      if (type < 1 || type > 6)
        ACE_ERROR((LM_ERROR, "[LiveLocalPersistence::loadSource]Loading a error type: %d for source %C\n",
                   static_cast<int>(type), uuid.c_str()));
      source.setSourceType(static_cast<unsigned char>(type));
    }
    u_int piSec = 0;
    if (heap->get_integer_value(section, "PISEC", piSec) != 0)
      ACE_ERROR((LM_ERROR, "[LiveLocalPersistence::loadSource]Can't load PISEC for source section -- %d\n", j));
    else
      source.setPISec(static_cast<unsigned short>(piSec));
    u_int flag = 0;
    if (heap->get_integer_value(section, "WRITEDISC", flag) != 0)
      ACE_ERROR((LM_ERROR, "[LiveLocalPersistence::loadSource]Can't load WRITEDISC for source section -- %d\n", j));
    else
      source.setWriteDisc(flag != 0);
    if (heap->get_integer_value(section, "ENCRYPT", flag) != 0)
      ACE_DEBUG((LM_DEBUG, "[LiveLocalPersistence::loadSource]no need encry"));
    else
      source.setBEncry(flag != 0);

    source.setOK();
    // source ends with this pass of the loop, so whatever addSource keeps must not depend on the
    // pointer staying valid.
    addSource(&source);
  }
  // The file is written once after the loop, however many sections were filled in, and not at all
  // when every value was known.
  if (changed) file->saveSourceFile();
  return 1;
}

void LiveLocalPersistence::saveSource(Source& source) {
  SourceFile* file = SourceFile::instance();
  P2P::System::ConfigurationHeap* heap = file != nullptr ? file->getHeap() : nullptr;
  ACE_Configuration_Section_Key sources;
  if (heap == nullptr || heap->open_section(heap->root_section(), "Source", 0, sources) != 0) {
    ACE_ERROR((LM_ERROR, "[ NetworkController::saveOutBand]Can't open Source section \n"));
    return;
  }
  ACE_Configuration_Section_Key section;
  // Opened without the create flag, so a source whose index has no section adds none to the file.
  // This return, like the others here, also skips the base class's save.
  if (heap->open_section(sources, sectionName(source.getConfigIndex()).c_str(), 0, section) != 0) return;
  ACE_TString value;
  // The index alone is not enough: if the section with that number now holds another uuid, writing
  // would give that other source this one's maintainer.
  if (heap->get_string_value(section, "UUID", value) != 0 || source.getUUID() != value.c_str()) return;
  // Only the maintainer is copied into the heap; the region and the other fields of source are not
  // written to the section here.
  heap->set_string_value(section, "MTNBY", ACE_TString(source.getMtnBy().c_str()));
  file->saveSourceFile();
  DefaultPersistence::saveSource(source);
}

}  // namespace Switch
}  // namespace P2P
