#ifndef ZV_NETWORK_NETWORKCONTROLLER_H
#define ZV_NETWORK_NETWORKCONTROLLER_H

#include <ace/Configuration.h>
#include <ace/Event_Handler.h>
#include <ace/INET_Addr.h>
#include <ace/Lock_Adapter_T.h>
#include <ace/Log_Priority.h>
#include <ace/Reactor.h>
#include <ace/Recursive_Thread_Mutex.h>
#include <ace/Thread_Manager.h>
#include <ace/Thread_Mutex.h>

#include <atomic>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Private_Network/LogTally.h"
#include "Private_Network/Proto_Addr.h"
#include "Private_Network/RemoteDetail.h"
#include "Private_Network/RsRdcManager.h"
#include "Private_Network/TCPSvcHandler.h"
#include "Private_System/P2P_Singleton.h"

namespace P2P {
namespace Network {

class NetworkDeamonTimer;
class NodeInformation;
class NodeSrcInterface;
class Source;
class TCPAcceptor;
class TransportLayer;

// Starts and stops the peer transport of the node and owns what every
// connection shares: the network parameters of the configuration, the pool
// of reactors every socket handler runs on with their threads, the HTTP
// proxy settings, the RS and RDC lists and a pool of shared locks.
//
// The node's controller is the singleton of instance(); the server role of
// the switch layer derives its own controller from this class, which is why
// the four operations below are virtual and the constructor is public.
//
// Reactors: up to REACTOR_NUMBER epoll reactors (ACE_Dev_Poll_Reactor, so
// descriptors beyond 1024 work), each run by THREADS_PER_REACTOR threads in
// thread-pool fashion (a handler is never dispatched on two threads at once;
// two threads, not four: every dispatch hands the reactor's token to a
// waiting thread, and fewer waiters made a request round trip on loopback
// about half as long under load, while a slow callback still leaves the
// reactor a thread),
// each holding at most HANDLERS_PER_REACTOR booked handlers, filled in order.
// An accepted connection that has brought no whole frame yet is idle: at
// most IDLE_PER_SOURCE of them per peer address are booked, each is closed
// once TCPSvcHandler::IDLE_ACCEPTED_LIMIT_MS old, and when every place is
// booked a new connection takes the place of the oldest idle one, so idle
// connections never keep a link out.
//
// Threads: ini and fini run on the host's thread. Booking and releasing take
// the reactor lock (any thread); the RS tables take their own lock. Flags
// are plain booleans read without a lock.
class NetworkController {
 public:
  static const int LOCK_NUMBER = 20;
  static const int REACTOR_NUMBER = 24;
  static const int HANDLERS_PER_REACTOR = 60;
  static const int THREADS_PER_REACTOR = 2;
  static const int IDLE_PER_SOURCE = 64;

  // The start and stop steps served by modules that join the controller
  // later. ini runs the start hooks in this order (between the steps of its
  // own); fini runs the stop hooks in its order (daemon timer, firewall
  // probing, TCP connector, link manager, command factory, command manager,
  // UDP listener). A step without a hook counts as done.
  enum ServiceStep {
    STEP_COMMAND_MANAGER,   // CommandManager::ini(2) / CommandManager::fini; the result of start is ignored
    STEP_COMMAND_FACTORY,   // initCommandFactory / CommandFactory::destroyFactory
    STEP_LINK_MANAGER,      // LinkManager::ini / LinkManager::fini
    STEP_TCP_LISTENER,      // startListener(port); no stop step
    STEP_UDP_LISTENER,      // startUDPListener(port) / close the UDP command transport, drop its slot
    STEP_TCP_CONNECTOR,     // iniTCPConnector / finiTCPConnector
    STEP_DAEMON_TIMER,      // make and start / stop the daemon timer; the result of start is ignored
    STEP_FIREWALL_PROBING,  // FirewallManagerHandler::ini / fini; the result of start is ignored
    STEP_COUNT
  };
  // start answers 1 (or 0) when done, -1 after logging a failure; arg is the
  // listener port for the two listener steps (-1 at start), else 0.
  typedef int (*ServiceStart)(NetworkController& controller, int arg);
  typedef void (*ServiceStop)(NetworkController& controller);
  struct ServiceHooks {
    ServiceStart start;
    ServiceStop stop;
  };

