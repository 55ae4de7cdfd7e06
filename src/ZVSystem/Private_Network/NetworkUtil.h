#ifndef ZV_NETWORK_NETWORKUTIL_H
#define ZV_NETWORK_NETWORKUTIL_H

#include <ace/INET_Addr.h>
#include <ace/Time_Value.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Private_Network/Proto_Addr.h"

namespace P2P {
namespace Network {

class CmdSmartPt;
class Command;
class NodeInformation;
class TCPSvcHandler;
class TransportLayer;
class TransportLayerCallBack;
class XMLNode;

// True when ip (IPv4, host order) lies, bounds included, in 127.0.0.0/8,
// 192.168.0.0/16, 10.0.0.0/8, 172.16.0.0-172.31.255.255 or
// 172.224.0.0-172.255.255.255. Such a source address says nothing about a
// node's outside address. Any thread.
bool isPrivateAddress(uint32_t ip);

// The recurring chores of the network layer and the layers above it, as
// static helpers. No state of their own: every helper may run on any thread.
// Failures answer -1 or false; where stated, the thread's last error is set
// (P2P::System::ErrorCode).
//
// Wide paths are UTF-8 on disk. When paths are taken apart, '/' and '\' both
// separate components unless a helper says otherwise.
class NetworkUtil {
 public:
  NetworkUtil() = delete;

  // ---- Sending commands ----
  // Every sender answers 1 or 0 on success, -1 with the last error set.

  // Sends command as a request (type 1, a new request id) to `to` over the
  // transport the network controller chooses from the firewall bytes (nat
  // is not used); chosen (may be null) gets the address used. wait 0: 1 once
  // sent. Otherwise waits for the answer (waitingCommandResponse) and
  // answers its result; refused at once (-1, {20, 38}) on a thread that
  // delivers answers (message loop, reactor, command timer), where the wait
  // could only end by its time-out. The command stays the caller's.
  static int sendRequestCmd(std::vector<Proto_Addr>& rsList, CmdSmartPt& command, const Proto_Addr& to,
                            unsigned char firewall, unsigned char nat, unsigned char wait, ACE_INET_Addr* chosen);
  // The same as a one-way command (type 4): 0 once sent.
  static int sendNotifyCmd(std::vector<Proto_Addr>& rsList, CmdSmartPt& command, const Proto_Addr& to,
                           unsigned char firewall, unsigned char nat, ACE_INET_Addr* chosen);
  // Sends command as the answer (type 2) to requestId over via, to `to`
  // (matters for the UDP socket). The caller's reference on command passes
  // to this call, which releases it. The transport's result, -1 without via.
  static int sendResponseCmd(Command* command, unsigned int requestId, TransportLayer* via, ACE_INET_Addr* to);

  // Waits until command (a sent request) has its response state set: 1. -1
  // with {20, 38} (logged) after seconds, or when seconds is 0 after the
  // command's time-out x (retries + 1), or as soon as another thread clears
  // keepWaiting; and at once on a thread that delivers answers. Polls every
  // 5 ms; time runs by the core's clock.
  static int waitingCommandResponse(Command* command, bool& keepWaiting, unsigned short seconds);
  // The same with a flag that is an atomic.
  static int waitingCommandResponse(Command* command, const std::atomic<bool>& keepWaiting, unsigned short seconds);
  // The same with the command's own time; the second argument is not used.
  static int waitingCommandResponse(Command* command, unsigned short seconds);

  typedef std::vector<XMLNode*>::iterator NodeIterator;

  // ---- Answers ----

  // A CmdResponseOK with requestId, written to via (to the address to, may be
  // null). 1, or -1 (logged) when via refuses it or is null.
  static int sendResponseOKCmd(unsigned int requestId, TransportLayer* via, ACE_INET_Addr* to);
  // A CmdResponseError with requestId, errorType and errorCode and the texts
  // that are not null. 1, or -1 (logged) when via refuses it or is null.
  static int sendResponseErrorCmd(unsigned int requestId, unsigned short errorType, unsigned int errorCode,
                                  TransportLayer* via, ACE_INET_Addr* to, const wchar_t* textCN,
                                  const wchar_t* textEN);
  // The same with the thread's last error and no texts.
  static int sendResponseErrorCmd(unsigned int requestId, TransportLayer* via, ACE_INET_Addr* to);

  // ---- Reading parsed command values ----

