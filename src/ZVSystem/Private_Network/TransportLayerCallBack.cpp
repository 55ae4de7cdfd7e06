/*
 * Gives received commands a default route through one process-wide handler pointer, shared by the
 * receivers that keep the base handle_command.
 */
#include "Private_Network/TransportLayerCallBack.h"

#include <atomic>

namespace P2P {
namespace Network {

namespace {

std::atomic<TransportLayerCallBack::CommandHandler> g_commandHandler{nullptr};

}  // namespace

TransportLayerCallBack::TransportLayerCallBack() {}

TransportLayerCallBack::~TransportLayerCallBack() {}

int TransportLayerCallBack::handle_command(Command* command, TransportLayer* from, ACE_INET_Addr* peer) {
  // Loaded once into a local, so the null test and the call use the same pointer even if
  // setCommandHandler changes it in between.
  CommandHandler handler = g_commandHandler.load(std::memory_order_acquire);
  if (handler == nullptr) return -1;
  return handler(command, from, peer);
}

void TransportLayerCallBack::setCommandHandler(CommandHandler handler) {
  g_commandHandler.store(handler, std::memory_order_release);
}

TransportLayerCallBack::CommandHandler TransportLayerCallBack::getCommandHandler() {
  return g_commandHandler.load(std::memory_order_acquire);
}

}  // namespace Network
}  // namespace P2P
