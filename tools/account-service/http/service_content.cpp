// Routes for plans, announcements (list and event stream) and releases (manifest and download).

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <limits>
#include <thread>

#include "http/account_service.h"
#include "http/request_input.h"
#include "http/service_http.h"
#include "support/clock.h"
#include "support/digests.h"
#include "support/text.h"

namespace quorvane::account_service {

namespace {

// Shared by the plain list and the event stream, so both deliver the same announcement objects.
Json announcementList(AccountStore& store) {
    Json list = Json::array();
    for (const Announcement& a : store.announcements()) {
        list.push_back(announcementJson(a));
    }
    return list;
}

// A stable bucket from 0 to 99 per account and platform, so staged rollouts reach the same
// accounts on every check.
std::int64_t rolloutBucket(const std::string& userId, const std::string& platform) {
    // The slash separates the two parts before hashing. Changing this input, or the digest, would
    // move accounts to other buckets in the middle of a rollout.
    const std::string digest = tokenDigest(userId + "/" + platform);
    std::uint32_t value = 0;
    // The first 8 hex digits fill exactly 32 bits, so the value always fits; the digest must be at
    // least that long. A digest starting with "000000ff" gives 255, and so bucket 55.
    std::from_chars(digest.data(), digest.data() + 8, value, 16);
    return static_cast<std::int64_t>(value % 100);
}

// Both ends are inclusive, as in the header: 0 to 99 is 100 bytes.
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

// Accepts plain decimal digits only and needs the whole text to be used, so "12x", "+5" and
// numbers beyond 64 bits fail. Use the value only when the result is true.
bool parseNumber(std::string_view text, std::uint64_t& value) {
    if (text.empty()) {
        return false;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// One range of a "bytes=" header. None when the header is absent, malformed or asks for several
// ranges: the whole file is then sent, as HTTP allows. Throws 416 for a range past the end.
std::optional<ByteRange> parseRange(const std::string& header, std::uint64_t size) {
    std::string_view text = header;
    constexpr std::string_view unit = "bytes=";
    if (text.substr(0, unit.size()) != unit || text.find(',') != std::string_view::npos) {
        return std::nullopt;
    }
    text.remove_prefix(unit.size());
    const auto dash = text.find('-');
    if (dash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string first = trimmed(text.substr(0, dash));
    const std::string last = trimmed(text.substr(dash + 1));
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    // Only builds the error; the callers throw it. The message includes the file size.
    const auto unsatisfiable = [&] {
        return ApiError(416, "请求的下载范围超出安装包大小（" + std::to_string(size) + " 字节）。");
    };
    if (first.empty()) {  // the last N bytes
        if (!parseNumber(last, b)) {
            return std::nullopt;
        }
        // Asking for the last 0 bytes selects nothing, and for an empty file size - 1 below would
        // wrap around.
        if (b == 0 || size == 0) {
            throw unsatisfiable();
        }
        // For a size of 1000, "bytes=-200" gives 800 to 999. std::min caps an oversized suffix, so
        // "bytes=-5000" gives the whole file, 0 to 999.
        return ByteRange{size - std::min(b, size), size - 1};
    }
    if (!parseNumber(first, a) || (!last.empty() && !parseNumber(last, b))) {
        return std::nullopt;
    }
    // A reversed range counts as malformed, not as out of reach. It is tested before the size, so
    // it leads to the whole file even when both numbers lie past the end.
    if (!last.empty() && b < a) {
        return std::nullopt;
    }
    // This also catches every start on an empty file, which keeps size - 1 below from wrapping.
    if (a >= size) {
        throw unsatisfiable();
    }
    // For a size of 1000, "bytes=500-" and "bytes=500-5000" both give 500 to 999: a missing or too
    // large end becomes the last byte.
    return ByteRange{a, last.empty() ? size - 1 : std::min(b, size - 1)};
}

}  // namespace

void AccountService::mountContent(httplib::Server& server) {
    // Does not call authenticate(), so plans can be read without signing in.
    server.Get("/api/plans", http::guarded([this](const auto&, auto& res) {
                   Json list = Json::array();
                   for (const Plan& plan : _store.plans()) {
                       list.push_back(planJson(plan));
                   }
                   http::sendJson(res, 200, list);
               }));

    server.Get("/api/announcements", http::guarded([this](const auto& req, auto& res) {
                   authenticate(req);
                   http::sendJson(res, 200, announcementList(_store));
               }));

    server.Get("/api/announcements/stream", http::guarded([this](const auto& req, auto& res) {
                   // authenticate() runs first, so a request it rejects never takes a stream slot.
                   streamAnnouncements(authenticate(req), res);
               }));

    server.Get("/api/releases", http::guarded([this](const auto& req, auto& res) {
                   // The manifest is public. A stale token must not hide it: a client that starts
                   // with an expired sign-in still has to learn about a forced upgrade.
                   std::optional<User> user;
                   // Any ApiError from reading or checking the token leaves the user empty, and
                   // the manifest is then built as for an anonymous caller. Other exceptions still
                   // reach the wrapper.
                   try {
                       if (auto token = input::optionalBearerToken(req)) {
                           user = _store.authenticate(*token);
                       }
                   } catch (const ApiError&) {
                   }
                   Json channels = Json::array();
                   for (const Release& release : _store.releases()) {
                       Json c;
                       c["platform"] = release.platform;
                       const auto artifact = _artifacts.find(release.platform);
                       const bool downloadable = artifact != _artifacts.end();
                       // Without an artifact these three fields hold placeholders, so they are
                       // present for every channel. Clients should judge by "availability", not by
                       // the name or size.
                       c["artifactName"] = downloadable ? artifact->second.name : "unknown";
                       c["sizeBytes"] = downloadable ? artifact->second.size : 0;
                       c["sha256"] = downloadable ? artifact->second.sha256 : "";
                       c["latestVersion"] = release.latestVersion;
                       c["minimumSupportedVersion"] = release.minimumSupportedVersion
                                                          ? Json(*release.minimumSupportedVersion)
                                                          : Json(nullptr);
                       c["forceUpgrade"] = release.forceUpgrade;
                       c["rolloutPercent"] = release.rolloutPercent;
                       if (user) {
                           const auto bucket = rolloutBucket(user->id, release.platform);
                           c["rolloutBucket"] = bucket;
                           // Buckets run from 0 to 99: 25 percent admits 0 to 24, 0 percent nobody
                           // and 100 percent everyone.
                           c["rolloutEligible"] = bucket < release.rolloutPercent;
                       } else {
                           // Without an account there is no bucket, so an anonymous caller is
                           // eligible only once the rollout is complete. "rolloutBucket" is then
                           // left out.
                           c["rolloutEligible"] = release.rolloutPercent >= 100;
                       }
                       c["availability"] = downloadable ? "available" : "unavailable";
                       c["releasePhase"] = release.releasePhase;
                       if (downloadable) {
                           // Relative to the service's origin, as the client resolves it.
                           c["downloadPath"] = "/api/releases/download/" + release.platform;
                           c["verifiedAt"] = isoTime(artifact->second.verifiedAt);
                       }
                       channels.push_back(std::move(c));
                   }
                   Json manifest;
                   manifest["generatedAt"] = isoTime(_store.now());
                   manifest["channels"] = std::move(channels);
                   http::sendJson(res, 200, manifest);
               }));

    server.Get(R"(/api/releases/download/([a-z0-9_-]{1,32}))",
               http::guarded([this](const auto& req, auto& res) {
                   const std::string platform = req.matches[1];
                   // An unknown platform is not redirected; it goes on to serveArtifact(), which
                   // answers 404 directly.
                   if (_config.redirectDownloads && _artifacts.count(platform) != 0) {
                       res.status = 302;
                       res.set_header("Location", "/api/releases/storage/" + platform);
                       return;
                   }
                   serveArtifact(req, res, platform);
               }));
    // The storage route exists only when the download route can redirect to it. Both end in
    // serveArtifact(), so they share its checks and headers.
    if (_config.redirectDownloads) {
        server.Get(R"(/api/releases/storage/([a-z0-9_-]{1,32}))",
                   http::guarded([this](const auto& req, auto& res) {
                       serveArtifact(req, res, req.matches[1]);
                   }));
    }
}

// Checks the file and prepares the headers, then leaves the sending to callbacks that the library
// runs after this function has returned. Errors must therefore be thrown here, while a status can
// still be chosen.
void AccountService::serveArtifact(const httplib::Request& request, httplib::Response& response,
                                   const std::string& platform) {
    const auto found = _artifacts.find(platform);
    if (found == _artifacts.end()) {
        throw ApiError(404, "该平台暂未提供安装包。");
    }
    const ReleaseArtifact& artifact = found->second;
    std::error_code error;
    // The error_code form does not throw, so a missing file is answered with the same 503 as a
    // changed size.
    const auto currentSize = std::filesystem::file_size(artifact.file, error);
    if (error || currentSize != artifact.size) {
        // The digest in the manifest no longer describes the file; handing it out would only
        // make the client's verification fail.
        throw ApiError(503, "安装包正在更新，请稍后重试。");
    }
    // Shared because the content callback outlives this function and must be copyable, which a
    // stream itself is not. The file closes when the last copy of the callback is gone.
    auto file = std::make_shared<std::ifstream>(artifact.file, std::ios::binary);
    if (!*file) {
        throw ApiError(503, "安装包暂时无法读取，请稍后重试。");
    }
    std::uint64_t first = 0;
    std::uint64_t length = artifact.size;
    response.status = 200;
    // When parseRange() returns none, the status stays 200 and the whole file is sent.
    if (request.has_header("Range")) {
        std::optional<ByteRange> range;
        try {
            range = parseRange(request.get_header_value("Range"), artifact.size);
        } catch (const ApiError& error) {
            if (error.status() == 416) {
                // A 416 answer tells the client the real size, so it can correct its range. The
                // header is set before the exception is passed on unchanged.
                response.set_header("Content-Range", "bytes */" + std::to_string(artifact.size));
            }
            throw;
        }
        if (range) {
            first = range->first;
            // Both ends are inclusive, hence the + 1: 800 to 999 is 200 bytes.
            length = range->last - range->first + 1;
            response.status = 206;
            response.set_header("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                     std::to_string(range->last) + "/" +
                                                     std::to_string(artifact.size));
        }
    }
    response.set_header("Accept-Ranges", "bytes");
    // The ETag is the artifact's digest in quotes, so it changes along with the content the
    // manifest describes.
    response.set_header("ETag", "\"" + artifact.sha256 + "\"");
    response.set_header("Content-Disposition", "attachment; filename=\"" + artifact.name + "\"");
    // Shared by the two callbacks below: the first adds what it wrote, the second reports the
    // total.
    auto sent = std::make_shared<std::atomic<std::uint64_t>>(0);
    response.set_content_provider(
        static_cast<std::size_t>(length), "application/octet-stream",
        [file, first, sent, delay = _config.artifactPieceDelay](
            std::size_t offset, std::size_t size, httplib::DataSink& sink) {
            // The pause applies before each piece of at most 64 KiB, so it slows the whole
            // download.
            if (delay.count() > 0) {
                std::this_thread::sleep_for(delay);
            }
            std::array<char, 64 * 1024> buffer{};
            // The offset counts from the start of the answer, not of the file: with first at 800
            // and 65536 bytes already sent, reading continues at 66336.
            file->seekg(static_cast<std::streamoff>(first + offset));
            const std::size_t want = std::min(size, buffer.size());
            file->read(buffer.data(), static_cast<std::streamsize>(want));
            const auto got = file->gcount();
            // If the file shrinks during the download, the read finally yields nothing and false
            // breaks off the transfer, as does a failed write.
            if (got <= 0 || !sink.write(buffer.data(), static_cast<std::size_t>(got))) {
                return false;
            }
            *sent += static_cast<std::uint64_t>(got);
            return true;
        },
        [platform, first, length, sent, head = request.method == "HEAD"](bool complete) {
            // A HEAD answer carries no body, so stopping without one is not reported.
            if (!complete && !head) {
                // A client that walks away from a download is worth knowing of.
                std::fprintf(stderr,
                             "account-service: download of %s from byte %llu stopped after "
                             "%llu of %llu bytes\n",
                             platform.c_str(), static_cast<unsigned long long>(first),
                             static_cast<unsigned long long>(sent->load()),
                             static_cast<unsigned long long>(length));
            }
        });
}

void AccountService::streamAnnouncements(const User& user, httplib::Response& response) {
    {
        // Checks and increments happen under one lock, so two requests cannot both take the last
        // slot.
        std::lock_guard lock(_streamMutex);
        if (_stopping) {
            throw ApiError(503, "服务正在停止。");
        }
        if (_openStreams >= _config.maxStreams) {
            throw ApiError(503, "公告推送连接过多，请稍后重试。");
        }
        if (_streamsByAccount[user.id] >= _config.maxStreamsPerAccount) {
            throw ApiError(429, "当前账号的公告推送连接过多，请关闭其他客户端后重试。");
        }
        // Both counts go up together here and come down together in the completion callback below.
        // Change them only as a pair.
        ++_openStreams;
        ++_streamsByAccount[user.id];
    }
    // Wakes waitForOpenStreams(), which watches this count. The lock is already released, so a
    // woken waiter need not wait for it.
    _streamCount.notify_all();
    // Remembers between calls what this stream has sent. It is shared because the library keeps
    // calling the provider after this function has returned.
    auto state = std::make_shared<StreamState>();
    response.status = 200;
    response.set_header("Cache-Control", "no-cache");
    response.set_header("X-Accel-Buffering", "no");
    // Exactly "text/event-stream": the library never compresses that type, and a compressed
    // stream would hold events back in the compressor.
    response.set_chunked_content_provider(
        "text/event-stream",
        [this, state](std::size_t, httplib::DataSink& sink) {
            try {
                return pushAnnouncements(*state, sink);
            } catch (const std::exception& error) {
                // Ending this one stream is all that can be done; the client opens a new one.
                std::fprintf(stderr, "account-service: announcement stream ended: %s\n",
                             error.what());
                return false;
            }
        },
        [this, userId = user.id](bool) {
            {
                std::lock_guard lock(_streamMutex);
                --_openStreams;
                // The entry goes with the account's last stream, so the map does not grow with
                // every account that ever connected.
                if (--_streamsByAccount[userId] <= 0) {
                    _streamsByAccount.erase(userId);
                }
            }
            _streamCount.notify_all();
        });
}

int AccountService::openStreams() {
    std::lock_guard lock(_streamMutex);
    return _openStreams;
}

// Returns at once when the condition already holds, and false when the deadline passes without it.
// The condition runs with _streamMutex held, so it must not call openStreams(), which takes the
// same mutex.
bool AccountService::waitForOpenStreams(const std::function<bool(int)>& condition,
                                        std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(_streamMutex);
    return _streamCount.wait_until(lock, deadline, [&] { return condition(_openStreams); });
}

// One round of a stream, called by the library again and again: wait, then send the new list, a
// keep-alive or nothing. True asks for another round unless sink.done() was called; false breaks
// the connection off.
bool AccountService::pushAnnouncements(StreamState& state, httplib::DataSink& sink) {
    // A negative revision means nothing was sent yet, so a new client gets the current list
    // without waiting.
    if (state.sentRevision >= 0) {
        // Wakes at whichever comes first, the next keep-alive or the next poll. With a 15 s
        // keep-alive, a 1 s poll and the last write 14.5 s ago, the wait is 0.5 s.
        const auto deadline =
            std::min(state.lastWrite + _config.keepAliveInterval,
                     std::chrono::steady_clock::now() + _config.streamPollInterval);
        if (!waitUntil(deadline)) {
            // Ends the chunked answer properly with its final chunk; returning false would look
            // like a broken transfer.
            sink.done();
            return true;
        }
        // A client that left gives its slot back now, not at the next keep-alive write.
        if (!sink.is_writable()) {
            return false;
        }
    }
    std::string chunk;
    // Read before the list on purpose. A change in between makes the list newer than its revision,
    // and the next round sends it again; the other order could miss that change for good.
    const std::int64_t revision = _store.announcementsRevision();
    if (revision != state.sentRevision) {
        // Every message is one line: the client reads each data line on its own.
        Json event;
        event["announcements"] = announcementList(_store);
        // The empty line at the end completes the event; without it the client would keep waiting
        // for more of the message.
        chunk = "id: " + std::to_string(revision) + "\ndata: " + event.dump() + "\n\n";
        state.sentRevision = revision;
    } else if (std::chrono::steady_clock::now() - state.lastWrite >= _config.keepAliveInterval) {
        // A line starting with a colon is a comment in an event stream, which clients ignore. It
        // only keeps the connection in use.
        chunk = ": keep-alive\n\n";
    }
    if (chunk.empty()) {
        // Nothing to send this time; lastWrite stays as it is, so the keep-alive still falls due
        // on time.
        return true;
    }
    state.lastWrite = std::chrono::steady_clock::now();
    return sink.write(chunk.data(), chunk.size());
}

}  // namespace quorvane::account_service
