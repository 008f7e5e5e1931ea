#include "host/single_instance.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <utility>

#include "host/instance_take_over.h"

namespace quorvane::host {

namespace {

constexpr QByteArrayView kComeForward = "come-forward\n";
// Nothing a later start sends is longer.
constexpr qint64 kLongestRequest = 64;

}  // namespace

SingleInstance::SingleInstance(InstanceClaim claim, const QString& channelName, QObject* parent)
    : QObject(parent), _lock(std::move(claim.lock)), _channelName(channelName) {
    _laterStart = claim.outcome == InstanceClaim::Outcome::HeldElsewhere;
    if (!_laterStart) {
        listen();
    }
}

std::unique_ptr<SingleInstance> SingleInstance::claimForCurrentUser() {
    return std::make_unique<SingleInstance>(ClaimInstance(),
                                            QString::fromStdString(InstanceChannelName()));
}

std::unique_ptr<SingleInstance> SingleInstance::takeOverForCurrentUser() {
    InstanceClaim claim = TakeOverInstance(ClaimInstance, [](std::chrono::milliseconds pause) {
        // No window and no event loop yet: nothing waits on this thread.
        QThread::msleep(static_cast<unsigned long>(pause.count()));
    });
    if (claim.outcome == InstanceClaim::Outcome::HeldElsewhere) {
        return nullptr;
    }
    return std::make_unique<SingleInstance>(std::move(claim),
                                            QString::fromStdString(InstanceChannelName()));
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::listen() {
    if (_channelName.isEmpty()) {
        return;
    }
    _server = new QLocalServer(this);
    // Only this user may knock.
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    if (_lock) {
        // A socket left by a client that crashed; we hold the lock, so it is nobody's now.
        QLocalServer::removeServer(_channelName);
    }
    connect(_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = _server->nextPendingConnection()) {
            socket->setParent(this);
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (!socket->canReadLine() && socket->bytesAvailable() < kLongestRequest) {
                    return;
                }
                const QByteArray line = socket->readLine(kLongestRequest);
                socket->disconnectFromServer();
                if (line == kComeForward) {
                    emit comeForwardRequested();
                }
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    _server->listen(_channelName);
}

bool SingleInstance::askFirstToComeForward(std::chrono::milliseconds deadline) {
    if (_channelName.isEmpty()) {
        return false;
    }
    const QDeadlineTimer timer(deadline);
    while (!timer.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(_channelName);
        if (socket.waitForConnected(static_cast<int>(timer.remainingTime()))) {
            // Before the knock: the first may raise its window only if this start allows it.
            AllowChannelPeerToComeForward(static_cast<std::intptr_t>(socket.socketDescriptor()));
            socket.write(kComeForward.data(), kComeForward.size());
            socket.flush();
            // Leaving writes what is still buffered first.
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState) {
                socket.waitForDisconnected(static_cast<int>(timer.remainingTime()));
            }
            return true;
        }
        // The first start holds the lock but is not listening yet; this process has no window
        // and ends right after, so a short pause is all it costs.
        QThread::msleep(50);
    }
    return false;
}

}  // namespace quorvane::host
