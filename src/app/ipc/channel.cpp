#include "app/ipc/channel.hpp"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include "app/ipc/socket_path.hpp"
#include "core/log/log.hpp"
#include "core/program/identity.hpp"
#include "core/utils/json_text.hpp"

namespace orvex::ipc {
namespace {

// Between two attempts to connect to an instance that is still starting.
constexpr std::chrono::milliseconds kConnectRetryPause{50};

// Qt's socket waits take their time-out as an int of milliseconds.
int qt_msecs(std::chrono::milliseconds duration) {
    return static_cast<int>(duration.count());
}

const Logger& ipc_log() {
    static const Logger kLogger("orvexdm.ipc");
    return kLogger;
}

void log_bad_message(std::exception_ptr error) {
    ipc_log().error("bad ipc message", error);
}

void log_overlong_line() {
    try {
        throw std::length_error("a line longer than " + std::to_string(kMaxLineBytes) + " bytes");
    } catch (...) {
        log_bad_message(std::current_exception());
    }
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

// The browser host asks with {"cmd": "ping"} whether the program runs and which version it is.
bool is_ping(const nlohmann::json& message) {
    const auto cmd = message.is_object() ? message.find("cmd") : message.end();
    return cmd != message.end() && *cmd == "ping";
}

void answer_ping(QLocalSocket* socket) {
    const std::string line =
        dump_json(nlohmann::ordered_json{{"version", std::string(program::kVersion)}}) + "\n";
    socket->write(line.data(), static_cast<qint64>(line.size()));
    socket->flush();
}

}  // namespace

bool send(const nlohmann::ordered_json& message, std::chrono::milliseconds timeout) {
    QString name;
    try {
        name = socket_name();
    } catch (const std::exception&) {
        return false;  // no private folder for the socket: nobody can be listening there
    }
    const std::string line = dump_json(message, {.ascii_only = false}) + "\n";
    QElapsedTimer clock;
    clock.start();
    const auto elapsed = [&] { return std::chrono::milliseconds(clock.elapsed()); };
    // A local socket fails at once when nobody listens; a starting instance may be about to,
    // so keep trying for the whole time-out.
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(name);
        const auto left = std::max(std::chrono::milliseconds(0), timeout - elapsed());
        if (socket.waitForConnected(qt_msecs(left))) {
            socket.write(line.data(), static_cast<qint64>(line.size()));
            socket.flush();
            socket.waitForBytesWritten(qt_msecs(timeout));
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState) {
                socket.waitForDisconnected(qt_msecs(timeout));
            }
            return true;
        }
        if (elapsed() >= timeout) {
            return false;
        }
        QThread::msleep(static_cast<unsigned long>(kConnectRetryPause.count()));
    }
}

Server::Server(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), server_(new QLocalServer(this)) {
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &Server::accept);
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

void Server::accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        lines_[socket];
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { closed(socket); });
    }
}

void Server::read(QLocalSocket* socket) {
    auto found = lines_.find(socket);
    if (found == lines_.end()) {
        return;
    }
    PartLine& line = found->second;
    const QByteArray bytes = socket->readAll();
    // The limit holds for each whole line, however the bytes came: a line over many reads, or
    // many lines in one.
    qsizetype start = 0;
    while (start < bytes.size()) {
        const qsizetype end = bytes.indexOf('\n', start);
        const qsizetype stop = end < 0 ? bytes.size() : end;
        if (!line.overlong) {
            if (static_cast<std::size_t>(line.bytes.size() + (stop - start)) > kMaxLineBytes) {
                line.overlong = true;
                line.bytes = QByteArray();
                log_overlong_line();
            } else {
                line.bytes.append(bytes.constData() + start, stop - start);
            }
        }
        if (end < 0) {
            break;
        }
        if (!line.overlong) {
            deliver(line.bytes, socket);
        }
        line = PartLine();
        start = end + 1;
    }
}

void Server::closed(QLocalSocket* socket) {
    if (auto found = lines_.find(socket); found != lines_.end()) {
        const PartLine rest = std::move(found->second);
        lines_.erase(found);
        if (!rest.overlong && !only_white_space(rest.bytes)) {
            deliver(rest.bytes, nullptr);
        }
    }
    socket->deleteLater();
}

void Server::deliver(const QByteArray& line, QLocalSocket* socket) {
    nlohmann::json message;
    try {
        message = nlohmann::json::parse(line.begin(), line.end());
    } catch (...) {
        log_bad_message(std::current_exception());
        return;
    }
    if (is_ping(message)) {
        if (socket != nullptr) {
            answer_ping(socket);
        }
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
