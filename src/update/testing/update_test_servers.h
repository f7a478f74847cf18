// Local HTTP servers for the update-check tests, on 127.0.0.1 with a port of the system's choice.
#ifndef VANTREL_UPDATE_TESTING_UPDATE_TEST_SERVERS_H_
#define VANTREL_UPDATE_TESTING_UPDATE_TEST_SERVERS_H_

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "wait_until.h"

namespace vantrel::testing {

// A product website whose answer the test sets. Every request is recorded. A held answer is
// sent only after Release() (or when the server stops).
class ReleaseServer {
 public:
  struct Answer {
    int status = 200;
    std::string body;
    std::string location;  // sent as Location when not empty
    bool hold = false;
  };
  struct Request {
    std::string path;
    std::multimap<std::string, std::string> headers;
  };

  ReleaseServer() {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      Answer answer;
      {
        std::unique_lock<std::mutex> lock(mu_);
        Request seen;
        seen.path = req.path;
        for (const auto& [name, value] : req.headers) seen.headers.emplace(name, value);
        requests_.push_back(std::move(seen));
        const auto it = answers_.find(req.path);
        answer = it != answers_.end() ? it->second : Answer{404, "", "", false};
        cv_.notify_all();
        if (answer.hold) cv_.wait(lock, [this] { return released_; });
      }
      res.status = answer.status;
      if (!answer.location.empty()) res.set_header("Location", answer.location);
      res.set_content(answer.body, "application/json");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // stop() is ignored until the loop runs, so a server stopped too early would never end.
    WaitUntil([this] { return server_.is_running(); }, std::chrono::seconds(10));
  }

  ~ReleaseServer() {
    Release();
    server_.stop();
    thread_.join();
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

  void Set(const std::string& path, Answer answer) {
    std::lock_guard<std::mutex> lock(mu_);
    answers_[path] = std::move(answer);
  }
  void SetLatest(int status, std::string body, bool hold = false) {
    Set("/api/latest-release", {status, std::move(body), "", hold});
  }

  void Release() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }

  std::vector<Request> requests() const {
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
  }

  bool WaitForRequests(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  mutable std::condition_variable cv_;
  std::map<std::string, Answer> answers_;  // guarded by mu_
  std::vector<Request> requests_;          // guarded by mu_
  bool released_ = false;                  // guarded by mu_
};

// Answers every connection with the same bytes, exactly as given (for status lines that a
// regular server would not send).
class RawHttpServer {
 public:
  explicit RawHttpServer(std::string response) : response_(std::move(response)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }

  ~RawHttpServer() {
    ::shutdown(listener_, SHUT_RDWR);  // wakes the accept
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  void Serve() {
    for (;;) {
      const int conn = ::accept(listener_, nullptr, nullptr);
      if (conn < 0) return;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::read(conn, buf, sizeof buf);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      std::size_t sent = 0;
      while (sent < response_.size()) {
        const ssize_t n = ::write(conn, response_.data() + sent, response_.size() - sent);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::close(conn);
    }
  }

  const std::string response_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace vantrel::testing

#endif  // VANTREL_UPDATE_TESTING_UPDATE_TEST_SERVERS_H_
