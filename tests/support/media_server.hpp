#pragma once
// A small static HTTP/1.1 server on 127.0.0.1 for the video tests: files from a folder and
// documents held in memory, single byte ranges, one connection at a time ("Connection: close").
// A request whose target is an absolute URL is served as its path, so the server also stands
// in for an HTTP proxy.
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvex::test {

class MediaServer {
  public:
    struct Request {
        std::string method;
        std::string target;  // as sent: a path, or an absolute URL through a proxy
        std::string path;    // the path part of the target
        std::string range;   // the Range header, empty when absent
    };

    explicit MediaServer(std::filesystem::path root);
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;
    ~MediaServer();

    int port() const { return port_; }
    std::string base_url() const;  // "http://127.0.0.1:PORT"
    std::string url(const std::string& path) const { return base_url() + path; }

    void add_document(const std::string& path, std::string body, std::string type);
    // Called on the server thread with each request before it is answered.
    void on_request(std::function<void(const Request&)> hook);
    std::vector<Request> requests() const;

  private:
    void serve();
    void answer(int fd);

    std::filesystem::path root_;
    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, std::pair<std::string, std::string>> documents_;
    std::function<void(const Request&)> hook_;
    std::vector<Request> requests_;
    std::thread thread_;
};

}  // namespace orvex::test
