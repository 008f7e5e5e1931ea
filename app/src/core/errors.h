#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace quorvane::core {

// A failed call to the account service. `message` is the Chinese text shown to the user;
// `statusCode` is the HTTP status of the answer that caused it, or none for time limits,
// unreachable hosts and unreadable answers.
class ApiException : public std::runtime_error {
public:
    explicit ApiException(QString message, std::optional<int> statusCode = std::nullopt);

    const QString& message() const noexcept { return _message; }
    std::optional<int> statusCode() const noexcept { return _statusCode; }

private:
    QString _message;
    std::optional<int> _statusCode;
};

// A JSON value that does not have the shape a record needs. Kept apart from ApiException so
// a malformed answer can be told from a refused request.
class DecodingError : public std::runtime_error {
public:
    explicit DecodingError(const QString& message);

    QString message() const { return QString::fromUtf8(what()); }
};

// An operation called in a state that does not allow it. Shown as "Bad state: " + message.
class StateError : public std::runtime_error {
public:
    explicit StateError(QString message);

    // The message without the "Bad state: " prefix.
    const QString& message() const noexcept { return _message; }

private:
    QString _message;
};

// A local time limit that ran out (outside the account service's own texts).
class TimeoutError : public std::runtime_error {
public:
    explicit TimeoutError(const QString& message = QStringLiteral("Timed out"));

    QString message() const { return QString::fromUtf8(what()); }
};

// A transport failure the API client does not turn into a user text: a TLS handshake that
// fails, a connection that closes in the middle of an answer, a protocol violation. It passes
// through the client unchanged so callers treat it as an unexpected failure.
class TransportError : public std::runtime_error {
public:
    // `code` is the socket error (QAbstractSocket::SocketError), -1 for an answer that is not
    // HTTP, or 0.
    explicit TransportError(const QString& message, int code = 0);

    QString message() const { return QString::fromUtf8(what()); }
    int code() const noexcept { return _code; }

private:
    int _code;
};

}  // namespace quorvane::core
