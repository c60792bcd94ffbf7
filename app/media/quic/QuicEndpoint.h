#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct ngtcp2_conn;
struct ngtcp2_callbacks;
struct ngtcp2_transport_params;
struct gnutls_session_int;
struct gnutls_certificate_credentials_st;

// One QUIC connection (QUIC v1, TLS 1.3 through GnuTLS) with one
// bidirectional stream, over a UDP socket, driven by a blocking loop on the
// caller's thread. The client verifies the server's certificate against a
// trust file (or the system's trust) and the peer's address; the server side
// serves one client at a time (the test peer). Sending and shutting down are
// thread-safe; handlers run on the loop's thread.
class QuicEndpoint {
public:
  enum class CloseKind { Idle, Peer, Transport, Local };

  struct Handlers {
    std::function<void()> connected;                          // handshake done, stream open
    std::function<void(const uint8_t *, size_t)> received;    // stream data, in order
    std::function<void(CloseKind kind, uint64_t code)> closed; // the connection has ended
  };

  QuicEndpoint();
  ~QuicEndpoint();
  QuicEndpoint(const QuicEndpoint &) = delete;
  QuicEndpoint &operator=(const QuicEndpoint &) = delete;

  void setHandlers(Handlers h) { handlers = std::move(h); }
  void setIdleTimeoutMs(uint64_t ms) { idleTimeoutMs = ms; }
  void setKeepAliveMs(uint64_t ms) { keepAliveMs = ms; }

  // Client: resolves host, connects the UDP socket and starts the handshake.
  bool startClient(const std::string &host, uint16_t port, const std::string &alpn,
                   const std::string &trustFile, std::string *error);
  // Server: binds 127.0.0.1:port (0: any free port) with a certificate.
  bool listen(uint16_t port, const std::string &certFile, const std::string &keyFile,
              const std::string &alpn, std::string *error);
  uint16_t localPort() const { return boundPort; }

  // Runs until the connection has ended (client) or stop() (server, which
  // serves one connection after another).
  void run();

  // Queues stream data; false when no stream is open.
  bool send(const std::vector<uint8_t> &data);
  // Closes the connection with one CONNECTION_CLOSE (application error 0);
  // a second call does nothing.
  void shutdown();
  // Ends run() (server: after the current connection).
  void stop();
  bool isConnected() const { return connectedFlag; }

private:
  struct Pending {
    std::vector<uint8_t> data;
    uint64_t offset; // stream offset of the first byte
  };

  bool setupTls(bool server, const std::string &alpn, const std::string &trustFile,
                const std::string &certFile, const std::string &keyFile, std::string *error);
  bool createClientConnection(std::string *error);
  bool acceptServerConnection(const uint8_t *pkt, size_t len, const void *addr, unsigned addrlen);
  void resetConnection();
  bool serveLoop();
  bool readPackets();
  bool writePackets();
  void writeClose();
  void finish(CloseKind kind, uint64_t code);
  void wake();
  void sendPacket(const uint8_t *data, size_t len);

  // The crypto callbacks of either side with this endpoint's stream handlers.
  static struct ngtcp2_callbacks connectionCallbacks(bool server);
  // One stream's and the connection's flow limits, the peer's stream count.
  struct ngtcp2_transport_params transportParams(uint64_t maxStreams) const;
  static int onHandshakeCompleted(ngtcp2_conn *, void *user);
  static int onRecvStreamData(ngtcp2_conn *, uint32_t, int64_t, uint64_t, const uint8_t *, size_t,
                              void *user, void *);
  static int onAckedStreamData(ngtcp2_conn *, int64_t, uint64_t offset, uint64_t len, void *user,
                               void *);
  static int onStreamOpen(ngtcp2_conn *, int64_t streamId, void *user);
  static int onStreamClose(ngtcp2_conn *, uint32_t, int64_t, uint64_t, void *user, void *);
  static ngtcp2_conn *getConn(struct ngtcp2_crypto_conn_ref *ref);

  Handlers handlers;
  bool isServer = false;
  int fd = -1;
  int wakeFd = -1;
  uint16_t boundPort = 0;
  std::string host;
  uint64_t idleTimeoutMs = 30000;
  uint64_t keepAliveMs = 500;
  unsigned char remoteAddr[128] = {};
  unsigned remoteAddrLen = 0;
  unsigned char localAddr[128] = {};
  unsigned localAddrLen = 0;

  ngtcp2_conn *conn = nullptr;
  gnutls_session_int *session = nullptr;
  gnutls_certificate_credentials_st *cred = nullptr;
  std::string alpnName;
  void *connRef = nullptr; // ngtcp2_crypto_conn_ref
  int64_t streamId = -1;
  bool ended = false;

  std::mutex mutex; // guards the queues and flags below
  std::deque<std::vector<uint8_t>> outgoing;
  std::deque<Pending> inflight; // written, not yet acknowledged
  uint64_t nextOffset = 0;
  uint64_t sentOffset = 0; // stream bytes handed to the connection (loop thread)
  bool shutdownRequested = false;
  bool closeWritten = false;
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> connectedFlag{false};
};
