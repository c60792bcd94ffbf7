#include "QuicEndpoint.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <random>

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

namespace {

constexpr size_t kMaxPacket = 1452;
// More unacknowledged data than this means the peer is not reading: new
// data is refused rather than buffered without bound.
constexpr size_t kMaxInflightBytes = 4 * 1024 * 1024;

const char kPriority[] =
    "%DISABLE_TLS13_COMPAT_MODE:NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:"
    "+AES-256-GCM:+CHACHA20-POLY1305:-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1:+GROUP-SECP384R1";

ngtcp2_tstamp now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ngtcp2_tstamp(ts.tv_sec) * NGTCP2_SECONDS + ngtcp2_tstamp(ts.tv_nsec);
}

void randomBytes(uint8_t *dest, size_t len) {
  if (gnutls_rnd(GNUTLS_RND_RANDOM, dest, len) != 0) {
    static thread_local std::mt19937 fallback{std::random_device{}()};
    for (size_t i = 0; i < len; ++i)
      dest[i] = uint8_t(fallback());
  }
}

void randCb(uint8_t *dest, size_t len, const ngtcp2_rand_ctx *) { randomBytes(dest, len); }

int newConnectionIdCb(ngtcp2_conn *, ngtcp2_cid *cid, uint8_t *token, size_t cidlen, void *) {
  randomBytes(cid->data, cidlen);
  cid->datalen = cidlen;
  randomBytes(token, NGTCP2_STATELESS_RESET_TOKENLEN);
  return 0;
}

bool isIpLiteral(const std::string &host) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buf) == 1 || inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

} // namespace

QuicEndpoint::QuicEndpoint() {
  wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  connRef = new ngtcp2_crypto_conn_ref{&QuicEndpoint::getConn, this};
}

QuicEndpoint::~QuicEndpoint() {
  resetConnection();
  if (cred)
    gnutls_certificate_free_credentials(cred);
  if (fd >= 0)
    ::close(fd);
  if (wakeFd >= 0)
    ::close(wakeFd);
  delete static_cast<ngtcp2_crypto_conn_ref *>(connRef);
}

ngtcp2_conn *QuicEndpoint::getConn(ngtcp2_crypto_conn_ref *ref) {
  return static_cast<QuicEndpoint *>(ref->user_data)->conn;
}

void QuicEndpoint::resetConnection() {
  if (conn)
    ngtcp2_conn_del(conn);
  conn = nullptr;
  if (session)
    gnutls_deinit(session);
  session = nullptr;
  streamId = -1;
  std::lock_guard<std::mutex> lock(mutex);
  inflight.clear();
  outgoing.clear();
  nextOffset = 0;
  sentOffset = 0;
  shutdownRequested = false;
  closeWritten = false;
}

bool QuicEndpoint::setupTls(bool server, const std::string &alpn, const std::string &trustFile,
                            const std::string &certFile, const std::string &keyFile,
                            std::string *error) {
  alpnName = alpn;
  if (!cred) {
    if (gnutls_certificate_allocate_credentials(&cred) != 0) {
      *error = "cannot allocate credentials";
      return false;
    }
    if (server) {
      if (gnutls_certificate_set_x509_key_file(cred, certFile.c_str(), keyFile.c_str(),
                                               GNUTLS_X509_FMT_PEM) != 0) {
        *error = "cannot load the certificate or key";
        return false;
      }
    } else if (!trustFile.empty()) {
      if (gnutls_certificate_set_x509_trust_file(cred, trustFile.c_str(), GNUTLS_X509_FMT_PEM) <= 0) {
        *error = "cannot load the trust file " + trustFile;
        return false;
      }
    } else if (gnutls_certificate_set_x509_system_trust(cred) <= 0) {
      *error = "no system trust";
      return false;
    }
  }
  const unsigned flags = (server ? GNUTLS_SERVER : GNUTLS_CLIENT) | GNUTLS_ENABLE_EARLY_DATA |
                         GNUTLS_NO_END_OF_EARLY_DATA;
  if (gnutls_init(&session, flags) != 0) {
    *error = "gnutls_init failed";
    return false;
  }
  const int configured = server ? ngtcp2_crypto_gnutls_configure_server_session(session)
                                : ngtcp2_crypto_gnutls_configure_client_session(session);
  if (configured != 0 || gnutls_priority_set_direct(session, kPriority, nullptr) != 0 ||
      gnutls_credentials_set(session, GNUTLS_CRD_CERTIFICATE, cred) != 0) {
    *error = "cannot configure the TLS session";
    return false;
  }
  gnutls_session_set_ptr(session, connRef);
  gnutls_datum_t proto{reinterpret_cast<unsigned char *>(alpnName.data()),
                       unsigned(alpnName.size())};
  gnutls_alpn_set_protocols(session, &proto, 1, GNUTLS_ALPN_MANDATORY);
  if (!server) {
    // The certificate must chain to the trust and name the host we dialled.
    if (!isIpLiteral(host))
      gnutls_server_name_set(session, GNUTLS_NAME_DNS, host.data(), host.size());
    gnutls_session_set_verify_cert(session, host.c_str(), 0);
  }
  return true;
}

