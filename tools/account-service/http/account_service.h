#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "http/node_prober.h"
#include "store/store.h"

namespace httplib {
class DataSink;
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace quorvane::account_service {

// An installer the service hands out; size and digest are taken once, when the service starts.
struct ReleaseArtifact {
    std::filesystem::path file;
    std::string name;
    std::uint64_t size = 0;
    std::string sha256;
    Millis verifiedAt = 0;
};

struct ServiceConfig {
    // Installer files by release platform ("windows").
    std::map<std::string, std::filesystem::path> artifacts;
    // How often an open announcement stream looks for changes made by another process.
    std::chrono::milliseconds streamPollInterval{500};
    // Longest silence on an announcement stream before a comment line keeps it alive.
    std::chrono::milliseconds keepAliveInterval{15000};
    // Open announcement streams beyond this many are refused, so they never starve the
    // worker threads that answer ordinary requests.
    int maxStreams = 48;
    // One account may hold only this many of them, so it cannot take every slot.
    int maxStreamsPerAccount = 8;
    bool logRequests = false;
    // The download address answers with a redirect to where the installer is stored, as
    // release hosts send clients on to their storage.
    bool redirectDownloads = false;
    // A pause before each piece of an installer download, so that a client's download can be
    // watched, and walked away from, while it runs.
    std::chrono::milliseconds artifactPieceDelay{0};
};

// The HTTP face of the account service: every route under /api, mounted on a server.
class AccountService {
public:
    AccountService(AccountStore& store, ServiceConfig config,
                   std::shared_ptr<NodeProber> prober = std::make_shared<SimulatedNodeProber>());
    ~AccountService();
    AccountService(const AccountService&) = delete;
    AccountService& operator=(const AccountService&) = delete;

    void mount(httplib::Server& server);
    // Ends every open announcement stream; the server can then stop without waiting on them.
    void shutdown();

    const std::map<std::string, ReleaseArtifact>& artifacts() const { return _artifacts; }

    // Announcement streams open right now.
    int openStreams();
    // Waits until `condition(open streams)` holds; false at the deadline.
    bool waitForOpenStreams(const std::function<bool(int)>& condition,
                            std::chrono::steady_clock::time_point deadline);

private:
    void mountAccounts(httplib::Server& server);
    void mountNodes(httplib::Server& server);
    void mountContent(httplib::Server& server);
    struct StreamState {
        std::int64_t sentRevision = -1;
        std::chrono::steady_clock::time_point lastWrite;
    };
    void streamAnnouncements(const User& user, httplib::Response& response);
    // Writes what one open stream is owed next: the list when it changed, else a keep-alive
    // comment when the line has been quiet too long. False when the client is gone.
    bool pushAnnouncements(StreamState& state, httplib::DataSink& sink);
    void serveArtifact(const httplib::Request& request, httplib::Response& response,
                       const std::string& platform);
    User authenticate(const httplib::Request& request);
    // Sleeps until the deadline or shutdown; false on shutdown.
    bool waitUntil(std::chrono::steady_clock::time_point deadline);

    AccountStore& _store;
    ServiceConfig _config;
    std::shared_ptr<NodeProber> _prober;
    std::map<std::string, ReleaseArtifact> _artifacts;

    std::mutex _streamMutex;
    std::condition_variable _streamWake;
    bool _stopping = false;
    int _openStreams = 0;
    std::map<std::string, int> _streamsByAccount;
    std::condition_variable _streamCount;
};

}  // namespace quorvane::account_service
