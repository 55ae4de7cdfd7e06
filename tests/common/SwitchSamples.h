#ifndef ZV_TESTS_SWITCHSAMPLES_H
#define ZV_TESTS_SWITCHSAMPLES_H

// Sample values of the switch command family and, per class, commands with
// every field of the request row or of the answer row set from them. Shared by
// the family's tests, its benchmark and the writer of its fuzz seeds.

#include <ace/INET_Addr.h>
#include <ace/Message_Block.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Switch/Cmd/CmdAddNATOC.h"
#include "Private_Switch/Cmd/CmdAddRelay.h"
#include "Private_Switch/Cmd/CmdAddTCPAC.h"
#include "Private_Switch/Cmd/CmdCDSPush.h"
#include "Private_Switch/Cmd/CmdCDSRegister.h"
#include "Private_Switch/Cmd/CmdCDSStartSpeedTest.h"
#include "Private_Switch/Cmd/CmdCDSStopDownload.h"
#include "Private_Switch/Cmd/CmdCheckAlive.h"
#include "Private_Switch/Cmd/CmdCheckDRAlive.h"
#include "Private_Switch/Cmd/CmdCheckOC.h"
#include "Private_Switch/Cmd/CmdCreateAC.h"
#include "Private_Switch/Cmd/CmdDecrySessionKey.h"
#include "Private_Switch/Cmd/CmdExchangeNodeInfo.h"
#include "Private_Switch/Cmd/CmdFailedIndex.h"
#include "Private_Switch/Cmd/CmdForPartner.h"
#include "Private_Switch/Cmd/CmdGetDC.h"
#include "Private_Switch/Cmd/CmdGetIndexServer.h"
#include "Private_Switch/Cmd/CmdGetMetaData.h"
#include "Private_Switch/Cmd/CmdGetNodeUUID.h"
#include "Private_Switch/Cmd/CmdGetOC.h"
#include "Private_Switch/Cmd/CmdSimpleOP.h"