static ngtcp2_callbacks makeCallbacks(bool server) {
  ngtcp2_callbacks cb{};
  if (server) {
    cb.recv_client_initial = ngtcp2_crypto_recv_client_initial_cb;
  } else {
    cb.client_initial = ngtcp2_crypto_client_initial_cb;
    cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
  }
  cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  cb.encrypt = ngtcp2_crypto_encrypt_cb;
  cb.decrypt = ngtcp2_crypto_decrypt_cb;
  cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
  cb.update_key = ngtcp2_crypto_update_key_cb;
  cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  cb.rand = randCb;
  cb.get_new_connection_id = newConnectionIdCb;
  return cb;
}

ngtcp2_callbacks QuicEndpoint::connectionCallbacks(bool server) {
  ngtcp2_callbacks cb = makeCallbacks(server);
  cb.handshake_completed = &QuicEndpoint::onHandshakeCompleted;
  cb.recv_stream_data = &QuicEndpoint::onRecvStreamData;
  cb.acked_stream_data_offset = &QuicEndpoint::onAckedStreamData;
  cb.stream_close = &QuicEndpoint::onStreamClose;
  if (server)
    cb.stream_open = &QuicEndpoint::onStreamOpen;
  return cb;
}

ngtcp2_transport_params QuicEndpoint::transportParams(uint64_t maxStreams) const {
  ngtcp2_transport_params params;
  ngtcp2_transport_params_default(&params);
  params.initial_max_streams_bidi = maxStreams;
  params.initial_max_streams_uni = 0;
  params.initial_max_stream_data_bidi_local = 1024 * 1024;
  params.initial_max_stream_data_bidi_remote = 1024 * 1024;
  params.initial_max_data = 4 * 1024 * 1024;
  params.max_idle_timeout = idleTimeoutMs * NGTCP2_MILLISECONDS;
  return params;
}

bool QuicEndpoint::startClient(const std::string &targetHost, uint16_t port, const std::string &alpn,
                               const std::string &trustFile, std::string *error) {
  isServer = false;
  host = targetHost;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo *res = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res) != 0 || !res) {
    *error = "cannot resolve " + host;
    return false;
  }
  for (addrinfo *ai = res; ai; ai = ai->ai_next) {
    fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
      continue;
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
      std::memcpy(remoteAddr, ai->ai_addr, ai->ai_addrlen);
      remoteAddrLen = ai->ai_addrlen;
      break;
    }
    ::close(fd);
    fd = -1;
  }
  freeaddrinfo(res);
  if (fd < 0) {
    *error = "cannot open a socket to " + host;
    return false;
  }
  socklen_t len = sizeof localAddr;
  getsockname(fd, reinterpret_cast<sockaddr *>(localAddr), &len);
  localAddrLen = len;
  if (!setupTls(false, alpn, trustFile, {}, {}, error))
    return false;
  return createClientConnection(error);
}

bool QuicEndpoint::createClientConnection(std::string *error) {
  ngtcp2_cid dcid, scid;
  dcid.datalen = 18;
  randomBytes(dcid.data, dcid.datalen);
  scid.datalen = 17;
  randomBytes(scid.data, scid.datalen);
  ngtcp2_path path{{reinterpret_cast<ngtcp2_sockaddr *>(localAddr), localAddrLen},
                   {reinterpret_cast<ngtcp2_sockaddr *>(remoteAddr), remoteAddrLen},
                   nullptr};
  ngtcp2_callbacks cb = connectionCallbacks(false);
  ngtcp2_settings settings;
  ngtcp2_settings_default(&settings);
  settings.initial_ts = now();
  ngtcp2_transport_params params = transportParams(1);
  if (ngtcp2_conn_client_new(&conn, &dcid, &scid, &path, NGTCP2_PROTO_VER_V1, &cb, &settings,
                             &params, nullptr, this) != 0) {
    *error = "cannot create the connection";
    return false;
  }
  ngtcp2_conn_set_tls_native_handle(conn, session);
  ngtcp2_conn_set_keep_alive_timeout(conn, keepAliveMs * NGTCP2_MILLISECONDS);
  ended = false;
  return true;
}

