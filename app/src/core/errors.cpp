/*
 * Builds the exceptions so that what() carries the text as UTF-8, next to the extra data some of
 * them keep.
 */
#include "core/errors.h"

#include <utility>

namespace quorvane::core {

// The base is initialised before the members, so the text is converted before it is moved from.
ApiException::ApiException(QString message, std::optional<int> statusCode)
    : std::runtime_error(message.toStdString()),
      _message(std::move(message)),
      _statusCode(statusCode) {}

DecodingError::DecodingError(const QString& message) : std::runtime_error(message.toStdString()) {}

// For "closed", what() gives "Bad state: closed" and message() gives "closed".
StateError::StateError(QString message)
    : std::runtime_error(("Bad state: " + message).toStdString()), _message(std::move(message)) {}

TimeoutError::TimeoutError(const QString& message) : std::runtime_error(message.toStdString()) {}

TransportError::TransportError(const QString& message, int code)
    : std::runtime_error(message.toStdString()), _code(code) {}

}  // namespace quorvane::core