  // Fill out from the node at it when that node is nameless or named name (a
  // null name matches only a nameless node); it does not move. At last, or at
  // a node of another name (or, for the text forms, whose value is not text
  // of that width), false with the last error {20, 10} (logged). The text
  // forms point into the node, which keeps its buffer.
  static bool parseValue(const char* name, NodeIterator it, NodeIterator last, unsigned char& out);
  static bool parseValue(const char* name, NodeIterator it, NodeIterator last, unsigned short& out);
  static bool parseValue(const char* name, NodeIterator it, NodeIterator last, unsigned int& out);
  static bool parseValue(const char* name, NodeIterator it, NodeIterator last, uint64_t& out);
  static bool parseValue(const char* name, NodeIterator it, NodeIterator last, char*& out);
  static bool parseValue(const char* name, NodeIterator it, NodeIterator last, wchar_t*& out);
  // Bytes with their length.
  static bool parseValue(const char* name, NodeIterator it, NodeIterator last, char*& out, unsigned int& len);

  // ---- Addresses and nodes ----

  // "a.b.c.d:port" of addr's IPv4 address, in a new array of 50 wide
  // characters that the caller frees with delete[].
  static wchar_t* INET_To_Char(const ACE_INET_Addr& addr);
  // The reverse for peer text: "a.b.c.d:port", numbers only, never looked
  // up. False (out becomes 0.0.0.0:0) for null or anything else.
  static bool Char_To_INET(const wchar_t* text, ACE_INET_Addr& out);

  // Appends the IPv4 address of every interface that is up (at most 500),
  // each with port 100. 1, also when there is none; -1 when the interfaces
  // cannot be read (logged, last error {TYPE_ACE, system error}).
  // The flag has no effect.
  static int getLocalIPList(std::list<ACE_INET_Addr>& out, bool flag = false);

  // True for 127.0.0.0/8 and for any ip of getLocalIPList; false when that
  // list cannot be read (logged).
  static bool isLocalMachineIP(ACE_INET_Addr addr);

  // Parses an RS-list text: entries "host" or "host:tcpport:udpport"
  // separated by ';' (after the first entry also by ' '). Entries that do not
  // parse or give ip 0 are skipped; the rest are appended to out. Host names
  // are looked up, blocking: only for configured texts, never for peer input.
  // text is cut into tokens in place; null adds nothing.
  static void getAddrFromStr(char* text, std::vector<Proto_Addr>& out);

  // Learns a node's outside address from the address a command came from:
  // stores from's ip in addr (and from's port as its UDP port when via is a
  // UDP transport) and answers true; false (nothing stored) for null from,
  // ip or port 0, skip, or once addr has an ip when from has the same ip or
  // is a private address.
  static bool updateNodeRemoteIP(TransportLayer* via, ACE_INET_Addr* from, Proto_Addr& addr, bool skip);

  // Which side of the pair (NodeInformation::instance(), peer) opens the
  // connection for rsList: 1 the local node, 0 the peer, -1 the two are the
  // same node (or peer is null). Reads the per-list facts under each node's lock.
  static int isActiveConnPoint(std::vector<Proto_Addr>& rsList, NodeInformation* peer);

  // A new UUID (ACE's generator, version 1, variant 0x80) as text in out.
  // False (out untouched) when none can be made.
  static bool newUUID(std::string& out);
  // A node's own uuid: random (version 4, variant 0x80), in the same text
  // form. Unlike newUUID, two processes drawing at once never draw alike.
  // False (out untouched) when none can be made.
  static bool newNodeUUID(std::string& out);

  // ---- Connections ----

