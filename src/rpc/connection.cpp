#include <utility>  // before Boost.Asio's coroutines, which use std::exchange

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>

#include "core/log/log.hpp"
#include "rpc/server_state.hpp"

namespace orvex::rpc {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace websocket = beast::websocket;
using net::awaitable;
using net::use_awaitable;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

constexpr std::string_view kPath = "/jsonrpc";
constexpr auto kIdleTimeout = std::chrono::seconds(60);
// Notifications a WebSocket client may leave unread before it is dropped.
constexpr std::size_t kMaxQueuedMessages = 4096;

// Runs `job` on the worker thread and resumes with its answer on the network thread. Callers
// keep the job in a named variable: GCC 12 may destroy a temporary of a co_await expression
// twice.
awaitable<Service::Reply> on_worker(ServerState& state, std::function<Service::Reply()>& job) {
    auto initiation = [&state, &job](auto handler) {
        net::post(state.worker, [job = std::move(job), handler = std::move(handler)]() mutable {
            Service::Reply reply = job();
            const auto executor = net::get_associated_executor(handler);
            net::post(executor, [handler = std::move(handler), reply = std::move(reply)]() mutable {
                handler(std::move(reply));
            });
        });
    };
    Service::Reply reply =
        co_await net::async_initiate<decltype(use_awaitable), void(Service::Reply)>(initiation,
                                                                                    use_awaitable);
    co_return reply;
}

// A caller with a wrong token waits before it learns so; other connections go on meanwhile.
awaitable<void> hold_back(ServerState& state, bool unauthorized) {
    if (!unauthorized) {
        co_return;
    }
    net::steady_timer timer(co_await net::this_coro::executor, state.options.unauthorized_delay);
    co_await timer.async_wait(use_awaitable);
}

Response make_response(const ServerState& state, unsigned version, bool keep_alive,
                       http::status status, std::string body,
                       std::string_view type = "application/json-rpc") {
    Response response(status, version);
    response.set(http::field::server, "orvexdm-daemon");
    response.set(http::field::content_type, beast::string_view(type.data(), type.size()));
    if (state.options.allow_origin_all) {
        response.set(http::field::access_control_allow_origin, "*");
    }
    response.keep_alive(keep_alive);
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
}

// The target's path and query, split at "?".
std::pair<std::string_view, std::string_view> split_target(beast::string_view beast_target) {
    const std::string_view target(beast_target.data(), beast_target.size());
    const auto mark = target.find('?');
    if (mark == std::string_view::npos) {
        return {target, {}};
    }
    return {target.substr(0, mark), target.substr(mark + 1)};
}

void ask_shutdown(const ServerState& state) {
    if (state.options.on_shutdown) {
        state.options.on_shutdown();
    }
}

// Stream: beast::tcp_stream, or TlsStream once its handshake is done.
template <class Stream>
class WebSocketConnection : public Subscriber,
                            public std::enable_shared_from_this<WebSocketConnection<Stream>> {
  public:
    WebSocketConnection(std::shared_ptr<ServerState> state, Stream stream)
        : state_(std::move(state)),
          ws_(std::move(stream)),
          wake_(ws_.get_executor(), net::steady_timer::time_point::max()) {}

    void send(std::shared_ptr<const std::string> text) override {
        if (outbox_.size() >= kMaxQueuedMessages) {
            // A client that reads nothing would hold the server's memory without end.
            beast::get_lowest_layer(ws_).close();
            return;
        }
        outbox_.push_back(std::move(text));
        wake_.cancel_one();
    }

    awaitable<void> run(Request request) {
        beast::get_lowest_layer(ws_).expires_never();
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.read_message_max(kMaxMessageBytes);
        ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
            response.set(http::field::server, "orvexdm-daemon");
        }));
        co_await ws_.async_accept(request, use_awaitable);
        auto self = this->shared_from_this();
        state_->subscribers.insert(this);
        net::co_spawn(ws_.get_executor(), write_loop(self), net::detached);
        try {
            co_await read_loop();
        } catch (const std::exception&) {
            // The client left, or broke the protocol: Beast has closed the connection.
        }
        state_->subscribers.erase(this);
        closed_ = true;
        wake_.cancel();
    }

  private:
    awaitable<void> read_loop() {
        beast::flat_buffer buffer;
        for (;;) {
            buffer.clear();
            co_await ws_.async_read(buffer, use_awaitable);
            std::string text = beast::buffers_to_string(buffer.data());
            Service& service = state_->service;
            std::function<Service::Reply()> job = [&service, text = std::move(text)] {
                return service.handle(text);
            };
            const Service::Reply reply = co_await on_worker(*state_, job);
            co_await hold_back(*state_, reply.unauthorized);
            if (!reply.text.empty()) {
                send(std::make_shared<const std::string>(reply.text));
            }
            if (reply.shutdown) {
                shutdown_asked_ = true;
            }
        }
    }

    static awaitable<void> write_loop(std::shared_ptr<WebSocketConnection> self) {
        try {
            while (!self->closed_) {
                while (!self->outbox_.empty() && !self->closed_) {
                    const std::shared_ptr<const std::string> text = self->outbox_.front();
                    self->outbox_.pop_front();
                    self->ws_.text(true);
                    co_await self->ws_.async_write(net::buffer(*text), use_awaitable);
                }
                if (self->shutdown_asked_ && self->outbox_.empty()) {
                    self->shutdown_asked_ = false;
                    ask_shutdown(*self->state_);
                }
                if (self->closed_) {
                    break;
                }
                self->wake_.expires_at(net::steady_timer::time_point::max());
                boost::system::error_code ignored;
                co_await self->wake_.async_wait(net::redirect_error(use_awaitable, ignored));
            }
        } catch (const std::exception&) {
            // A failed write ends the connection; the reader sees it too.
            beast::get_lowest_layer(self->ws_).close();
        }
    }

    std::shared_ptr<ServerState> state_;
    websocket::stream<Stream> ws_;
    net::steady_timer wake_;
    std::deque<std::shared_ptr<const std::string>> outbox_;
    bool closed_ = false;
    bool shutdown_asked_ = false;  // once the answer is written
};

