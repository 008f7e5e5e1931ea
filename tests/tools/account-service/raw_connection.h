#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "http/json_views.h"

namespace quorvane::testing {

// What came back on a raw connection: the status line, headers (names lower-cased) and the body
// as far as its length says (the whole rest when the server closes instead).
struct RawAnswer {
    int status = 0;
    std::map<std::string, std::string> headers;
    std::string body;
    account_service::Json json;  // null unless the body is JSON
};

// A plain TCP connection to the service on 127.0.0.1, for requests no HTTP client would send.
class RawConnection {
public:
    explicit RawConnection(int port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // False once the server no longer takes bytes.
    bool send(std::string_view bytes);
    // The next answer's head (and its body unless `headOnly`), or none at the deadline or when
    // the connection ends first.
    std::optional<RawAnswer> read(bool headOnly = false,
                                  std::chrono::milliseconds within = std::chrono::seconds(10));
    // True once the server has closed the connection.
    bool waitClosed(std::chrono::milliseconds within = std::chrono::seconds(10));
    // Closes with a reset, as a client that crashed.
    void abort();

private:
    // Reads more into the buffer; false at the deadline or at the end of the connection.
    bool fill(std::chrono::steady_clock::time_point deadline);

    int _fd = -1;
    std::string _buffer;
    bool _closed = false;
};

}  // namespace quorvane::testing
