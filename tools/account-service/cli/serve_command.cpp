// `serve`: opens the database, optionally seeds demo data, and serves until SIGINT or SIGTERM.

#include <pthread.h>
#include <signal.h>

#include <iostream>
#include <thread>

#include "cli/cli_options.h"
#include "cli/commands.h"
#include "http/service_host.h"
#include "store/demo_data.h"
#include "support/passwords.h"

namespace quorvane::account_service {

namespace {

// Option lifetimes are given in seconds, so their bounds are built from this value; the settings
// hold milliseconds, hence the factor of 1000 where they are stored.
constexpr long long kDaySeconds = 24LL * 3600;

}  // namespace

// Reads and checks most options first, then opens the store, fills it, blocks the stop signals and
// starts the server. After that this thread sits in host.wait() while a second thread waits for a
// signal. The signals must be blocked before the host is created, and the signal thread must be
// joined before the host is destroyed.
int runServe(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        const Options options =
            Options::parse(args,
                           {"db", "host", "port", "cert", "key", "access-ttl", "refresh-ttl",
                            "artifact", "release-version", "demo-password", "stream-poll-ms",
                            "keep-alive", "artifact-piece-delay-ms"},
                           {"seed-demo", "quiet", "fast-password-hash", "redirect-downloads"});

        StoreSettings settings;
        // The default of 900 s is stored as 900,000 ms. Options::number returns long long, so even
        // the refresh limit of 365 days, 31,536,000,000 ms, is computed without overflow.
        settings.accessTokenTtl = options.number("access-ttl", 15 * 60, 1, 30 * kDaySeconds) * 1000;
        settings.refreshTokenTtl =
            options.number("refresh-ttl", 30 * kDaySeconds, 1, 365 * kDaySeconds) * 1000;
        if (options.flag("fast-password-hash")) {
            settings.passwordCost = PasswordCost::Minimum;
        }
        ServiceConfig config;
        config.streamPollInterval =
            std::chrono::milliseconds(options.number("stream-poll-ms", 500, 10, 60000));
        config.keepAliveInterval = std::chrono::seconds(options.number("keep-alive", 15, 1, 3600));
        config.logRequests = !options.flag("quiet");
        config.redirectDownloads = options.flag("redirect-downloads");
        config.artifactPieceDelay =
            std::chrono::milliseconds(options.number("artifact-piece-delay-ms", 0, 0, 10000));
        // The file is filed under the platform name "windows", the same name the release check
        // further down uses. AccountService reads and hashes it when it is constructed.
        if (auto artifact = options.value("artifact")) {
            config.artifacts["windows"] = *artifact;
        }
        ListenOptions listen;
        listen.host = options.value("host").value_or("127.0.0.1");
        listen.port = static_cast<int>(options.number("port", 8080, 0, 65535));
        if (auto cert = options.value("cert")) {
            listen.certificate = *cert;
        }
        if (auto key = options.value("key")) {
            listen.privateKey = *key;
        }
        // The two has_value() results differ exactly when one of the options is given alone. Both
        // together or neither pass.
        if (listen.certificate.has_value() != listen.privateKey.has_value()) {
            throw UsageError("--cert and --key go together");
        }
        // One version serves both the demo data and the release entry below, so the two agree when
        // --release-version is given.
        const std::string releaseVersion =
            options.value("release-version").value_or(QUORVANE_PROJECT_VERSION);

        // The store is declared before the host that uses it. Locals are destroyed in reverse
        // order, so the host goes first and the store outlives it.
        AccountStore store(options.required("db"), settings);
        if (options.flag("seed-demo")) {
            for (const DemoAccount& account :
                 seedDemo(store, releaseVersion, options.value("demo-password"))) {
                out << "demo account " << account.email << " password "
                    << (account.password.empty() ? "(unchanged)" : account.password) << "  -- "
                    << account.description << "\n";
            }
        }
        // This comes after seeding, so a release that is already in the store by then is kept, and
        // --release-version does not replace it. An entry is added only when there is an installer
        // to offer and no Windows release to describe it.
        if (!config.artifacts.empty() && !store.release("windows")) {
            Release release;
            release.platform = "windows";
            release.latestVersion = releaseVersion;
            release.releasePhase = "stable";
            store.upsertRelease(release);
        }

        // Signals are taken by one thread with sigwait, so the server threads never see them.
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        // The mask applies to the calling thread and is inherited by threads it creates later.
        // Blocking here, ahead of the host and the signal thread, covers them all; a thread
        // started earlier could still be ended by SIGINT's default action.
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
        // Writing to a connection the client has closed raises SIGPIPE, whose default action ends
        // the whole process. Ignored, it becomes an ordinary write error on that one connection.
        signal(SIGPIPE, SIG_IGN);

        ServiceHost host(store, config, listen);
        host.start();
        if (listen.host != "127.0.0.1" && listen.host != "localhost" && listen.host != "::1") {
            err << "warning: listening on " << listen.host
                << ", which other machines may reach; this service is for development only\n";
        }
        // The address is read after start(), when a port requested as 0 has been replaced by a
        // real one. std::endl flushes the line, so a program waiting on a pipe for it is not held
        // up by buffering.
        out << "listening on " << host.baseUrl() << std::endl;

        // The lambda refers to the local host, which is why the thread is joined below before this
        // scope ends.
        std::thread signals([&host, stopSignals] {
            int received = 0;
            sigwait(&stopSignals, &received);
            host.requestStop();
        });
        // Returns once the server has stopped, either through requestStop() from the signal thread
        // or for a reason of its own.
        host.wait();
        // The server may also have stopped on its own; release the signal thread either way.
        pthread_kill(signals.native_handle(), SIGTERM);
        signals.join();
        out << "stopped" << std::endl;
        return kExitOk;
    } catch (const UsageError& error) {
        err << "quorvane-account-service serve: " << error.what() << "\n";
        return kExitUsage;
    } catch (const std::exception& error) {
        err << "quorvane-account-service serve: " << error.what() << "\n";
        return kExitFailed;
    }
}