  // Opens the new TCP connection of getCommandTransportLayer to address,
  // through the configured proxy when viaProxy (for the RS list rs), else
  // directly; flag is the caller's (blocking connect, or waiting for the
  // proxy). Answers the transport with one reference for the caller, or
  // null with the last error set. Served by the TCP connection module.
  typedef TransportLayer* (*TCPConnectionMaker)(NetworkController& controller, std::vector<Proto_Addr>& rs,
                                                const ACE_INET_Addr& address, bool viaProxy, bool flag);

  // What a command to a node goes over, and to which address.
  struct CommandTransportChoice {
    // The node's UDP command transport; otherwise a new TCP connection.
    bool udp;
    // The TCP connection goes through the configured HTTP proxy.
    bool viaProxy;
    ACE_INET_Addr address;
  };

  // Everything null or empty, flags false. The TCP listener and connector
  // steps and the TCP connection maker are plugged in.
  NetworkController();
  // Ends and waits for reactor threads still running (a start without a
  // stop), closes and deletes the TCP listener and connector, deletes the
  // reactors and releases the UDP command transport.
  ~NetworkController();

  // The node's controller, made on first use; null only when it cannot be made.
  static NetworkController* instance();

  // Starts the transport: node information, parameters, the RS list and
  // remote details, then the later modules' steps and the reactors in the
  // controller's order. rs (may be null) replaces the default RS text
  // ("host:tcp:udp" entries joined by ';'). First makes this controller's
  // getLatestRS the commands' latest-RS source. 1, or -1 after logging; the
  // steps done stay done, fini copes with a partial start.
  virtual int ini(const char* rs);
  // Stops it: later modules' stop steps, waits (up to 10 s) until at most one
  // handler is booked, ends every reactor loop, waits for their threads,
  // closes the reactors and saves REMOTEDETAIL to "Preferences"; the
  // commands' latest-RS source is removed. Answers 1.
  virtual int fini();
  // The node id ("Network"/NODEUUID, or "AgentAdapt"/NAME for a CDS), made
  // and written to "config.ini" when none of 36 characters is stored, and the
  // local ip (the one interface address, else the first outside
  // 127.0.0.0/8). Fills local's ip. 1, or -1 after logging.
  virtual int initNodeInformation(Proto_Addr& local, RemoteDetail& detail);
  // Reads the parameters of sections "Network" and "Portal" into the local
  // node, local, detail and this controller, and loads the RS list. 1, or
  // -1 when section "Network" cannot be opened.
  virtual int initParameter(Proto_Addr& local, RemoteDetail& detail);

  // A pool reactor for handler: the one it is booked on already, else the
  // first with room, made with its threads when needed. Null while shutting
  // down (no error code), and with last error {TYPE_NETWORK 20, 25} when
  // every reactor is full. The handler stays owned by its caller, who
  // releases its place with releaseInReactor before the handler goes.
  ACE_Reactor* bookInReactor(ACE_Event_Handler* handler);
  // Gives handler's place back; nothing for a handler not booked.
  void releaseInReactor(ACE_Event_Handler* handler);

  // The next of the LOCK_NUMBER shared locks, round robin. Any lock will do,
  // so the counter takes no lock. The locks live as long as the process.
  static ACE_Lock_Adapter<ACE_Thread_Mutex>* getShareLock();

  // Writes the local node's remote-detail text as "Network"/REMOTEDETAIL and
  // saves the preferences.
  void saveFirewall();
  void dumpReactorInformation(ACE_Log_Priority priority);

  // Copies of the proxy settings; ip 0 = no proxy configured.
  void getProxyInfo(Proto_Addr& address, std::string& user, std::string& password);

  // The RS list most recently stored by saveConnDomainRS, else the whole
  // configured list. 0, or -1 with out untouched when both are empty.
  int getLatestRS(std::vector<Proto_Addr>& out);
  // The list stored for uuid (may be null), else the whole configured list,
  // else the latest list. 0, or -1 when all are empty.
  int getRSByUUID(const char* uuid, std::vector<Proto_Addr>& out);
  // Files domain (UTF-8, may be null) and list (when not empty) for uuid,
  // each replacing the earlier one; list also becomes the latest list. A
  // null uuid files nothing; its list still becomes the latest.
  void saveConnDomainRS(const char* uuid, const char* domain, std::vector<Proto_Addr>& list);
  // Appends every distinct RS list known, the configured one first, then
  // those stored per uuid in uuid order; a server set is reported once.
  void getAllRS(std::list<std::vector<Proto_Addr> >& out);
  // "CDS" when the local node has role CDS or Portal; else the domain stored
  // for uuid (may be null), or "N/A".
  std::wstring getDomainLimit(const char* uuid);
  // Owned by this controller; lives as long as it.
  RsRdcManager* getRsRdcManager() { return &rsRdcManager_; }

