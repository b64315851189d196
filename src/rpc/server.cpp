#include "rpc/server.hpp"

#include <utility>  // before Boost.Asio's coroutines, which use std::exchange

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <system_error>
#include <thread>

#include "core/log/log.hpp"
#include "rpc/server_state.hpp"

namespace orvex::rpc {
namespace {

namespace net = boost::asio;
using net::ip::tcp;

const Logger& rpc_log() {
    static const Logger kLogger("orvexdm.rpc");
    return kLogger;
}

net::awaitable<void> accept_loop(std::shared_ptr<ServerState> state, tcp::acceptor& acceptor) {
    for (;;) {
        boost::system::error_code error;
        tcp::socket socket =
            co_await acceptor.async_accept(net::redirect_error(net::use_awaitable, error));
        if (error == net::error::operation_aborted || !acceptor.is_open()) {
            co_return;
        }
        if (!error) {
            serve_connection(state, std::move(socket));
        }
    }
}

// Opens an acceptor on `address`; false, with `error`, when it cannot listen there.
bool listen_on(ServerState& state, const net::ip::address& address, std::uint16_t& port,
               boost::system::error_code& error) {
    tcp::acceptor acceptor(state.io);
    const tcp::endpoint endpoint(address, port);
    acceptor.open(endpoint.protocol(), error);
    if (!error) {
        acceptor.set_option(net::socket_base::reuse_address(true), error);
    }
    if (!error && address.is_v6()) {
        // The IPv4 address has an acceptor of its own.
        acceptor.set_option(net::ip::v6_only(true), error);
    }
    if (!error) {
        acceptor.bind(endpoint, error);
    }
    if (!error) {
        acceptor.listen(net::socket_base::max_listen_connections, error);
    }
    if (error) {
        return false;
    }
    port = acceptor.local_endpoint().port();
    state.acceptors.push_back(std::move(acceptor));
    return true;
}

}  // namespace

struct Server::State {
    // Destroyed last: destroying the loop destroys the coroutines it still holds, and with them
    // their hold on `shared`.
    net::io_context io{1};
    net::thread_pool worker{1};
    std::shared_ptr<ServerState> shared;
    std::thread thread;
    std::uint16_t port = 0;
};

Server::Server(Service& service, ServerOptions options) : state_(std::make_shared<State>()) {
    auto shared = std::make_shared<ServerState>(service, options, state_->io, state_->worker);
    state_->shared = shared;
    const std::vector<net::ip::address> addresses =
        options.listen_all
            ? std::vector<net::ip::address>{net::ip::address_v4::any(), net::ip::address_v6::any()}
            : std::vector<net::ip::address>{net::ip::address_v4::loopback(),
                                            net::ip::address_v6::loopback()};
    std::uint16_t port = options.port;
    boost::system::error_code first_error;
    for (const net::ip::address& address : addresses) {
        boost::system::error_code error;
        if (listen_on(*shared, address, port, error)) {
            continue;
        }
        rpc_log().warning("cannot listen on " + address.to_string() + " port " +
                          std::to_string(port) + ": " + error.message());
        // A machine without IPv6 is served on IPv4 alone; a port taken on one address is not
        // served on the other, where clients of the first would reach another program.
        if (error != net::error::address_family_not_supported && error.value() != EADDRNOTAVAIL) {
            throw std::system_error(error, "cannot listen on port " + std::to_string(options.port));
        }
        if (!first_error) {
            first_error = error;
        }
    }
    if (shared->acceptors.empty()) {
        throw std::system_error(first_error,
                                "cannot listen on port " + std::to_string(options.port));
    }
    state_->port = port;
    for (tcp::acceptor& acceptor : shared->acceptors) {
        net::co_spawn(shared->io, accept_loop(shared, acceptor), net::detached);
    }
    // Notifications come from the Manager's threads; the network thread sends them.
    service.on_notification([weak = std::weak_ptr<ServerState>(shared)](const std::string& text) {
        auto state = weak.lock();
        if (!state) {
            return;
        }
        auto message = std::make_shared<const std::string>(text);
        net::post(state->io, [state, message] {
            for (Subscriber* subscriber : std::set<Subscriber*>(state->subscribers)) {
                subscriber->send(message);
            }
        });
    });
    state_->thread = std::thread([state = state_.get()] {
        try {
            state->io.run();
        } catch (...) {
            rpc_log().error("the remote-control server failed", std::current_exception());
        }
    });
}

Server::~Server() {
    state_->shared->service.on_notification(nullptr);
    state_->io.stop();
    if (state_->thread.joinable()) {
        state_->thread.join();
    }
    state_->worker.join();
    state_->shared->acceptors.clear();
    state_->shared.reset();
}

std::uint16_t Server::port() const {
    return state_->port;
}

}  // namespace orvex::rpc
