/*
 * Answers HTTP requests on a loopback port with responses the test has registered. One thread
 * accepts connections and gives each its own worker, which reads the request head, looks its
 * target up among the routes, sends the answer and closes. Routes, the request log and the worker
 * list share one mutex, while the accept, read and body loops poll a stop flag so that the
 * destructor can join every thread. Two free functions supply ports for connections that are
 * refused or never answered.
 */
#include "tests/support/local_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace {

// A client that says nothing for this long is dropped, so a worker never hangs the destructor.
constexpr int kRequestTimeoutMs = 5000;
// Bounds how long a waiting thread takes to notice the stop flag.
constexpr int kPollStepMs = 50;

const char* ReasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

sockaddr_in Loopback(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    return addr;
}

int BoundLoopbackSocket(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    // Port 0 lets the kernel pick a free port, so test programs running side by side do not
    // collide; getsockname then tells which one it was.
    sockaddr_in addr = Loopback(0);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        throw std::runtime_error("bind to 127.0.0.1 failed");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

LocalHttpServer::LocalHttpServer() {
    m_listenFd = BoundLoopbackSocket(m_port);
    if (::listen(m_listenFd, 16) != 0) {
        ::close(m_listenFd);
        throw std::runtime_error("listen failed");
    }
    // Started once the socket listens, so a client may connect as soon as the constructor returns:
    // the kernel queues it until the loop accepts it.
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

LocalHttpServer::~LocalHttpServer() {
    m_stop = true;
    // Joined before the workers are collected: after this no new worker can be added, so the swap
    // below gets them all.
    if (m_acceptThread.joinable()) m_acceptThread.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Moved out under the lock but joined without it, because a worker still needs the mutex
        // to look up its route and would otherwise deadlock with the join.
        workers.swap(m_workers);
    }
    for (auto& t : workers) t.join();
    ::close(m_listenFd);
}

std::string LocalHttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

void LocalHttpServer::route(const std::string& path, HttpRoute r) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces an earlier route for the same path; a request already being answered keeps its own
    // copy.
    m_routes[path] = std::move(r);
}

void LocalHttpServer::serve(const std::string& path, std::string body, int status,
                            std::string contentType) {
    HttpRoute r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    route(path, std::move(r));
}

void LocalHttpServer::redirect(const std::string& path, std::string location, int status) {
    HttpRoute r;
    r.status = status;
    r.location = std::move(location);
    r.contentType = "text/plain";
    route(path, std::move(r));
}

void LocalHttpServer::serveSlowly(const std::string& path, std::string body, std::size_t chunkSize,
                                  std::chrono::milliseconds chunkDelay) {
    HttpRoute r;
    r.body = std::move(body);
    r.chunkSize = chunkSize;
    r.chunkDelay = chunkDelay;
    route(path, std::move(r));
}

void LocalHttpServer::serveCutOff(const std::string& path, std::string body, std::size_t sendOnly) {
    HttpRoute r;
    r.body = std::move(body);
    r.sendOnly = sendOnly;
    route(path, std::move(r));
}

std::vector<std::string> LocalHttpServer::requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

void LocalHttpServer::acceptLoop() {
    while (!m_stop) {
        pollfd p{m_listenFd, POLLIN, 0};
        // A plain accept would block until the next client and miss the stop flag, hence the poll
        // with a timeout.
        if (::poll(&p, 1, kPollStepMs) <= 0) continue;
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_workers.emplace_back([this, fd] {
            handle(fd);
            ::close(fd);
        });
    }
}

bool LocalHttpServer::sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL: a client killed mid-body must not take the test process down with SIGPIPE.
        ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void LocalHttpServer::handle(int fd) {
    std::string request;
    int waited = 0;
    while (request.find("\r\n\r\n") == std::string::npos) {
        // Only silent poll steps add to the wait, and arriving data does not reset it: 100 empty
        // steps of 50 ms, consecutive or not, reach the 5000 ms limit.
        if (m_stop || waited >= kRequestTimeoutMs || request.size() > 65536) return;
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, kPollStepMs);
        if (ready == 0) {
            waited += kPollStepMs;
            continue;
        }
        if (ready < 0 && errno == EINTR) continue;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        request.append(buf, static_cast<std::size_t>(n));
    }

    // "GET /path HTTP/1.1"
    std::string line = request.substr(0, request.find("\r\n"));
    std::size_t sp1 = line.find(' ');
    std::size_t sp2 = line.find(' ', sp1 == std::string::npos ? 0 : sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return;
    std::string method = line.substr(0, sp1);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, which leaves the two characters "/a".
    std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);

    HttpRoute r;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Logged before the lookup, so requests() also lists targets that get a 404. The match is
        // exact, query string included: "/a?x=1" does not find a route for "/a".
        m_requests.push_back(target);
        auto it = m_routes.find(target);
        if (it != m_routes.end()) {
            // Copied so that the answer is sent without the lock; a slow body then holds up
            // neither other workers nor route().
            r = it->second;
        } else {
            r.status = 404;
            r.body = "Not Found\n";
            r.contentType = "text/plain";
        }
    }

    std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + ReasonPhrase(r.status) + "\r\n";
    head += "Content-Type: " + r.contentType + "\r\n";
    // States the whole body even when sendOnly is smaller: with 1000 bytes and a sendOnly of 400,
    // the client is promised 600 bytes that never come.
    head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
    if (!r.location.empty()) head += "Location: " + r.location + "\r\n";
    head += "Connection: close\r\n\r\n";
    if (!sendAll(fd, head.data(), head.size())) return;
    if (method == "HEAD") return;

    std::size_t toSend = r.sendOnly < r.body.size() ? r.sendOnly : r.body.size();
    // A chunk size of 0 means one piece. With 10 bytes to send and chunks of 4, the pieces are 4,
    // 4 and 2, and any delay comes before each, the first included. An empty body gives a step of
    // 0, but the loop is then never entered.
    std::size_t piece = r.chunkSize == 0 ? toSend : r.chunkSize;
    for (std::size_t off = 0; off < toSend; off += piece) {
        if (r.chunkDelay.count() > 0) {
            // Sleep in short steps so the destructor never waits for a whole delay.
            auto until = std::chrono::steady_clock::now() + r.chunkDelay;
            while (std::chrono::steady_clock::now() < until) {
                if (m_stop) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        if (m_stop) return;
        std::size_t n = std::min(piece, toSend - off);
        if (!sendAll(fd, r.body.data() + off, n)) return;
    }
    // A cut-off body ends here: closing the socket short of Content-Length.
    ::shutdown(fd, SHUT_WR);
}

int RefusedLocalPort() {
    // Bound but never listening: the kernel refuses connections to it, and as long as this
    // socket stays open no other program can start listening there.
    static int port = [] {
        int p = 0;
        // The descriptor is not needed again, only the port number; the static initialiser runs
        // once, so all callers share one port.
        BoundLoopbackSocket(p);  // deliberately kept open for the life of the process
        return p;
    }();
    return port;
}

int SilentLocalPort() {
    // Listening but never accepting: the kernel completes the connection, and no byte ever
    // comes back. Kept open for the life of the process like the refused port.
    static int port = [] {
        int p = 0;
        int fd = BoundLoopbackSocket(p);
        if (::listen(fd, 64) != 0) throw std::runtime_error("listen failed");
        return p;
    }();
    return port;
}