bool QuicEndpoint::listen(uint16_t port, const std::string &certFile, const std::string &keyFile,
                          const std::string &alpn, std::string *error) {
  isServer = true;
  fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
    *error = "cannot bind the UDP port";
    return false;
  }
  socklen_t len = sizeof localAddr;
  getsockname(fd, reinterpret_cast<sockaddr *>(localAddr), &len);
  localAddrLen = len;
  boundPort = ntohs(reinterpret_cast<sockaddr_in *>(localAddr)->sin_port);
  // Load the certificate now; each connection gets its own session.
  if (!setupTls(true, alpn, {}, certFile, keyFile, error))
    return false;
  gnutls_deinit(session);
  session = nullptr;
  return true;
}

bool QuicEndpoint::acceptServerConnection(const uint8_t *pkt, size_t len, const void *addr,
                                          unsigned addrlen) {
  ngtcp2_pkt_hd hd;
  if (ngtcp2_accept(&hd, pkt, len) != 0)
    return false;
  std::string error;
  if (!setupTls(true, alpnName, {}, {}, {}, &error))
    return false;
  std::memcpy(remoteAddr, addr, addrlen);
  remoteAddrLen = addrlen;
  ngtcp2_cid scid;
  scid.datalen = 18;
  randomBytes(scid.data, scid.datalen);
  ngtcp2_path path{{reinterpret_cast<ngtcp2_sockaddr *>(localAddr), localAddrLen},
                   {reinterpret_cast<ngtcp2_sockaddr *>(remoteAddr), remoteAddrLen},
                   nullptr};
  ngtcp2_callbacks cb = connectionCallbacks(true);
  ngtcp2_settings settings;
  ngtcp2_settings_default(&settings);
  settings.initial_ts = now();
  ngtcp2_transport_params params = transportParams(4);
  params.original_dcid = hd.dcid;
  if (ngtcp2_conn_server_new(&conn, &hd.scid, &scid, &path, hd.version, &cb, &settings, &params,
                             nullptr, this) != 0) {
    resetConnection();
    return false;
  }
  ngtcp2_conn_set_tls_native_handle(conn, session);
  ended = false;
  return true;
}

int QuicEndpoint::onHandshakeCompleted(ngtcp2_conn *c, void *user) {
  auto *self = static_cast<QuicEndpoint *>(user);
  if (!self->isServer) {
    int64_t id = -1;
    if (ngtcp2_conn_open_bidi_stream(c, &id, nullptr) != 0)
      return NGTCP2_ERR_CALLBACK_FAILURE;
    self->streamId = id;
  }
  self->connectedFlag = true;
  if (self->handlers.connected)
    self->handlers.connected();
  return 0;
}

int QuicEndpoint::onStreamOpen(ngtcp2_conn *, int64_t id, void *user) {
  auto *self = static_cast<QuicEndpoint *>(user);
  if (self->streamId < 0)
    self->streamId = id;
  return 0;
}

int QuicEndpoint::onRecvStreamData(ngtcp2_conn *c, uint32_t, int64_t id, uint64_t,
                                   const uint8_t *data, size_t len, void *user, void *) {
  auto *self = static_cast<QuicEndpoint *>(user);
  if (self->streamId < 0)
    self->streamId = id;
  if (len && self->handlers.received)
    self->handlers.received(data, len);
  ngtcp2_conn_extend_max_stream_offset(c, id, len);
  ngtcp2_conn_extend_max_offset(c, len);
  return 0;
}

int QuicEndpoint::onAckedStreamData(ngtcp2_conn *, int64_t, uint64_t offset, uint64_t len,
                                    void *user, void *) {
  auto *self = static_cast<QuicEndpoint *>(user);
  std::lock_guard<std::mutex> lock(self->mutex);
  const uint64_t end = offset + len;
  while (!self->inflight.empty() &&
         self->inflight.front().offset + self->inflight.front().data.size() <= end)
    self->inflight.pop_front();
  return 0;
}