  // A transport for one exchange with a node, with one reference for the
  // caller (who drops it with release_ref), or null with the last error set.
  // With udp: the node's UDP command transport; none yet: {TYPE_NETWORK 20,
  // 20}. Otherwise a new TCP connection to address (through the proxy when
  // one is configured), made short-lived; without a TCP connection module:
  // {20, 20}. rs is the RS list the exchange belongs to. Any thread.
  TransportLayer* getCommandTransportLayer(std::vector<Proto_Addr>& rs, const ACE_INET_Addr& address, bool udp,
                                           bool flag);
  // To a node by its address and firewall byte (chooseCommandTransport with
  // the local node's firewall byte for rs); chosen gets the address used.
  // nat is not used.
  TransportLayer* getCommandTransportLayer(std::vector<Proto_Addr>& rs, const Proto_Addr& address,
                                           unsigned char firewall, unsigned char nat, ACE_INET_Addr& chosen,
                                           bool flag);
  // To peer, as chooseCommandTransport toward a peer decides against the
  // local node; chosen gets the address used.
  TransportLayer* getCommandTransportLayer(std::vector<Proto_Addr>& rs, NodeInformation& peer,
                                           ACE_INET_Addr& chosen, bool flag);

  // The UDP command transport, no reference taken; null before the UDP
  // listener has opened it. Any thread: the pointer is published once the
  // socket's receive thread runs and stays until the controller goes.
  TransportLayer* getUDPCmdTransportLayer() { return udpCmdTransport_.load(std::memory_order_acquire); }
  // Replaces the pointer, no reference counting: the controller releases the
  // one reference it holds when destroyed.
  void setUDPCmdTransportLayer(TransportLayer* transport) {
    udpCmdTransport_.store(transport, std::memory_order_release);
  }
  // Plugs in the TCP connection module (null removes it); call before ini.
  void setTCPConnectionMaker(TCPConnectionMaker maker) { tcpConnectionMaker_ = maker; }

  // The TCP listener, null until startListener succeeds; owned by the
  // controller. No reference taken.
  TCPAcceptor* getTCPAcceptor() { return acceptor_; }
  // The connector of outgoing connections, null until iniTCPConnector (kept,
  // closed, after finiTCPConnector); owned by the controller.
  TCPConnector* getTCPConnector() { return connector_; }

  // Closes (close_tl) and releases every booked transport that is short-lived
  // and over its life time, and every idle accepted connection over its
  // limit; handlers that are not transports are skipped.
  // The daemon timer calls it every second; any thread but a reactor's.
  void checkConnectionLifeTime();
  // REQUIRES: reactorLock_ held. Appends to out, with a reference added for
  // the caller, every transport of booked that answers isShortConnectionTimeOut
  // or is an idle accepted connection older than its limit.
  void checkConnectionLifeTime(std::vector<ACE_Event_Handler*>& booked, std::list<TransportLayer*>& out);
  // close_tl on every booked transport (after the reactor lock is let go).
  void closeHandler();
  // closeHandler for every booked connection but the UDP handlers: the stop's.
  void closeOpenConnections();

  bool isShuttingDown() const { return shuttingDown_; }
  bool isInService() const { return inService_; }
  bool isFixedPort() const { return fixedPort_; }
  // Null leaves the text as it is.
  void setDefaultRS(const char* rs);
  // Copies of the default RS text and of the stored SERVER text (empty when
  // none was configured). Any thread.
  std::string getDefaultRS();
  std::string getServerText();

  // The reactor of the TCP connector (null before initReactor); outgoing
  // connects of the node run on its one thread. Owned by the controller.
  ACE_Reactor* getConnectorReactor() { return connectorReactor_; }

