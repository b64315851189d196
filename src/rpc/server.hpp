#pragma once
// The remote-control server: JSON-RPC over HTTP (POST and GET on /jsonrpc) and WebSocket (the
// same path), or over HTTPS and WSS with TLS files, on its own network thread. The Service's calls
// run on one worker thread of their own, so that a slow call (a removal waiting for its run to end)
// never stalls the network, and a wrong token's delay holds back its own client alone.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/rpc/service.hpp"

namespace boost::asio::ssl {
class context;
}

namespace orvex::rpc {

// Requests, and WebSocket messages, larger than this are refused.
inline constexpr std::size_t kMaxMessageBytes = 2 * 1024 * 1024;

struct ServerOptions {
    std::uint16_t port = 6800;  // 0: a free port, see Server::port()
    // false: 127.0.0.1 and ::1 alone; true: every address of the machine.
    bool listen_all = false;
    // Given (see make_tls_context): HTTPS and WSS alone, on the same port and path.
    std::shared_ptr<boost::asio::ssl::context> tls;
    // Adds "Access-Control-Allow-Origin: *" and answers CORS preflights.
    bool allow_origin_all = false;
    // How long a call with a wrong token waits for its answer.
    std::chrono::milliseconds unauthorized_delay{1000};
    // Called on the network thread once the answer to shutdown or forceShutdown is sent.
    std::function<void()> on_shutdown;
};

class Server {
  public:
    // Listens at once; throws std::system_error when no address can be bound.
    Server(Service& service, ServerOptions options);
    ~Server();  // stops: closes every connection, ends the threads
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    std::uint16_t port() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace orvex::rpc
