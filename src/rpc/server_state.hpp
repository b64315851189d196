#pragma once
// What the server's connections share: the network loop, the worker that runs the Service's
// calls, and the open WebSocket connections that notifications go to. Touched on the network
// thread only. The loop and the worker belong to the Server: the connections' coroutines, which
// the loop holds until it is destroyed, hold this state, so it must not hold the loop.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/rpc/service.hpp"
#include "rpc/server.hpp"

namespace orvex::rpc {

// A WebSocket connection as the broadcaster sees it.
class Subscriber {
  public:
    virtual ~Subscriber() = default;
    virtual void send(std::shared_ptr<const std::string> text) = 0;
};

struct ServerState {
    ServerState(Service& service, ServerOptions options, boost::asio::io_context& io,
                boost::asio::thread_pool& worker)
        : service(service), options(std::move(options)), io(io), worker(worker) {}

    Service& service;
    ServerOptions options;
    boost::asio::io_context& io;
    boost::asio::thread_pool& worker;
    std::vector<boost::asio::ip::tcp::acceptor> acceptors;
    std::set<Subscriber*> subscribers;
};

// Serves one accepted connection: HTTP requests, and a WebSocket once one is asked for.
void serve_connection(std::shared_ptr<ServerState> state, boost::asio::ip::tcp::socket socket);

}  // namespace orvex::rpc