  // The switch layer's hook (not owned; null removes it). Any thread.
  void saveNSI(NodeSrcInterface* hook) { nodeSrc_.store(hook); }
  void removeNSI() { nodeSrc_.store(nullptr); }
  NodeSrcInterface* getNSI() const { return nodeSrc_.load(); }
  // Forwarded to the hook; without one: nothing, -1, nothing, nothing, -1,
  // false.
  void getFirewallTestingNode(std::vector<Proto_Addr>& rsList, std::list<NodeInformation>& nodes);
  int addSource(Source* source);
  void saveSource(Source& source);
  void removeSource(const char* uuid);
  int findSourceInformation(const char* uuid, bool flag, Source& out);
  bool isSourceInLocal(const char* uuid);

  // Plugs a later module into step; call before ini.
  void setServiceHooks(ServiceStep step, const ServiceHooks& hooks);

  // The choice of getCommandTransportLayer, as pure functions of the facts
  // it depends on. With udp the UDP transport, else TCP, through the proxy
  // when there is one (haveProxy), to address.
  static CommandTransportChoice chooseCommandTransport(const ACE_INET_Addr& address, bool udp, bool haveProxy);
  // To a node by its address and firewall byte: with a proxy, TCP to its TCP
  // address; else TCP when the local firewall byte (for the RS list) or the
  // node's has a UDP nibble of 1, otherwise UDP to its UDP address.
  static CommandTransportChoice chooseCommandTransport(const Proto_Addr& address, unsigned char localFirewall,
                                                       unsigned char firewall, bool haveProxy);
  // To peer, for the RS list rs: UDP unless either side's UDP nibble is 1.
  // UDP goes to the peer's outside ip and outside UDP port, TCP to its
  // outside ip and TCP port; when both sides share one outside ip, to the
  // peer's local ip and local port instead.
  static CommandTransportChoice chooseCommandTransport(const std::vector<Proto_Addr>& rs,
                                                       const NodeInformation& local, const NodeInformation& peer,
                                                       bool haveProxy);

 protected:
  // Makes the main reactor (pool slot 0, unless a booking made it already)
  // and the connector reactor, with THREADS_PER_REACTOR threads and one
  // thread. 1, or -1 (logged) when a reactor or its threads cannot be had.
  int initReactor();
  // No proactor is ever made.
  int iniProactor() { return 1; }
  int finiProactor() { return 1; }
  int iniTCPConnector();
  int finiTCPConnector();
  int initCommandFactory();
  // Loads the RS list (SERVER, else the node's own address for an RS node,
  // else the default RS text). 0 set, 1 RS node, -1 not set (logged and
  // printed).
  int loadServerPara(ACE_Configuration_Heap* heap, ACE_Configuration_Section_Key& network);
  // The TCP listener step: port -1 is the node's TCP port, any other value a
  // retry (80, 8080, 443 while untried, else port). 1, or -1 (logged).
  int startListener(int port);
  int startUDPListener(int port);


  // REQUIRES: reactorLock_ held. The booking and release steps over a pool.
  ACE_Reactor* bookReactor(ACE_Event_Handler* handler, ACE_Reactor** pool, unsigned short* counts,
                           std::vector<ACE_Event_Handler*>& booked, const char* name);
  void releaseReactor(ACE_Event_Handler* handler, ACE_Reactor** pool, unsigned short* counts,
                      std::vector<ACE_Event_Handler*>& booked, const char* name);
  // REQUIRES: reactorLock_ held. The idle accepted connections booked from ip.
  int idleFrom(uint32_t ip);
  // REQUIRES: reactorLock_ held, every place booked. Hands the place of the
  // oldest idle accepted connection to handler and answers its reactor, with
  // *evicted set (a reference added) for the caller to close once the lock
  // is let go; null when there is none.
  ACE_Reactor* takeIdlePlace(ACE_Event_Handler* handler, TransportLayer** evicted);
  void dumpReactor(ACE_Log_Priority priority, ACE_Reactor** pool, unsigned short* counts, unsigned short number,
                   const char* name) {}

  // Thread functions: run the reactor given as arg until its loop is ended.
  static ACE_THR_FUNC_RETURN event_loop(void* arg);
  static ACE_THR_FUNC_RETURN proactor_event_loop(void* arg) { return 0; }
  // Ends the loop of the connector reactor and of every pool reactor (not
  // after closeReacotr).
  void end_reactor_event_loop();
  // Closes the connector reactor and every pool reactor, once.
  void closeReacotr();