struct Answer {
    Response response;
    bool shutdown = false;
};

awaitable<Answer> answer(std::shared_ptr<ServerState> state, const Request& request) {
    const bool keep_alive = request.keep_alive();
    const unsigned version = request.version();
    const auto [path, query] = split_target(request.target());
    if (path != kPath) {
        co_return Answer{make_response(*state, version, keep_alive, http::status::not_found,
                                       "Not Found", "text/plain")};
    }
    Service& service = state->service;
    if (request.method() == http::verb::post) {
        std::function<Service::Reply()> job = [&service, &request] {
            return service.handle(request.body());
        };
        const Service::Reply reply = co_await on_worker(*state, job);
        co_await hold_back(*state, reply.unauthorized);
        co_return Answer{make_response(*state, version, keep_alive, http::status::ok, reply.text),
                         reply.shutdown};
    }
    if (request.method() == http::verb::get) {
        const std::string query_text(query);
        std::function<Service::Reply()> job = [&service, &query_text] {
            return service.handle_query(query_text);
        };
        const Service::Reply reply = co_await on_worker(*state, job);
        co_await hold_back(*state, reply.unauthorized);
        co_return Answer{make_response(*state, version, keep_alive, http::status::ok, reply.text),
                         reply.shutdown};
    }
    if (request.method() == http::verb::options && state->options.allow_origin_all) {
        Response response =
            make_response(*state, version, keep_alive, http::status::ok, "", "text/plain");
        response.set(http::field::access_control_allow_methods, "POST, GET, OPTIONS");
        response.set(http::field::access_control_allow_headers, "Content-Type");
        response.set(http::field::access_control_max_age, "1728000");
        co_return Answer{std::move(response)};
    }
    Response response = make_response(*state, version, keep_alive, http::status::method_not_allowed,
                                      "", "text/plain");
    response.set(http::field::allow, "POST, GET");
    co_return Answer{std::move(response)};
}

template <class Stream>
awaitable<void> serve(std::shared_ptr<ServerState> state, Stream stream) {
    beast::flat_buffer buffer;
    try {
        for (;;) {
            http::request_parser<http::string_body> parser;
            parser.body_limit(kMaxMessageBytes);
            beast::get_lowest_layer(stream).expires_after(kIdleTimeout);
            boost::system::error_code read_error;
            co_await http::async_read(stream, buffer, parser,
                                      net::redirect_error(use_awaitable, read_error));
            if (read_error == http::error::body_limit) {
                Response refused = make_response(*state, 11, false, http::status::payload_too_large,
                                                 "Payload Too Large", "text/plain");
                co_await http::async_write(stream, refused, use_awaitable);
                break;
            }
            if (read_error) {
                break;
            }
            Request request = parser.release();
            if (websocket::is_upgrade(request)) {
                if (split_target(request.target()).first != kPath) {
                    break;
                }
                auto connection =
                    std::make_shared<WebSocketConnection<Stream>>(state, std::move(stream));
                co_await connection->run(std::move(request));
                co_return;
            }
            beast::get_lowest_layer(stream).expires_never();
            Answer answered = co_await answer(state, request);
            const bool keep_alive = answered.response.keep_alive();
            beast::get_lowest_layer(stream).expires_after(kIdleTimeout);
            co_await http::async_write(stream, answered.response, use_awaitable);
            if (answered.shutdown) {
                ask_shutdown(*state);
            }
            if (!keep_alive) {
                break;
            }
        }
    } catch (const std::exception&) {
        // A broken connection ends here; the server goes on.
    }
    boost::system::error_code ignored;
    beast::get_lowest_layer(stream).socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
}

// A client that does not speak TLS (plain HTTP on this port) fails the handshake and is dropped.
awaitable<void> serve_tls(std::shared_ptr<ServerState> state, net::ip::tcp::socket socket) {
    TlsStream stream(beast::tcp_stream(std::move(socket)), *state->options.tls);
    beast::get_lowest_layer(stream).expires_after(kIdleTimeout);
    boost::system::error_code error;
    co_await stream.async_handshake(net::ssl::stream_base::server,
                                    net::redirect_error(use_awaitable, error));
    if (error) {
        beast::get_lowest_layer(stream).close();
        co_return;
    }
    co_await serve(std::move(state), std::move(stream));
}

}  // namespace

void serve_connection(std::shared_ptr<ServerState> state, net::ip::tcp::socket socket) {
    if (state->options.tls) {
        net::co_spawn(state->io, serve_tls(state, std::move(socket)), net::detached);
        return;
    }
    net::co_spawn(state->io, serve(state, beast::tcp_stream(std::move(socket))), net::detached);
}

}  // namespace orvex::rpc
