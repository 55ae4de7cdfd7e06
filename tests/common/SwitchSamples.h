/*
 * Builds ready-filled commands from a few fixed constants, so that code which encodes, compares or
 * replays them always works on the same values. Small helpers turn text and integers into
 * addresses, nodes and message blocks; each builder passes these to the setters of a new command
 * and hands the object to its caller. A request and its answer are one class with different
 * setters called, and the answer builders leave the type alone, so asAnswer has to follow before
 * anything picks a field row by type. Blocks, nodes and lists are mostly temporaries that end with
 * the builder or sooner, so the setters must take what they need during the call.
 */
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

#include "Private_Network/IndexTandem.h"
#include "Private_Network/NodeInformation.h"
#include "Private_Network/NodeSmartPt.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Network/Source.h"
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
#include "Private_Switch/Cmd/CmdGetPeerNode.h"
#include "Private_Switch/Cmd/CmdGetPortal.h"
#include "Private_Switch/Cmd/CmdGetRDCEx.h"
#include "Private_Switch/Cmd/CmdGetSourceInfo.h"
#include "Private_Switch/Cmd/CmdGpDC.h"
#include "Private_Switch/Cmd/CmdKickLink.h"
#include "Private_Switch/Cmd/CmdLoadPIFailed.h"
#include "Private_Switch/Cmd/CmdMetaName.h"
#include "Private_Switch/Cmd/CmdMultiCDSDownload.h"
#include "Private_Switch/Cmd/CmdMultiCDSRelay.h"
#include "Private_Switch/Cmd/CmdMultiCDSRelayEx.h"
#include "Private_Switch/Cmd/CmdMultiCDSUpload.h"
#include "Private_Switch/Cmd/CmdNodeInfoChange.h"
#include "Private_Switch/Cmd/CmdPeerTry.h"
#include "Private_Switch/Cmd/CmdPingOtherDC.h"
#include "Private_Switch/Cmd/CmdPortalRegister.h"
#include "Private_Switch/Cmd/CmdPortalReport.h"
#include "Private_Switch/Cmd/CmdPortalUnregister.h"
#include "Private_Switch/Cmd/CmdRecCDS.h"
#include "Private_Switch/Cmd/CmdRelayExit.h"
#include "Private_Switch/Cmd/CmdRelayNodeUUID.h"
#include "Private_Switch/Cmd/CmdRelayReport.h"
#include "Private_Switch/Cmd/CmdRemoveDC.h"
#include "Private_Switch/Cmd/CmdRemovePartner.h"
#include "Private_Switch/Cmd/CmdSeedExit.h"
#include "Private_Switch/Cmd/CmdSeedReport.h"
#include "Private_Switch/Cmd/CmdSimpleOP.h"
#include "Private_Switch/Cmd/CmdStateMonitor.h"
#include "Private_Switch/Cmd/CmdStopInfoPush.h"