  ACE_Reactor* reactorPool_[REACTOR_NUMBER];
  unsigned short handlerCounts_[REACTOR_NUMBER];
  std::vector<ACE_Event_Handler*> bookedHandlers_;
  // Guards the three fields above.
  ACE_Recursive_Thread_Mutex reactorLock_;
  // Idle connections refused or replaced: one line per period, not each.
  LogTally idleLog_;
  ACE_Reactor* connectorReactor_;
  // Set by closeReacotr: the reactors stay until destruction but are not run again.
  bool reactorsClosed_;
  // Owns every reactor thread.
  ACE_Thread_Manager threadManager_;
  std::atomic<bool> shuttingDown_;  // read by booking threads while fini sets it
  std::atomic<bool> inService_;  // read by the daemon timer's thread
  bool fixedPort_;
  std::string defaultRS_;
  std::string serverText_;
  // Guards the two texts above once the daemon timer reads them.
  ACE_Thread_Mutex rsTextLock_;
  RsRdcManager rsRdcManager_;
  Proto_Addr proxyAddr_;
  std::string proxyUser_;
  std::string proxyPassword_;

  // Per source uuid: the domain text and the RS list it was reached
  // through; and the RS list stored last. Guarded by rsLock_.
  std::map<std::string, std::wstring> domainTable_;
  std::map<std::string, std::vector<Proto_Addr> > rsTable_;
  std::vector<Proto_Addr> latestRS_;
  ACE_Thread_Mutex rsLock_;

  ServiceHooks hooks_[STEP_COUNT];
  // Set by the UDP listener (ini's thread or the daemon timer's) while
  // senders read it.
  std::atomic<TransportLayer*> udpCmdTransport_;
  // Every port a UDP listener start has used.
  std::set<int> triedUDPPorts_;
  TCPConnectionMaker tcpConnectionMaker_;
  std::atomic<TCPAcceptor*> acceptor_;  // set by the daemon timer's listener retry
  TCPConnector* connector_;
  // Made and started by the daemon timer step, deleted with the controller.
  NetworkDeamonTimer* daemonTimer_;
  // Every port a TCP listener start has used.
  std::set<int> triedTCPPorts_;
  // Set by the switch layer while the timer thread reads it.
  std::atomic<NodeSrcInterface*> nodeSrc_;

  static ACE_Lock_Adapter<ACE_Thread_Mutex> _lock_share[LOCK_NUMBER];
  static std::atomic<unsigned> _lock_count;

 private:
  // A new epoll reactor sized to the descriptor limit (raised first), or
  // null (logged, last error {TYPE_ACE, system error}).
  ACE_Reactor* makeReactor();
  // Starts count threads running event_loop on reactor. 0 or -1 (logged,
  // last error set).
  int startReactorThreads(ACE_Reactor* reactor, int count);
  // Reads "Network"/REMOTEDETAIL into the local node.
  void loadRemoteDetail();
  int runStart(ServiceStep step, int arg);
  void runStop(ServiceStep step);

  // The UDP listener step: opens the node's UDP socket on port (-1: the
  // node's UDP port; else 80, 8080, 443, each once, then port itself) and
  // runs its handler on a thread of its own; stops it again.
  // The daemon timer step: makes (once) and starts the timer; stops it.
  static int daemonTimerStart(NetworkController& controller, int arg);
  static void daemonTimerStop(NetworkController& controller);

  static int startUDPListenerStep(NetworkController& controller, int port);
  static void stopUDPListenerStep(NetworkController& controller);
  int openUDPListener(int port);
  void closeUDPListener();
  // The TCP steps and connection maker plugged in by the constructor.
  int openTCPListener(int port);
  int openTCPConnector();
  void closeTCPConnector();
  static int tcpListenerStart(NetworkController& controller, int port);
  static int tcpConnectorStart(NetworkController& controller, int arg);
  static void tcpConnectorStop(NetworkController& controller);
  static TransportLayer* makeTCPConnection(NetworkController& controller, std::vector<Proto_Addr>& rs,
                                           const ACE_INET_Addr& address, bool viaProxy, bool flag);

  // Retries the listeners and runs the life-time check.
  friend class NetworkDeamonTimer;

  NetworkController(const NetworkController&) = delete;
  NetworkController& operator=(const NetworkController&) = delete;
};

typedef P2P::System::P2P_Singleton<NetworkController, ACE_Recursive_Thread_Mutex> NetworkControllerSingleton;

}  // namespace Network
}  // namespace P2P

#endif
