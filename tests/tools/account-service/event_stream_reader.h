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
        : client_(std::move(client)) {
        client_->set_read_timeout(5, 0);
        thread_ = std::thread([this, path = std::move(path), headers = std::move(headers)] {
            auto result = client_->Get(path, headers, [this](const char* data, std::size_t size) {
                std::lock_guard lock(mutex_);
                text_.append(data, size);
                changed_.notify_all();
                return !stopping_;
            });
            std::lock_guard lock(mutex_);
            ended_ = true;
            status_ = result ? result->status : -1;
            changed_.notify_all();
        });
    }

    ~EventStreamReader() { stop(); }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        client_->stop();
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    // True once `condition(text so far, ended)` holds; false at the deadline.
    bool waitFor(const std::function<bool(const std::string&, bool)>& condition,
                 std::chrono::milliseconds within = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, within, [&] { return condition(text_, ended_); });
    }

    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    std::unique_ptr<httplib::Client> client_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string text_;
    bool stopping_ = false;
    bool ended_ = false;
    int status_ = 0;
};

}  // namespace quorvane::testing