namespace zvtest {
namespace sw {

using namespace P2P::Switch;
using P2P::Network::Command;
using P2P::Network::NodeInformation;
using P2P::Network::NodeSmartPt;
using P2P::Network::Proto_Addr;
typedef std::vector<Proto_Addr> RSVec;

inline Proto_Addr addr(const char* text) {
  Proto_Addr a;
  a.setAddr(text);
  return a;
}

inline ACE_INET_Addr inet(uint32_t ip, uint16_t port) { return ACE_INET_Addr(port, static_cast<ACE_UINT32>(ip)); }

const char kSource[] = "0123456789abcdef0123456789abcdef01234567";
const char kSource2[] = "89abcdef0123456789abcdef0123456789abcdef";
const char kNodeUUID[] = "6f1c2d3e-4a5b-6c7d-8e9f-0a1b2c3d4e5f";
const char kPeerUUID[] = "00112233-4455-6677-8899-aabbccddeeff";
const char kLinkInfo[] = "link-info\x01\x02";
const char kToken[] = "token\x00\xff";

inline RSVec rs() { return {addr("127.0.0.9:8000:8001")}; }
inline RSVec rs2() { return {addr("127.0.0.10:8100:8101"), addr("127.0.0.11:8200:8201")}; }
inline std::vector<ACE_INET_Addr> inets() { return {inet(0x7F000021, 7001), inet(0x7F000022, 7002)}; }
inline std::vector<std::string> uuids() { return {kSource, kNodeUUID}; }

// A node of uuid with an inside address and, for rs(), outside details.
inline NodeSmartPt node(const char* uuid) {
  NodeSmartPt holder;
  holder.setNode(new NodeInformation(), false);
  NodeInformation* n = holder.node();
  n->setUUID(uuid);
  n->setLocalAddr(addr("127.0.0.30:6666:6667"));
  Proto_Addr outside = addr("127.0.0.31:6668:6669");
  n->setRemoteAddr(rs(), outside);
  n->setNATType(rs(), 2);
  n->setMtnBy(rs(), "ctc");
  n->setRegionCode(rs(), 86);
  return holder;
}

// A block holding the bytes of text (len bytes); the caller releases it.
inline ACE_Message_Block* block(const char* text, size_t len) {
  ACE_Message_Block* mb = new ACE_Message_Block(len + 1);
  mb->copy(text, len);
  return mb;
}

inline std::string bytes(const ACE_Message_Block& mb) { return std::string(mb.rd_ptr(), mb.length()); }

// Sets a block field through setter and releases the block.
template <class C, class Setter>
void setBlock(C* cmd, Setter setter, const char* text, size_t len) {
  ACE_Message_Block* mb = block(text, len);
  (cmd->*setter)(mb);
  mb->release();
}

inline Command* requestGetDC() {
  CmdGetDC* c = new CmdGetDC();
  c->setSourceUUID(kSource);
  c->setDCMode(3);
  c->setRS(4);
  c->setMtnBy("cnc");
  c->setRegionCode(86);
  c->setTag("NA");
  c->setNodeAddr(addr("127.0.0.40:6000:6001"));
  c->setFirewall(0x11);
  c->setNATType(5);
  c->setNodeUUID(kNodeUUID);
  return c;
}

inline Command* answerGetDC() {
  CmdGetDC* c = new CmdGetDC();
  c->setRS(2);
  c->setCurIndex(0x1122334455667788ull);
  c->setIndexBase(77);
  c->setDCList(rs2());
  c->setUDPRelayList(inets());
  c->setTCPRelayList({inet(0x7F000023, 7003)});
  c->setRDCList(rs());
  c->setInetAddr(inet(0x7F000024, 7004));
  return c;
}

inline Command* requestAddRelay() {
  CmdAddRelay* c = new CmdAddRelay();
  c->setSourceUUID(kSource);
  setBlock(c, &CmdAddRelay::setLinkInfo, kLinkInfo, sizeof(kLinkInfo) - 1);
  c->setNode(rs(), node(kNodeUUID).node());
  c->setU32List({0x7F000001, 0x7F000002});
  c->setHasToken(1);
  setBlock(c, &CmdAddRelay::setToken, kToken, sizeof(kToken) - 1);
  return c;
}

inline Command* answerAddRelay() {
  CmdAddRelay* c = new CmdAddRelay();
  c->setNodeList(rs(), {node(kNodeUUID), node(kPeerUUID)});
  c->setByteList({1, 0});
  return c;
}

inline Command* requestGetOC() {
  CmdGetOC* c = new CmdGetOC();
  c->setSourceUUID(kSource);
  c->setOP(1);
  c->setNode(rs(), node(kNodeUUID).node());
  c->setBufIndex(123456789);
  c->setRS(4);
  c->setU32List({0x7F000003});
  c->setHasToken(0);
  setBlock(c, &CmdGetOC::setToken, "", 0);
  c->setFreeCapability(9);
  return c;
}

inline Command* answerGetOC() {
  CmdGetOC* c = new CmdGetOC();
  c->setNodeList(rs(), {node(kPeerUUID)});
  c->setInetAddr(inet(0x7F000025, 7005));
  c->setByteList({3});
  return c;
}

inline Command* requestCheckOC() {
  CmdCheckOC* c = new CmdCheckOC();
  c->setSourceUUID(kSource);
  c->setBufIndex(42);
  c->setRS(4);
  c->setFreeCapability(7);
  c->setNodeUUID(kNodeUUID);
  return c;
}

inline Command* answerCheckOC() {
  CmdCheckOC* c = new CmdCheckOC();
  c->setResult(3);
  return c;
}

inline Command* requestCreateAC() {
  CmdCreateAC* c = new CmdCreateAC();
  c->setSourceUUID(kSource);
  c->setNodeUUID(kNodeUUID);
  c->setRS(4);
  c->setU32List({11, 12, 13});
  setBlock(c, &CmdCreateAC::setLinkInfo, kLinkInfo, sizeof(kLinkInfo) - 1);
  return c;
}

inline Command* answerCreateAC() {
  CmdCreateAC* c = new CmdCreateAC();
  c->setRS(100);
  setBlock(c, &CmdCreateAC::setLinkInfo, "answer-info", 11);
  return c;
}

inline Command* requestFailedIndex() {
  CmdFailedIndex* c = new CmdFailedIndex();
  c->setFailType(0);
  setBlock(c, &CmdFailedIndex::setPISet, "\x40\x00\x00\x00\x05\x01\x08\x10", 8);
  return c;
}

inline Command* requestAddTCPAC() {
  CmdAddTCPAC* c = new CmdAddTCPAC();
  c->setSourceUUID(kSource);
  c->setNode(rs(), node(kPeerUUID).node());
  c->setBufIndex(99);
  c->setRS(4);
  return c;
}

inline Command* requestForPartner() {
  CmdForPartner* c = new CmdForPartner();
  c->setOP(1);
  c->setPartnerOP(3);
  c->setBufIndex(555);
  setBlock(c, &CmdForPartner::setPISet, "\x00", 1);
  return c;
}

inline Command* answerForPartner() {
  CmdForPartner* c = new CmdForPartner();
  setBlock(c, &CmdForPartner::setPISet, "pushed", 6);
  return c;
}

inline Command* requestAddNATOC() {
  CmdAddNATOC* c = new CmdAddNATOC();
  c->setNodeUUID(kNodeUUID);
  c->setInetAddr(inet(0x7F000026, 7006));
  RSVec list = rs2();
  c->setRSVec(60081, list);
  return c;
}

inline Command* requestCheckAlive() {
  CmdCheckAlive* c = new CmdCheckAlive();
  c->setNodeUUID(kNodeUUID);
  RSVec list = rs2();
  c->setRSVec(60081, list);
  return c;
}

inline Command* requestCDSRegister() {
  CmdCDSRegister* c = new CmdCDSRegister();
  c->setNode(rs(), node(kNodeUUID).node());
  c->setUUIDList({kSource, kSource2});
  c->setName("sync-tag");
  return c;
}

inline Command* answerCDSRegister() {
  CmdCDSRegister* c = new CmdCDSRegister();
  c->setUUIDList({kSource2});
  c->setInetAddr(inet(0x7F000027, 7007));
  c->setNode(rs(), node(kPeerUUID).node());
  return c;
}

inline Command* requestCDSPush() {
  CmdCDSPush* c = new CmdCDSPush();
  c->setUUIDList(uuids());
  return c;
}

inline Command* requestCDSStopDownload() {
  CmdCDSStopDownload* c = new CmdCDSStopDownload();
  c->setSourceUUID(kSource);
  c->setOP(2);
  return c;
}

inline Command* requestCDSStartSpeedTest() { return new CmdCDSStartSpeedTest(); }

inline Command* requestCheckDRAlive() {
  CmdCheckDRAlive* c = new CmdCheckDRAlive();
  c->setSourceUUID(kSource);
  c->setOP(0);
  return c;
}

inline Command* answerCheckDRAlive() {
  CmdCheckDRAlive* c = new CmdCheckDRAlive();
  c->setOP(3);
  c->setCapability(0xA0, 0x0B);
  return c;
}

inline Command* requestGetIndexServer() {
  CmdGetIndexServer* c = new CmdGetIndexServer();
  c->setCount(128);
  return c;
}

inline Command* answerGetIndexServer() {
  CmdGetIndexServer* c = new CmdGetIndexServer();
  c->setAddrList(rs());
  c->setIndexServerList(rs2());
  return c;
}

inline Command* requestGetNodeUUID() {
  CmdGetNodeUUID* c = new CmdGetNodeUUID();
  c->setNodeAddr(addr("127.0.0.41:6010:6011"));
  c->setNodeUUID(kNodeUUID);
  return c;
}

inline Command* answerGetNodeUUID() {
  CmdGetNodeUUID* c = new CmdGetNodeUUID();
  c->setNodeUUID(kPeerUUID);
  return c;
}

inline Command* requestExchangeNodeInfo() {
  CmdExchangeNodeInfo* c = new CmdExchangeNodeInfo();
  c->setSourceUUID(kSource);
  c->setNode(rs(), node(kNodeUUID).node());
  return c;
}

inline Command* answerExchangeNodeInfo() {
  CmdExchangeNodeInfo* c = new CmdExchangeNodeInfo();
  c->setNode(rs(), node(kPeerUUID).node());
  return c;
}

inline Command* requestSimpleOP() {
  CmdSimpleOP* c = new CmdSimpleOP();
  c->setOP(2);
  c->setSourceUUID(kSource);
  return c;
}

inline Command* answerSimpleOP() {
  CmdSimpleOP* c = new CmdSimpleOP();
  c->setSourceUUID("");
  return c;
}

inline Command* requestDecrySessionKey() {
  CmdDecrySessionKey* c = new CmdDecrySessionKey();
  c->setRsaPublicKey("public-key", 10);
  c->setSessionKeyByPKI("key-for-rs", 10);
  c->setKeyType(2);
  c->setKeyMode(2);
  return c;
}

inline Command* answerDecrySessionKey() {
  CmdDecrySessionKey* c = new CmdDecrySessionKey();
  c->setSessionKeyByTmpPKI("key-for-requester", 17);
  c->setKeyType(1);
  c->setKeyMode(2);
  return c;
}

inline Command* requestGetMetaData() {
  CmdGetMetaData* c = new CmdGetMetaData();
  c->setFlags16(0xFFFF);
  c->setMetaName("INDX#2_4;RAWMETA");
  c->setMetaNum(3);
  return c;
}

inline Command* answerGetMetaData() {
  CmdGetMetaData* c = new CmdGetMetaData();
  c->setMetaName("INDX1#1_3");
  return c;
}

// An answer is the same class with the response type.
inline Command* asAnswer(Command* c) {
  c->setType(Command::TYPE_RESPONSE);
  return c;
}

}  // namespace sw
}  // namespace zvtest

#endif
