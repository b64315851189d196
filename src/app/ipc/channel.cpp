#include "app/ipc/channel.hpp"

#include <stdexcept>
#include <string>

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include "app/ipc/socket_path.hpp"
#include "core/log/log.hpp"
#include "core/utils/json_text.hpp"

namespace orvex::ipc {
namespace {

const Logger& ipc_log() {
    static const Logger logger("orvexdm.ipc");
    return logger;
}

void log_bad_message(std::exception_ptr error) {
    ipc_log().error("bad ipc message", error);
}

QString socket_name() {
    return QString::fromStdString(socket_path().string());
}

bool only_white_space(const QByteArray& bytes) {
    for (char c : bytes) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            return false;
        }
    }
    return true;
}

}  // namespace

bool send(const nlohmann::ordered_json& message, int timeout_ms) {
    QString name;
    try {
        name = socket_name();
    } catch (const std::exception&) {
        return false;  // no private folder for the socket: nobody can be listening there
    }
    const std::string line = dump_json(message, {.ascii_only = false}) + "\n";
    QElapsedTimer clock;
    clock.start();
    // A local socket fails at once when nobody listens; a starting instance may be about to,
    // so keep trying for the whole time-out.
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(name);
        const int left = std::max<int>(0, timeout_ms - static_cast<int>(clock.elapsed()));
        if (socket.waitForConnected(left)) {
            socket.write(line.data(), static_cast<qint64>(line.size()));
            socket.flush();
            socket.waitForBytesWritten(timeout_ms);
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState) {
                socket.waitForDisconnected(timeout_ms);
            }
            return true;
        }
        if (clock.elapsed() >= timeout_ms) {
            return false;
        }
        QThread::msleep(50);
    }
}

Server::Server(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &Server::_accept);
}

Server::~Server() = default;

bool Server::listen() {
    QString name;
    try {
        name = socket_name();
    } catch (const std::exception&) {
        return false;
    }
    QLocalServer::removeServer(name);
    return server_->listen(name);
}

void Server::_accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        buffers_[socket];
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { _closed(socket); });
    }
}

void Server::_read(QLocalSocket* socket) {
    auto found = buffers_.find(socket);
    if (found == buffers_.end()) {
        return;  // dropped for an overlong line; the rest of its bytes mean nothing
    }
    QByteArray& buffer = found->second;
    buffer += socket->readAll();
    for (qsizetype end = buffer.indexOf('\n'); end >= 0; end = buffer.indexOf('\n')) {
        const QByteArray line = buffer.left(end);
        buffer.remove(0, end + 1);
        _deliver(line);
    }
    if (static_cast<std::size_t>(buffer.size()) > MAX_LINE_BYTES) {
        buffers_.erase(found);
        try {
            throw std::length_error("a line longer than " + std::to_string(MAX_LINE_BYTES) +
                                    " bytes");
        } catch (...) {
            log_bad_message(std::current_exception());
        }
        socket->abort();
    }
}

void Server::_closed(QLocalSocket* socket) {
    if (auto found = buffers_.find(socket); found != buffers_.end()) {
        const QByteArray rest = std::move(found->second);
        buffers_.erase(found);
        if (!only_white_space(rest)) {
            _deliver(rest);
        }
    }
    socket->deleteLater();
}

void Server::_deliver(const QByteArray& line) {
    nlohmann::json message;
    try {
        message = nlohmann::json::parse(line.begin(), line.end());
    } catch (...) {
        log_bad_message(std::current_exception());
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, message = std::move(message)] {
            try {
                handler_(message);
            } catch (...) {
                log_bad_message(std::current_exception());
            }
        },
        Qt::QueuedConnection);
}

}  // namespace orvex::ipc