  // Blocking connect to `to`: up to 3 attempts of 7 s (and 1 ms), 1 s apart
  // on the clock seam, bound to the node's local ip when bindLocalIP is set;
  // then the new handler is opened (books a reactor, registers). 0 with out
  // the open handler (one reference, the caller's) and aliveType set; -1
  // with out null and the last error set ({TYPE_ACE, error} of the last
  // attempt, or the open's). Blocks the calling thread. The first argument
  // is not used.
  static int createTCPConnection(unsigned short, ACE_INET_Addr& to, TCPSvcHandler*& out, unsigned char aliveType);
  // Where the node's outgoing TCP connections start: true with local the
  // node's local ip (port 0) when bindLocalIP is set, so that peers and
  // address-scoped rules see the node's own address; false (any address)
  // otherwise. Any thread.
  static bool localBindAddr(ACE_INET_Addr& local);
  // blocking: the form above, then registerCallBack(callBack). Otherwise a
  // connect through the node's TCP connector within timeout: 1 with out the
  // new handler (one reference, the caller's; connectorMade set) while the
  // connect is under way or done; the handler opens itself when the
  // connection completes, and a failure reaches callBack as the state
  // change to closed; bound as localBindAddr says. -1 with out null:
  // {TYPE_NETWORK 20, 20} without a connector, else {TYPE_ACE, error}.
  // callBack is not owned.
  static int createTCPConnection(ACE_INET_Addr& to, TCPSvcHandler*& out, bool blocking, TransportLayerCallBack* callBack,
                                 ACE_Time_Value timeout, unsigned char aliveType);
  // A tunnel to `to` through the HTTP proxy (ProxyHandler), started at once;
  // out gets it with one reference, the caller's. Without wait: the start's
  // result, 0. With wait: polls the tunnel's connection state every 5 ms on
  // the clock seam for up to waitSeconds: 0 once it is open; -1 when it
  // closed ({TYPE_ACE, its error}) or the time ran out ({TYPE_ACE, 121}),
  // and then the tunnel is released and out is null. Blocks the calling
  // thread while it waits.
  static int createTCPProxyConnection(std::vector<Proto_Addr>& rsList, ACE_INET_Addr& to, TransportLayer*& out,
                                      Proto_Addr& proxy, std::string user, std::string password, bool wait,
                                      int waitSeconds);
  // One connect within 5 s, closed again. 0, or -1 (logged unless it timed
  // out; last error {TYPE_ACE, error}).
  static int testTCPConnection(ACE_INET_Addr to);
  // 0 when a plain blocking connect to host:port succeeds; -1 host not
  // resolved, -2 no socket, -3 not connected. host may be a name (looked up).
  static int isTCPConnectable(const char* host, unsigned short port);

  // ---- Paths, files and folders ----

  // Every '\' becomes '/'; unless noSlash, a '/' is appended when the path
  // does not end with one. An empty path stays empty.
  static void standardizeDir(std::wstring& path, bool noSlash = false);

  // The file opens for reading. Null: false.
  static bool isFileOpenable(const wchar_t* path);
  // The path exists and is not a directory. Null: false.
  static bool isFileExisted(const wchar_t* path);
  // The path opens as a directory. Null: false.
  static bool isDir(const wchar_t* path);
  // The file could be opened for reading and writing, or a missing file could
  // be created (and is removed again). An existing file is never written.
  static bool isFileWritable(const wchar_t* path);

  // 0 when the directory exists; 1 when it did not and was created (one
  // level); -1 for null, or when it cannot be created or opened afterwards.
  static int checkDirValid(const wchar_t* path);

  // Makes sure every directory of path up to its last '/' exists, creating
  // the missing ones; '/' at or before position from are not looked at, and
  // the part after the last '/' is not created. 0, or -1 at the first level
  // that cannot be had (logged).
  static int createRelativeFold(std::wstring& path, int from);

  // The path up to and including its last separator; "./" when it has none,
  // empty for null.
  static std::wstring getDir(const wchar_t* path);
  // The part after the last separator; the whole path when it has none,
  // empty for null.
  static std::wstring getName(const wchar_t* path);

  // Deletes the directory with everything below it. Symbolic links inside are
  // removed, never followed. -1 when it cannot be opened, else 0 (single
  // failures are skipped).
  static int unlinkDir(const wchar_t* path);

  // True when something other than a directory exists anywhere below path
  // (breadth first). Symbolic links count as files and are not followed.
  static bool hasFileInDir(const wchar_t* path);

  // A name for path (a directory ending with '/' when isDir) that does not
  // exist yet in its directory, compared with a-z folded to upper case as a
  // Windows peer's file system would: path itself, else "base_n.ext" (or
  // "path_n") for the first free n of 1-499, else "path_MM-DD_hh-mm" from the
  // local time. 0 with out set; -1 with out empty when even that exists.
  // A path without '/' is answered as given.
  static int checkFilenameExist(const wchar_t* path, bool isDir, std::wstring& out);

 private:
  // The worker of sendRequestCmd and sendNotifyCmd: type, request id, a
  // transport from the network controller (blocking), the send. 0, or -1
  // with {20, 27} without a transport and {20, 2100} when the send fails.
  static int sendCmd(std::vector<Proto_Addr>& rsList, CmdSmartPt& command, unsigned char type, const Proto_Addr& to,
                     unsigned char firewall, unsigned char nat, ACE_INET_Addr* chosen);
};

}  // namespace Network
}  // namespace P2P

#endif