namespace zvtest {
namespace sw {

using namespace P2P::Switch;
using P2P::Network::Command;
using P2P::Network::NodeInformation;
using P2P::Network::NodeSmartPt;
using P2P::Network::Proto_Addr;
// Used in two ways: as the list that accompanies a node's outside details, as in node(), and as a
// plain field value, as in setDCList.
typedef std::vector<Proto_Addr> RSVec;

// Takes a host and two ports joined by colons. Returning by value lets the result stand directly
// in a braced list, as rs() and rs2() do.
inline Proto_Addr addr(const char* text) {
  Proto_Addr a;
  a.setAddr(text);
  return a;
}

// The arguments are in the opposite order to ACE's constructor, which wants the port first. The
// cast selects the overload for an integer address, which ACE reads in host byte order, so
// 0x7F000021 has 127 as its first octet and 33 as its last. The samples pair each last octet with
// its own port: 0x21 with 7001, 0x22 with 7002, up to 0x2F with 7015. A value that lands in the
// wrong field can therefore be traced to its builder.
inline ACE_INET_Addr inet(uint32_t ip, uint16_t port) { return ACE_INET_Addr(port, static_cast<ACE_UINT32>(ip)); }

// Forty hex digits. fillFullSource counts on this length, so a shorter or longer id would move its
// record off the limit.
const char kSource[] = "0123456789abcdef0123456789abcdef01234567";
// Also forty digits, but shifted by eight, so it differs from kSource at every position and a
// mix-up shows at the first character.
const char kSource2[] = "89abcdef0123456789abcdef0123456789abcdef";
// Node ids have 36 characters, dashes included, against the 40 of a source id.
const char kNodeUUID[] = "6f1c2d3e-4a5b-6c7d-8e9f-0a1b2c3d4e5f";
const char kPeerUUID[] = "00112233-4455-6677-8899-aabbccddeeff";
// An array rather than a pointer, so that sizeof gives the length: 11 bytes without the closing
// NUL, the last two of them unprintable.
const char kLinkInfo[] = "link-info\x01\x02";
// Holds a NUL in the middle. sizeof(kToken) - 1 gives all 7 bytes, where strlen would stop at 5,
// so a token must always be passed with its length.
const char kToken[] = "token\x00\xff";

// One entry here and two in rs2(), with no address in common. Where a command has two lists of the
// same type, giving one to each makes swapped fields visible.
inline RSVec rs() { return {addr("127.0.0.9:8000:8001")}; }
inline RSVec rs2() { return {addr("127.0.0.10:8100:8101"), addr("127.0.0.11:8200:8201")}; }
inline std::vector<ACE_INET_Addr> inets() { return {inet(0x7F000021, 7001), inet(0x7F000022, 7002)}; }
// Mixes a 40-character and a 36-character id, so the list does not have entries of one fixed
// length.
inline std::vector<std::string> uuids() { return {kSource, kNodeUUID}; }

// A node of uuid with an inside address and, for rs(), outside details.
inline NodeSmartPt node(const char* uuid) {
  // The holder is returned by value and is what the caller must keep: a raw pointer taken from it
  // with node() is good only while some holder or other owner keeps the object.
  NodeSmartPt holder;
  holder.setNode(new NodeInformation(), false);
  NodeInformation* n = holder.node();
  n->setUUID(uuid);
  n->setLocalAddr(addr("127.0.0.30:6666:6667"));
  Proto_Addr outside = addr("127.0.0.31:6668:6669");
  // The outside details from here on are all stored with the list rs(). Commands that write this
  // node mostly pass rs() too, so both sides name the same list.
  n->setRemoteAddr(rs(), outside);
  n->setNATType(rs(), 2);
  n->setMtnBy(rs(), "ctc");
  n->setRegionCode(rs(), 86);
  return holder;
}

// A block holding the bytes of text (len bytes); the caller releases it.
inline ACE_Message_Block* block(const char* text, size_t len) {
  // The extra byte means that a length of 0 still allocates a buffer. copy moves the write pointer
  // by len only, so length() reports exactly len and the spare byte is never part of the value.
  ACE_Message_Block* mb = new ACE_Message_Block(len + 1);
  mb->copy(text, len);
  return mb;
}

// Copies by length, so NULs inside the block survive. It reads this one block, not a chain
// continued from it, and neither moves the read pointer nor releases the block.
inline std::string bytes(const ACE_Message_Block& mb) { return std::string(mb.rd_ptr(), mb.length()); }

// Sets a block field through setter and releases the block.
template <class C, class Setter>
void setBlock(C* cmd, Setter setter, const char* text, size_t len) {
  // The setter's type is deduced, so an overloaded setter has to be cast to one signature by the
  // caller, as requestFailedIndex does.
  ACE_Message_Block* mb = block(text, len);
  (cmd->*setter)(mb);
  // Drops the reference made by block(). The command outlives this call, so the setter must have
  // copied the bytes or taken a reference of its own.
  mb->release();
}

// The small numbers differ from one another (mode 3, RS 4, NAT type 5), so two fields exchanged by
// mistake do not compare equal.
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
  // All eight bytes differ, so a wrong byte order or a cut to 32 bits changes the value.
  c->setCurIndex(0x1122334455667788ull);
  c->setIndexBase(77);
  // Two addresses here against one in the RDC list below, and likewise two UDP relays against one
  // TCP relay: lists of the same type stay distinguishable by size.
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
  // The node holder is a temporary that lives to the end of this statement. setNode has to take
  // over what it needs before it returns; storing the pointer in a variable for a later statement
  // would leave it without this holder.
  c->setNode(rs(), node(kNodeUUID).node());
  c->setU32List({0x7F000001, 0x7F000002});
  c->setHasToken(1);
  setBlock(c, &CmdAddRelay::setToken, kToken, sizeof(kToken) - 1);
  return c;
}

inline Command* answerAddRelay() {
  CmdAddRelay* c = new CmdAddRelay();
  c->setNodeList(rs(), {node(kNodeUUID), node(kPeerUUID)});
  // One byte for each node in the list above, here two and two; answerGetOC keeps the same match
  // with one and one.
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
  // The token field is set even though the token flag is 0, with a block of length 0, so the
  // command carries a present but empty field rather than a missing one.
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
  // Three values in a row that differ by one, so a lost, doubled or reordered entry shows.
  c->setU32List({11, 12, 13});
  setBlock(c, &CmdCreateAC::setLinkInfo, kLinkInfo, sizeof(kLinkInfo) - 1);
  return c;
}

inline Command* answerCreateAC() {
  CmdCreateAC* c = new CmdCreateAC();
  c->setRS(100);
  // The length is counted by hand and leaves out the closing NUL; a change of the text needs a
  // change of the 11.
  setBlock(c, &CmdCreateAC::setLinkInfo, "answer-info", 11);
  return c;
}

inline Command* requestFailedIndex() {
  CmdFailedIndex* c = new CmdFailedIndex();
  c->setFailType(0);
  // setPISet is overloaded in this class, so its address alone would not tell the template which
  // one is meant; the cast picks the version that takes a message block. The explicit 8 is needed
  // because the bytes contain NULs.
  setBlock(c, static_cast<void (CmdFailedIndex::*)(ACE_Message_Block*)>(&CmdFailedIndex::setPISet),
           "\x40\x00\x00\x00\x05\x01\x08\x10", 8);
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
  // A single zero byte, which is not the same as an empty block: the length of 1 is what makes it
  // count.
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
  // A named local that ends with this function while the command goes on, so setRSVec must not
  // keep a reference to it.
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
  // Names only the second of the two sources in the request, so the answer's list cannot be
  // mistaken for an echo of the request.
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

// No setter is called, so the command is handed over just as its constructor leaves it. The other
// one-line builders below do the same.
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
  // The two arguments have no digit in common apart from 0, so passing them in the wrong order
  // gives a different result.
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
  // Two addresses against the single one in the list above, which tells the two address lists
  // apart.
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
  // Keys are passed as bytes with a count, 10 for each of these two texts and 17 for the one in
  // the answer. The counts must follow any change of the text.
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

// The figures of the sample sources; then the descriptor is valid.
inline void fillSourceFigures(P2P::Network::Source& s) {
  // The figures fit together: 734003200 bytes in steps of 65536 make exactly 11200 pieces with no
  // short last one, and the expiry lies 604800 seconds, seven days, after the creation.
  s.setBitRate(512000);
  s.setStep(65536);
  s.setOriginalLen(734003200ull);
  s.setCreateSec(1700000000);
  s.setExpireSec(1700604800);
  s.setOK();
}

// A source descriptor whose record is full: the plain record is exactly 1024
// bytes (the name keeps 20 characters, the original uuid is the uuid), the
// most a Source field carries. Texts repeat, as real ones compress; the record
// is compressed on the wire. over adds as many bytes beyond the limit.
inline void fillFullSource(P2P::Network::Source& s, size_t over = 0) {
  // The lengths of all texts below add up to the full record together with the ids. Making any of
  // them longer, kSource and kSource2 included, must be offset elsewhere, or the record passes the
  // limit even with over at 0.
  s.setUUID(kSource);
  s.setURL(std::wstring(200, L'u').c_str());
  s.setName(std::wstring(20, L'n').c_str());
  s.setMtnBy("ctc");
  s.setAttrEx("note", std::string(95, 'a').c_str());
  s.setStrOtherURL(std::wstring(200, L'o').c_str());
  s.setFileName(std::wstring(200, L'f').c_str(), true);
  s.setCreatedBy(std::wstring(100, L'c').c_str());
  s.setEncryUUID(kSource2);
  // The one length that varies. With over at 0 the tag has 44 characters and the record is just
  // full; with over at 1 it has 45 and the record is one byte too long.
  s.setDistTag(std::string(44 + over, 'd').c_str());
  fillSourceFigures(s);
}

inline Command* requestMultiCDSDownload() {
  CmdMultiCDSDownload* c = new CmdMultiCDSDownload();
  c->setSourceUUID(kSource);
  // Six bytes, several of them NUL, hence the explicit length.
  setBlock(c, &CmdMultiCDSDownload::setPISet, "\x00\x01\x00\x01\x00\x00", 6);
  c->setDedicatedSyncCDS(kNodeUUID);
  c->setOP(1);
  c->setUserType(0);
  return c;
}

inline Command* answerMultiCDSDownload() {
  CmdMultiCDSDownload* c = new CmdMultiCDSDownload();
  setBlock(c, &CmdMultiCDSDownload::setPISet, "held", 4);
  c->setSpeedKB(700);
  c->setRS(6);
  c->setResNodeUUID(kPeerUUID);
  return c;
}

inline Command* requestMultiCDSUpload() {
  CmdMultiCDSUpload* c = new CmdMultiCDSUpload();
  c->setSourceUUID(kSource);
  c->setOP(0);
  c->setNodeUUID(kNodeUUID);
  return c;
}

inline Command* answerMultiCDSUpload() {
  CmdMultiCDSUpload* c = new CmdMultiCDSUpload();
  c->setSpeedKB(1200);
  c->setStateCode(4111);
  c->setNodeUUID(kPeerUUID);
  return c;
}

// Shared by the plain relay command and its Ex form so that both carry identical values in the
// fields they have in common; requestMultiCDSRelayEx then adds its own two.
template <class C>
void setRelayRequest(C* c) {
  c->setSourceUUID(kSource);
  // Two upstream nodes against one downstream node, so the two id lists cannot be exchanged
  // unnoticed.
  c->setUpstreamNodes({kNodeUUID, kPeerUUID});
  c->setOP(1);
  // The cast gives setBlock the class that setPISet is named from, whichever of the two commands C
  // is. It compiles only because CmdMultiCDSRelayEx is related to CmdMultiCDSRelay by inheritance.
  setBlock(static_cast<CmdMultiCDSRelay*>(c), &CmdMultiCDSRelay::setPISet, "set", 3);
  c->setDownstreamNodes({kPeerUUID});
  c->setFlagByte(0);
  c->setUpstreamAddrs(inets());
}

// The answer side needs nothing beyond these fields in either class, so both answer builders
// consist of this call alone.
template <class C>
void setRelayAnswer(C* c) {
  c->setSpeedKB(1);
  c->setResOP(1);
  setBlock(static_cast<CmdMultiCDSRelay*>(c), &CmdMultiCDSRelay::setPISet, "all", 3);
  c->setResNodeUUID(kNodeUUID);
}

inline Command* requestMultiCDSRelay() {
  CmdMultiCDSRelay* c = new CmdMultiCDSRelay();
  setRelayRequest(c);
  return c;
}

inline Command* answerMultiCDSRelay() {
  CmdMultiCDSRelay* c = new CmdMultiCDSRelay();
  setRelayAnswer(c);
  return c;
}

inline Command* requestMultiCDSRelayEx() {
  CmdMultiCDSRelayEx* c = new CmdMultiCDSRelayEx();
  setRelayRequest(c);
  c->setTargetAddr(inet(0x7F000028, 7008));
  // True here and false in requestRelayNodeUUID, so the samples cover both values of the flag.
  c->setForwarded(true);
  return c;
}

inline Command* answerMultiCDSRelayEx() {
  CmdMultiCDSRelayEx* c = new CmdMultiCDSRelayEx();
  setRelayAnswer(c);
  return c;
}

inline Command* requestGetRDCEx() {
  CmdGetRDCEx* c = new CmdGetRDCEx();
  c->setSourceUUID(kSource);
  c->setHasToken(1);
  setBlock(c, &CmdGetRDCEx::setToken, kToken, sizeof(kToken) - 1);
  // The last character lies outside ASCII, so a conversion that keeps one byte for each wide
  // character would damage it.
  c->setDomainLimit(L"CDS\u57df");
  return c;
}

inline Command* answerGetRDCEx() {
  CmdGetRDCEx* c = new CmdGetRDCEx();
  // Address and port are separate integer fields in this answer, unlike the combined ACE_INET_Addr
  // that most other answers carry.
  c->setIPAddress(0x7F000029);
  c->setPort(7009);
  c->setRDCList(rs2());
  c->setMtnBy("UNK");
  c->setRegionCode(2000);
  return c;
}

inline Command* requestGetSourceInfo() {
  CmdGetSourceInfo* c = new CmdGetSourceInfo();
  c->setSourceUUID(kSource);
  return c;
}

inline Command* answerGetSourceInfo() {
  CmdGetSourceInfo* c = new CmdGetSourceInfo();
  // The descriptor is a local and the command outlives it, so setSource has to copy or encode it
  // before returning. Being full, it also makes this answer the sample that tests the size limit
  // of a Source field.
  P2P::Network::Source s;
  fillFullSource(s);
  c->setSource(&s);
  return c;
}

inline Command* requestGpDC() {
  CmdGpDC* c = new CmdGpDC();
  c->setSourceUUID(kSource);
  return c;
}

inline Command* answerGpDC() {
  CmdGpDC* c = new CmdGpDC();
  c->setNodeAddr(addr("127.0.0.42:6020:6021"));
  return c;
}

inline Command* requestPingOtherDC() {
  CmdPingOtherDC* c = new CmdPingOtherDC();
  c->setSourceUUID(kSource2);
  return c;
}

inline Command* requestRemoveDC() {
  CmdRemoveDC* c = new CmdRemoveDC();
  c->setSourceUUID(kSource);
  c->setNodeAddr(addr("127.0.0.43:6030:6031"));
  return c;
}

inline Command* answerRemoveDC() {
  CmdRemoveDC* c = new CmdRemoveDC();
  c->setDCList(rs2());
  return c;
}

inline Command* requestRelayExit() {
  CmdRelayExit* c = new CmdRelayExit();
  c->setNodeUUID(kNodeUUID);
  c->setSourceUUID(kSource);
  return c;
}

inline Command* requestRelayReport() {
  CmdRelayReport* c = new CmdRelayReport();
  c->setNodeUUID(kNodeUUID);
  setBlock(c, &CmdRelayReport::setPISet, kLinkInfo, sizeof(kLinkInfo) - 1);
  c->setSourceUUID(kSource);
  return c;
}

inline Command* answerRelayReport() {
  CmdRelayReport* c = new CmdRelayReport();
  c->setUUIDList({kPeerUUID});
  c->setNodeList(rs(), {node(kPeerUUID)});
  // Eleven raw bytes with NULs among them, so the count is given rather than measured.
  setBlock(c, &CmdRelayReport::setPISet, "\x80\x20\x7F\x00\x00\x2C\x1B\x5A\x1B\x5B\x01", 11);
  c->setInetAddr(inet(0x7F00002A, 7010));
  return c;
}

inline Command* requestPortalRegister() {
  CmdPortalRegister* c = new CmdPortalRegister();
  c->setSourceUUID(kSource);
  c->setNode(rs(), node(kNodeUUID).node());
  c->setTag("NA");
  return c;
}

inline Command* answerPortalRegister() {
  CmdPortalRegister* c = new CmdPortalRegister();
  c->setRS(3);
  c->setNodeList(rs(), {node(kPeerUUID), node(kNodeUUID)});
  c->setInetAddr(inet(0x7F00002B, 7011));
  return c;
}

inline Command* requestPortalReport() {
  CmdPortalReport* c = new CmdPortalReport();
  c->setSourceUUID(kSource);
  c->setNodeUUID(kNodeUUID);
  // The upper half is 1 and the lower half 2, so both a cut to 32 bits and exchanged halves change
  // the value.
  c->setCurIndex(0x0000000100000002ull);
  return c;
}

inline Command* answerPortalReport() {
  CmdPortalReport* c = new CmdPortalReport();
  c->setRDCList(rs());
  c->setInetAddr(inet(0x7F00002C, 7012));
  return c;
}

inline Command* requestPortalUnregister() {
  CmdPortalUnregister* c = new CmdPortalUnregister();
  c->setSourceUUID(kSource);
  c->setNodeUUID(kNodeUUID);
  c->setTag("NA");
  // Both lists are set to hold no entries instead of being left out, so the fields exist in the
  // command and their empty form is exercised.
  c->setU32List({});
  c->setInetAddrList({});
  return c;
}

inline Command* requestGetPortal() {
  CmdGetPortal* c = new CmdGetPortal();
  c->setSourceUUID(kSource);
  c->setNode(rs(), node(kNodeUUID).node());
  return c;
}

inline Command* answerGetPortal() {
  CmdGetPortal* c = new CmdGetPortal();
  c->setNodeList(rs(), {node(kPeerUUID)});
  return c;
}

inline Command* requestSeedReport() {
  CmdSeedReport* c = new CmdSeedReport();
  c->setUUIDList({kSource, kSource2});
  c->setFirewall(0x10);
  c->setNATType(3);
  c->setOP(1);
  c->setNodeAddr(addr("127.0.0.44:6040:6041"));
  return c;
}

inline Command* answerSeedReport() {
  CmdSeedReport* c = new CmdSeedReport();
  c->setInetAddr(inet(0x7F00002D, 7013));
  return c;
}

inline Command* requestSeedExit() {
  CmdSeedExit* c = new CmdSeedExit();
  c->setNodeAddr(addr("127.0.0.45:6050:6051"));
  return c;
}

inline Command* requestRecCDS() {
  CmdRecCDS* c = new CmdRecCDS();
  c->setNodeAddr(addr("127.0.0.46:6060:6061"));
  return c;
}

inline Command* answerRecCDS() {
  CmdRecCDS* c = new CmdRecCDS();
  c->setInetAddr(inet(0x7F00002E, 7014));
  return c;
}

inline Command* requestGetPeerNode() {
  CmdGetPeerNode* c = new CmdGetPeerNode();
  RSVec list = rs2();
  c->setRSVec(60081, list);
  return c;
}

inline Command* answerGetPeerNode() {
  CmdGetPeerNode* c = new CmdGetPeerNode();
  // Passes rs2(), while node() stored the outside details with rs(); the other builders that write
  // a node pass rs() for both.
  c->setNode(rs2(), node(kPeerUUID).node());
  return c;
}

inline Command* requestNodeInfoChange() {
  CmdNodeInfoChange* c = new CmdNodeInfoChange();
  c->setNode(rs(), node(kNodeUUID).node());
  RSVec list = rs();
  c->setRSVec(60081, list);
  return c;
}

inline Command* requestPeerTry() {
  CmdPeerTry* c = new CmdPeerTry();
  c->setSourceUUID(kSource);
  c->setNode(rs(), node(kNodeUUID).node());
  return c;
}

inline Command* requestKickLink() {
  CmdKickLink* c = new CmdKickLink();
  c->setOP(3);
  return c;
}

inline Command* requestRemovePartner() { return new CmdRemovePartner(); }

inline Command* requestStopInfoPush() { return new CmdStopInfoPush(); }

inline Command* requestLoadPIFailed() {
  CmdLoadPIFailed* c = new CmdLoadPIFailed();
  c->setNodeUUID(kNodeUUID);
  // Both ends lie above the 32-bit range and are 16 apart. Cut to 32 bits they would become 0 and
  // 16, a different but believable range, which a comparison then catches.
  c->setPIRange(P2P::Network::IndexTandem(0x100000000ull, 0x100000010ull));
  c->setSourceUUID("");
  return c;
}

inline Command* requestStateMonitor() { return new CmdStateMonitor(); }

inline Command* answerStateMonitor() {
  CmdStateMonitor* c = new CmdStateMonitor();
  // Uses the class's own constant, so the sample follows if its number changes.
  c->setStateCode(CmdStateMonitor::STATE_CPU_TOO_HIGH);
  c->setName("CPU_95");
  return c;
}

inline Command* requestMetaName() {
  CmdMetaName* c = new CmdMetaName();
  c->setSourceUUID(kSource);
  c->setMetaNum(2);
  return c;
}

inline Command* answerMetaName() {
  CmdMetaName* c = new CmdMetaName();
  c->setNames("INDX|RAWMETA");
  // One count for each of the two names in the text above, which are separated by a bar.
  c->setCountList({5, 1});
  c->setMetaLen(4096);
  return c;
}

inline Command* requestRelayNodeUUID() {
  CmdRelayNodeUUID* c = new CmdRelayNodeUUID();
  c->setTargetAddr(inet(0x7F00002F, 7015));
  c->setForwarded(false);
  c->setNodeAddr(addr("127.0.0.47:6070:6071"));
  c->setNodeUUID(kNodeUUID);
  return c;
}

inline Command* answerRelayNodeUUID() {
  CmdRelayNodeUUID* c = new CmdRelayNodeUUID();
  c->setNodeUUID(kPeerUUID);
  return c;
}

// An answer is the same class with the response type.
inline Command* asAnswer(Command* c) {
  // Changes the command in place and returns the same pointer, so a call can wrap a builder, as in
  // asAnswer(answerGetDC()). No copy is made and ownership does not move. Code that selects the
  // row by getType(), such as rowFields in SwitchLargest.h, depends on this step.
  c->setType(Command::TYPE_RESPONSE);
  return c;
}

}  // namespace sw
}  // namespace zvtest

#endif
