#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// What the server answers for one path.
struct HttpRoute {
    int status = 200;
    std::string body;
    std::string contentType = "application/octet-stream";
    std::string location;  // sent as a Location header when not empty (redirects)

    // Slow body: the body goes out in pieces of chunkSize bytes with chunkDelay before each piece.
    // chunkSize 0 sends the body in one piece.
    std::size_t chunkSize = 0;
    std::chrono::milliseconds chunkDelay{0};

    // Cut-off body: Content-Length announces the whole body, but only this many bytes are sent
    // before the connection is closed. npos sends everything.
    std::size_t sendOnly = std::string::npos;
};

// A small HTTP/1.1 server on 127.0.0.1 for tests. It listens on an ephemeral port from the
// constructor on, serves each connection on a thread of its own with "Connection: close", and
// stops in its destructor: slow bodies notice the stop between pieces, so destruction is bounded.
// Paths without a route get 404. Routes may be added or replaced while it runs.
class LocalHttpServer {
public:
    LocalHttpServer();
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer&) = delete;
    LocalHttpServer& operator=(const LocalHttpServer&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:<port>" + path; path starts with '/'.
    std::string url(const std::string& path) const;

    void route(const std::string& path, HttpRoute r);
    void serve(const std::string& path, std::string body, int status = 200,
               std::string contentType = "application/octet-stream");
    void redirect(const std::string& path, std::string location, int status = 302);
    void serveSlowly(const std::string& path, std::string body, std::size_t chunkSize,
                     std::chrono::milliseconds chunkDelay);
    void serveCutOff(const std::string& path, std::string body, std::size_t sendOnly);

    // Request targets seen so far, in order (path part only, as sent by the client).
    std::vector<std::string> requests() const;

private:
    void acceptLoop();
    void handle(int fd);
    bool sendAll(int fd, const char* data, std::size_t size);

    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::map<std::string, HttpRoute> m_routes;
    std::vector<std::string> m_requests;
    std::vector<std::thread> m_workers;
    std::thread m_acceptThread;
};

// A loopback port where nothing listens: connecting to it is refused. The port stays reserved
// (bound, never listening) for the life of the process so no one else takes it.
int RefusedLocalPort();

// A loopback port where a server accepts connections and never answers: what a hung script
// server looks like to a client.
int SilentLocalPort();
