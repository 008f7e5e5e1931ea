#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace quorvane::testing {

// Reads a server-sent event stream on a thread and lets the test wait, with a deadline, until
// the text received so far satisfies a condition.
class EventStreamReader {
public:
    EventStreamReader(std::unique_ptr<httplib::Client> client, std::string path,
                      httplib::Headers headers)
        : _client(std::move(client)) {
        _client->set_read_timeout(5, 0);
        _thread = std::thread([this, path = std::move(path), headers = std::move(headers)] {
            auto result = _client->Get(path, headers, [this](const char* data, std::size_t size) {
                std::lock_guard lock(_mutex);
                _text.append(data, size);
                _changed.notify_all();
                return !_stopping;
            });
            std::lock_guard lock(_mutex);
            _ended = true;
            _status = result ? result->status : -1;
            _changed.notify_all();
        });
    }

    ~EventStreamReader() { stop(); }

    void stop() {
        {
            std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _client->stop();
        if (_thread.joinable()) {
            _thread.join();
        }
    }

    // True once `condition(text so far, ended)` holds; false at the deadline.
    bool waitFor(const std::function<bool(const std::string&, bool)>& condition,
                 std::chrono::milliseconds within = std::chrono::seconds(5)) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, within, [&] { return condition(_text, _ended); });
    }

    std::string text() {
        std::lock_guard lock(_mutex);
        return _text;
    }

private:
    std::unique_ptr<httplib::Client> _client;
    std::thread _thread;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::string _text;
    bool _stopping = false;
    bool _ended = false;
    int _status = 0;
};

}  // namespace quorvane::testing