int QuicEndpoint::onStreamClose(ngtcp2_conn *, uint32_t, int64_t id, uint64_t, void *user, void *) {
  auto *self = static_cast<QuicEndpoint *>(user);
  if (id == self->streamId)
    self->streamId = -1;
  return 0;
}

bool QuicEndpoint::send(const std::vector<uint8_t> &data) {
  if (data.empty())
    return false;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!connectedFlag || shutdownRequested)
      return false;
    size_t queued = 0;
    for (const auto &p : outgoing)
      queued += p.size();
    for (const auto &p : inflight)
      queued += p.data.size();
    if (queued + data.size() > kMaxInflightBytes)
      return false;
    outgoing.push_back(data);
  }
  wake();
  return true;
}

void QuicEndpoint::shutdown() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (shutdownRequested)
      return;
    shutdownRequested = true;
  }
  wake();
}

void QuicEndpoint::stop() {
  stopRequested = true;
  shutdown();
}

void QuicEndpoint::wake() {
  const uint64_t one = 1;
  if (wakeFd >= 0)
    (void)!::write(wakeFd, &one, sizeof one);
}

void QuicEndpoint::sendPacket(const uint8_t *data, size_t len) {
  if (isServer)
    ::sendto(fd, data, len, MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(remoteAddr), remoteAddrLen);
  else
    ::send(fd, data, len, MSG_NOSIGNAL);
}

void QuicEndpoint::finish(CloseKind kind, uint64_t code) {
  if (ended)
    return;
  ended = true;
  connectedFlag = false;
  if (handlers.closed)
    handlers.closed(kind, code);
}

void QuicEndpoint::writeClose() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (closeWritten)
      return;
    closeWritten = true;
  }
  if (!conn || ngtcp2_conn_is_in_closing_period(conn) || ngtcp2_conn_is_in_draining_period(conn)) {
    finish(CloseKind::Local, 0);
    return;
  }
  ngtcp2_connection_close_error ccerr;
  ngtcp2_connection_close_error_default(&ccerr);
  ngtcp2_connection_close_error_set_application_error(&ccerr, 0, nullptr, 0);
  uint8_t buf[kMaxPacket];
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  ngtcp2_pkt_info pi;
  const ngtcp2_ssize n =
      ngtcp2_conn_write_connection_close(conn, &ps.path, &pi, buf, sizeof buf, &ccerr, now());
  if (n > 0)
    sendPacket(buf, size_t(n));
  finish(CloseKind::Local, 0);
}

bool QuicEndpoint::readPackets() {
  uint8_t buf[65536];
  for (;;) {
    sockaddr_storage from{};
    socklen_t fromLen = sizeof from;
    const ssize_t n = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr *>(&from), &fromLen);
    if (n < 0)
      return true; // nothing more for now
    if (isServer && !conn) {
      if (!acceptServerConnection(buf, size_t(n), &from, fromLen))
        continue;
    } else if (isServer && (fromLen != remoteAddrLen || std::memcmp(&from, remoteAddr, fromLen) != 0)) {
      continue; // one client at a time
    }
    if (!conn || ended)
      continue;
    ngtcp2_path path{{reinterpret_cast<ngtcp2_sockaddr *>(localAddr), localAddrLen},
                     {reinterpret_cast<ngtcp2_sockaddr *>(&from), fromLen},
                     nullptr};
    ngtcp2_pkt_info pi{};
    const int rv = ngtcp2_conn_read_pkt(conn, &path, &pi, buf, size_t(n), now());
    if (rv == 0)
      continue;
    if (rv == NGTCP2_ERR_DRAINING) {
      ngtcp2_connection_close_error ccerr;
      ngtcp2_conn_get_connection_close_error(conn, &ccerr);
      finish(CloseKind::Peer, ccerr.error_code);
      return false;
    }
    // A protocol or TLS failure (for example a certificate we do not
    // trust): tell the peer why and end.
    ngtcp2_connection_close_error ccerr;
    ngtcp2_connection_close_error_default(&ccerr);
    ngtcp2_connection_close_error_set_transport_error_liberr(&ccerr, rv, nullptr, 0);
    uint8_t out[kMaxPacket];
    ngtcp2_path_storage ps;
    ngtcp2_path_storage_zero(&ps);
    ngtcp2_pkt_info opi;
    {
      std::lock_guard<std::mutex> lock(mutex);
      closeWritten = true;
    }
    const ngtcp2_ssize w =
        ngtcp2_conn_write_connection_close(conn, &ps.path, &opi, out, sizeof out, &ccerr, now());
    if (w > 0)
      sendPacket(out, size_t(w));
    finish(CloseKind::Transport, uint64_t(-int64_t(rv)));
    return false;
  }
}

