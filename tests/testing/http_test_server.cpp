/*
 * Runs a blocking loopback HTTP/1.1 server on a background thread. The constructor binds and
 * listens, then starts serve(), which polls the listening socket and an eventfd and hands each
 * accepted client to handle(), one at a time. handle() wraps the socket in TLS when set, reads the
 * head and a Content-Length body, and asks the handler for a reply. It records the request under
 * mu_, then writes the reply with the delay, stall, trickle or cut-short behaviour requested.
 * stopping_, signalled through stop_cv_ and the eventfd, lets the destructor break off reads,
 * pauses and the accept loop before joining the thread.
 */
#include "testing/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace pindor::testing {
namespace {

using Clock = std::chrono::steady_clock;

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// One accepted connection, plain or TLS.
struct Connection {
  int fd = -1;
  SSL* ssl = nullptr;
  // Frees only the TLS state; serve() closes the socket after handle() returns.
  ~Connection() {
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
  }
  // Bytes TLS has already decrypted and buffered never show up in poll on the socket, so read_more
  // checks this first.
  bool pending() const { return ssl && SSL_pending(ssl) > 0; }
  ssize_t recv(char* buf, size_t n) {
    if (!ssl) return ::recv(fd, buf, n, 0);
    const int got = SSL_read(ssl, buf, static_cast<int>(n));
    // SSL_read's zero and negative results both become -1, so callers treat them alike as the end
    // of the connection.
    return got > 0 ? got : -1;
  }
  bool send_all(std::string_view data) {
    while (!data.empty()) {
      // Loops because a single send or SSL_write may write only part of the data. MSG_NOSIGNAL
      // stops a plain send to a closed peer from raising SIGPIPE.
      const ssize_t n = ssl ? SSL_write(ssl, data.data(), static_cast<int>(data.size()))
                            : ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
  }
};

}  // namespace

std::optional<std::string> HttpTestRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return std::nullopt;
}

TestCertificate make_test_certificate(const std::string& folder) {
  TestCertificate c{folder + "/cert.pem", folder + "/key.pem"};
  // Makes an unencrypted P-256 key (-nodes) and a two-day certificate whose CN and subjectAltName
  // are localhost, so a client checking the name "localhost" accepts it. The paths are
  // single-quoted for the shell.
  const std::string command =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
      "-subj /CN=localhost -addext subjectAltName=DNS:localhost -keyout '" +
      c.key_file + "' -out '" + c.cert_file + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl req failed");
  return c;
}

// The delegated constructor has already started the server thread, which reads tls_ in handle();
// hence the write under mu_. A throw here still runs the destructor, since the delegated
// constructor has finished.
HttpTestServer::HttpTestServer(Handler handler, const TestCertificate& tls, uint16_t port)
    : HttpTestServer(std::move(handler), port) {
  // SSL_write reaches the socket through write(), which raises SIGPIPE on a closed peer.
  ::signal(SIGPIPE, SIG_IGN);
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, tls.cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, tls.key_file.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("TLS set-up failed");
  }
  std::lock_guard lock(mu_);
  tls_ = ctx;
}

HttpTestServer::HttpTestServer(Handler handler, uint16_t port) : handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw std::runtime_error("socket failed");
  const int on = 1;  // a fixed port may still hold connections of an earlier run
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // With port 0 the kernel picks a free port; getsockname below reads back the one it chose.
  addr.sin_port = htons(port);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0) {
    ::close(listen_fd_);
    throw std::runtime_error("bind/listen on 127.0.0.1 failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The destructor writes to this eventfd to wake serve() out of poll.
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  // Started last, because serve() uses listen_fd_ and wake_fd_.
  thread_ = std::thread([this] { serve(); });
}

HttpTestServer::~HttpTestServer() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  // Wakes any pause(); the eventfd write then wakes poll in serve(). Both file descriptors are
  // closed only after join, since the thread uses them until then.
  stop_cv_.notify_all();
  const uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(wake_fd_, &one, sizeof one);
  thread_.join();
  ::close(listen_fd_);
  ::close(wake_fd_);
  if (tls_) SSL_CTX_free(static_cast<SSL_CTX*>(tls_));
}

std::string HttpTestServer::url(std::string_view path) const {
  std::lock_guard lock(mu_);
  // The https address names localhost to match the certificate; plain http uses the numeric
  // address.
  if (tls_) return "https://localhost:" + std::to_string(port_) + std::string(path);
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<HttpTestRequest> HttpTestServer::requests() const {
  std::lock_guard lock(mu_);
  // Returns a copy, so the caller can read it while the server thread appends.
  return requests_;
}

bool HttpTestServer::pause(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  // wait_for returns true once stopping_ is set, so a pause that runs its full length gives true.
  // For example, pause(20ms) with no stop returns true after 20 ms.
  return !stop_cv_.wait_for(lock, d, [this] { return stopping_; });
}

void HttpTestServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    // A failed poll, such as one cut short by a signal, is simply retried.
    if (::poll(fds, 2, -1) < 0) continue;
    // Any readiness of the eventfd ends the loop, even when a client is waiting to be accepted.
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    const int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // One connection at a time: the next accept waits until this one is fully answered.
    handle(client);
    ::close(client);
  }
}