// The defaults in this text are written by hand and must be kept in step with runServe: 900 is its
// 15 * 60 and 2592000 its 30 days in seconds. The admin part likewise mirrors the command table of
// runAdmin.
void printUsage(std::ostream& out) {
    out << R"(quorvane-account-service: the reference account service for development and tests.

  quorvane-account-service serve --db FILE [options]
      --host ADDRESS          address to listen on (default 127.0.0.1)
      --port N                port; 0 picks a free one (default 8080)
      --cert FILE --key FILE  serve HTTPS with this PEM certificate chain and key
      --access-ttl SECONDS    access token lifetime (default 900)
      --refresh-ttl SECONDS   refresh token lifetime (default 2592000)
      --artifact FILE         the Windows installer to publish and serve with Range support
      --redirect-downloads    answer the download address with a redirect to the stored file
      --artifact-piece-delay-ms N  pause before each 64 KiB piece of a download (default 0)
      --release-version V     latest version to list when the database has no release yet
      --seed-demo             add demo nodes, plans, an announcement and two demo accounts
      --demo-password TEXT    password of new demo accounts (made up when absent)
      --stream-poll-ms N      how often announcement streams look for changes (default 500)
      --keep-alive SECONDS    keep-alive comment interval on streams (default 15)
      --fast-password-hash    cheapest password hash, for throwaway test databases only
      --quiet                 no request log on stderr
    Prints "listening on <base URL>" once it accepts requests; stops on SIGINT or SIGTERM.

  quorvane-account-service admin --db FILE COMMAND [options]
      create-user --email E [--name N] [--password P | --password-stdin]
                  [--plan CODE [--days N]]      prints a made-up password when none is given
      delete-user --email E
      grant-subscription --email E --plan CODE [--days N]
      post-announcement --title T --body B [--category C] [--priority P] [--surface S]
                        [--popup] [--require-ack]
      remove-announcement --id ID
      list-announcements
      force-upgrade [--platform windows] [--minimum V] [--latest V] | --off
      node-offline --id ID
      node-online --id ID
      list-nodes
      seed-demo [--password P]
    Safe to run while a server uses the same file.
)";
}

}  // namespace quorvane::account_service