bool QuicEndpoint::writePackets() {
  uint8_t buf[kMaxPacket];
  ngtcp2_path_storage ps;
  ngtcp2_path_storage_zero(&ps);
  for (int guard = 0; guard < 4096; ++guard) {
    // Move what the other threads queued into the stream's in-flight list.
    const uint8_t *data = nullptr;
    size_t dataLen = 0;
    Pending *pending = nullptr;
    size_t pendingSent = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (streamId >= 0) {
        while (!outgoing.empty()) {
          inflight.push_back({std::move(outgoing.front()), nextOffset});
          nextOffset += inflight.back().data.size();
          outgoing.pop_front();
        }
      }
      for (Pending &p : inflight) {
        // Bytes before this offset were handed to the connection already.
        if (p.offset + p.data.size() > sentOffset) {
          pending = &p;
          pendingSent = size_t(sentOffset - p.offset);
          data = p.data.data() + pendingSent;
          dataLen = p.data.size() - pendingSent;
          break;
        }
      }
    }
    ngtcp2_vec vec{const_cast<uint8_t *>(data), dataLen};
    ngtcp2_ssize accepted = -1;
    ngtcp2_pkt_info pi;
    const ngtcp2_ssize n = ngtcp2_conn_writev_stream(
        conn, &ps.path, &pi, buf, sizeof buf, &accepted, NGTCP2_WRITE_STREAM_FLAG_NONE,
        pending ? streamId : -1, pending ? &vec : nullptr, pending ? 1 : 0, now());
    if (n < 0) {
      if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED || n == NGTCP2_ERR_STREAM_SHUT_WR ||
          n == NGTCP2_ERR_STREAM_NOT_FOUND) {
        // Flow control: send what else is due without stream data.
        const ngtcp2_ssize m = ngtcp2_conn_write_pkt(conn, &ps.path, &pi, buf, sizeof buf, now());
        if (m > 0)
          sendPacket(buf, size_t(m));
        return m >= 0;
      }
      finish(CloseKind::Transport, uint64_t(-int64_t(n)));
      return false;
    }
    if (accepted > 0)
      sentOffset += uint64_t(accepted);
    if (n == 0)
      return true;
    sendPacket(buf, size_t(n));
    ngtcp2_conn_update_pkt_tx_time(conn, now());
  }
  return true;
}

void QuicEndpoint::run() {
  while (!(isServer ? stopRequested.load() : ended)) {
    if (conn && !ended) {
      bool wantClose = false;
      {
        std::lock_guard<std::mutex> lock(mutex);
        wantClose = shutdownRequested && !closeWritten;
      }
      if (wantClose) {
        writeClose();
        continue;
      }
      if (!writePackets())
        continue;
    }
    int timeoutMs = 100;
    if (conn && !ended) {
      const ngtcp2_tstamp expiry = ngtcp2_conn_get_expiry(conn);
      const ngtcp2_tstamp t = now();
      timeoutMs = expiry <= t ? 0 : int(std::min<ngtcp2_tstamp>((expiry - t) / NGTCP2_MILLISECONDS + 1, 100));
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    ::poll(fds, 2, timeoutMs);
    if (fds[1].revents & POLLIN) {
      uint64_t v;
      (void)!::read(wakeFd, &v, sizeof v);
    }
    if (fds[0].revents & POLLIN)
      readPackets();
    if (conn && !ended && ngtcp2_conn_get_expiry(conn) <= now()) {
      const int rv = ngtcp2_conn_handle_expiry(conn, now());
      if (rv == NGTCP2_ERR_IDLE_CLOSE)
        finish(CloseKind::Idle, 101);
      else if (rv != 0)
        finish(CloseKind::Transport, uint64_t(-int64_t(rv)));
    }
    if (isServer && conn && ended)
      resetConnection();
  }
  if (isServer && conn) {
    writeClose();
    resetConnection();
  }
}