void HttpTestServer::handle(int client) {
  Connection conn;
  conn.fd = client;
  SSL_CTX* tls = nullptr;
  {
    std::lock_guard lock(mu_);
    tls = static_cast<SSL_CTX*>(tls_);
  }
  if (tls) {
    conn.ssl = SSL_new(tls);
    SSL_set_fd(conn.ssl, client);
    if (SSL_accept(conn.ssl) != 1) return;  // the client refused our certificate
  }
  // Reads the request head and its Content-Length body, checking for a stop now and then.
  std::string data;
  size_t head_end = std::string::npos;
  size_t body_len = 0;
  // Polls in 50 ms slices and rechecks stopping_ between them, so a stop is noticed within about
  // that time. Returns false on a stop, on end of stream or on an error.
  const auto read_more = [&]() -> bool {
    for (;;) {
      {
        std::lock_guard lock(mu_);
        if (stopping_) return false;
      }
      pollfd p{client, POLLIN, 0};
      if (!conn.pending() && ::poll(&p, 1, 50) <= 0) continue;
      char buf[65536];
      const ssize_t n = conn.recv(buf, sizeof buf);
      if (n <= 0) return false;
      data.append(buf, static_cast<size_t>(n));
      return true;
    }
  };
  while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
    if (!read_more()) return;
  }
  HttpTestRequest req;
  {
    const std::string_view head(data.data(), head_end);
    size_t line_end = head.find("\r\n");
    // For "GET /a?b HTTP/1.1": sp1 is 3 and sp2 is 8, so the method is "GET" and the target is
    // substr(4, 4), "/a?b".
    const std::string_view request_line = head.substr(0, line_end);
    const size_t sp1 = request_line.find(' ');
    const size_t sp2 = request_line.find(' ', sp1 + 1);
    req.method = std::string(request_line.substr(0, sp1));
    req.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
    // Each header line starts two bytes after the previous CRLF. The last line has no CRLF, so
    // find returns npos, substr runs to the end of the head and the loop stops. Leading spaces of
    // a value are dropped; trailing ones are kept.
    while (line_end != std::string_view::npos && line_end < head.size()) {
      const size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      const std::string_view line = head.substr(start, line_end - start);
      const size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      req.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
      if (iequals(line.substr(0, colon), "content-length")) {
        // Parsed in base 10; a later Content-Length replaces an earlier one.
        body_len = std::strtoull(std::string(value).c_str(), nullptr, 10);
      }
    }
  }
  // The body starts after the 4-byte blank line. With head_end 40 and Content-Length 5, the loop
  // reads until 49 bytes have arrived; any bytes past that are ignored.
  while (data.size() < head_end + 4 + body_len) {
    if (!read_more()) return;
  }
  req.body = data.substr(head_end + 4, body_len);
  // The handler runs on this thread without mu_ held. Its request appears in requests() only after
  // the handler returns.
  HttpTestResponse resp = handler_(req);
  {
    std::lock_guard lock(mu_);
    requests_.push_back(std::move(req));
  }

  // A delay cut short by a stop sends nothing at all.
  if (resp.delay.count() > 0 && !pause(resp.delay)) return;
  std::string head = "HTTP/1.1 " + std::to_string(resp.status) + " Test\r\n";
  for (const auto& [k, v] : resp.headers) head += k + ": " + v + "\r\n";
  if (!resp.omit_content_length) {
    head += "Content-Length: " + std::to_string(resp.body.size()) + "\r\n";
  }
  head += "Connection: close\r\n\r\n";
  if (!conn.send_all(head)) return;
  // After the partial body, wakes every 20 ms and reads whatever the client sends, discarding it.
  // The stall ends when the client closes (recv gives 0 or less) or the server stops.
  if (resp.stall_after_body_bytes) {
    const size_t n = std::min(*resp.stall_after_body_bytes, resp.body.size());
    if (!conn.send_all(std::string_view(resp.body).substr(0, n))) return;
    // Stall until the client gives up (or the test ends).
    for (;;) {
      if (!pause(std::chrono::milliseconds(20))) return;
      pollfd p{client, POLLIN, 0};
      if (::poll(&p, 1, 0) > 0) {
        char buf[256];
        if (conn.recv(buf, sizeof buf) <= 0) return;
      }
    }
  }
  if (resp.trickle_interval) {
    for (const char byte : resp.body) {
      // One byte per send with a pause after each. A stop or a failed send ends it early, and it
      // never falls through to the full send below.
      if (!conn.send_all(std::string_view(&byte, 1)) || !pause(*resp.trickle_interval)) return;
    }
    return;
  }
  // The head already announced the full Content-Length (unless omitted), so the client sees a body
  // cut short.
  if (resp.close_after_body_bytes) {
    conn.send_all(std::string_view(resp.body).substr(
        0, std::min(*resp.close_after_body_bytes, resp.body.size())));
    return;
  }
  conn.send_all(resp.body);
}

// Binds port 0 so the kernel picks a free port, reads the port back, then closes the socket,
// leaving nothing listening there.
uint16_t unused_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

HttpTestResponse json_response(std::string body, int status) {
  HttpTestResponse r;
  r.status = status;
  r.body = std::move(body);
  // No Content-Length is set here; handle() adds it when the reply is sent.
  r.headers.emplace_back("Content-Type", "application/json");
  return r;
}

}  // namespace pindor::testing
