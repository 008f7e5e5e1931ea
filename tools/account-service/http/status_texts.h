#pragma once

// The texts of error answers that no route wrote itself.
namespace quorvane::account_service::http {

// The `message` of an error answer with this status.
const char* defaultMessage(int status);
// The reason phrase of a status line.
const char* reasonPhrase(int status);

}  // namespace quorvane::account_service::http
