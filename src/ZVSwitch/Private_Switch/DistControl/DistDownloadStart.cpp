/*
 * Gives each requested download a task entry, checks its names and queues its start, so that a
 * refusal at either step shows up in the task as well as in the return value.
 */
#include "Private_Switch/DistControl/DistDownloadStart.h"

#include <ace/Log_Msg.h>

#include "Private_Switch/DistControl/DistController.h"
#include "Private_Switch/DistControl/DistSPStartStopManager.h"
#include "Private_Switch/DistControl/DistTaskManager.h"
#include "Private_System/SystemTimer.h"
#include "platform/Utf.h"

namespace P2P {
namespace Switch {

const int DistDownloadStart::CODE_REFUSED;

bool DistDownloadStart::namesAllowed(const P2P::Network::Source& source, std::wstring& why) {
  // Cleared first so that an allowed name never leaves an older reason in the caller's string.
  why.clear();
  if (source.getBMulfile()) {
    // The map refused every member that could leave the package folder.
    DistController* dist = DistController::instance();
    if (dist != nullptr && dist->hasMultiFileInfo(source.getUUID().c_str())) return true;
    why = L"no member list for the package";
    return false;
  }
  if (DistController::isPlainFileName(source.getFileName())) return true;
  why = L"refused file name: " + source.getFileName();
  return false;
}

int DistDownloadStart::start(const P2P::Network::Source& source, const std::string& owner) {
  const std::string uuid = source.getUUID();
  DistTaskManager* tasks = DistTaskManager::instance();
  DistTaskInfo task;
  task.uuid = uuid;
  task.name = source.getFileName();
  task.owner = owner;
  task.added = P2P::System::SystemTimer::gettimeofday();
  task.fileLen = source.getOriginalLen();
  // Added before the name check, so that a refusal has an entry to report its reason on. A missing
  // task manager does not prevent the start.
  if (tasks != nullptr) tasks->addTask(task);
  std::wstring why;
  if (!namesAllowed(source, why)) {
    ACE_ERROR((LM_ERROR, "[DistDownloadStart::start]%C not started: %W\n", uuid.c_str(), why.c_str()));
    if (tasks != nullptr) tasks->setTaskProgress(uuid.c_str(), CODE_REFUSED, why.c_str());
    return -1;
  }
  DistSPStartStopManager* starter = DistSPStartStopManager::instance();
  // Only a negative answer is a refusal; zero and positive values both count as taken and return
  // 0.
  if (starter == nullptr ||
      starter->startSP(uuid.c_str(), DistSPStartStopManager::KIND_RELAY, 0, 0, nullptr) < 0) {
    if (tasks != nullptr) tasks->setTaskProgress(uuid.c_str(), CODE_REFUSED, L"start refused");
    return -2;
  }
  return 0;
}

}  // namespace Switch
}  // namespace P2P
