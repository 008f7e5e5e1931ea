#include "host/platform/linux/curl_connectivity_probe.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <utility>

namespace quorvane::platform::linux_host {

namespace {

struct Transfer {
    const std::atomic<bool>* interrupted;
    std::size_t received = 0;
};

std::size_t OnBody(char*, std::size_t size, std::size_t count, void* context) {
    auto* transfer = static_cast<Transfer*>(context);
    const std::size_t bytes = size * count;
    transfer->received += bytes < tunnel::kProbeReadSize ? bytes : tunnel::kProbeReadSize;
    // One byte proves the path; stop here instead of reading the rest.
    return bytes > 0 ? 0 : bytes;
}

int OnProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(context)->interrupted->load() ? 1 : 0;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

CurlConnectivityProbe::CurlConnectivityProbe(CurlProbeOptions options)
    : _options(std::move(options)) {}

bool CurlConnectivityProbe::attempt() {
    if (_interrupted) {
        return false;
    }
    // At the first probe rather than when the host starts: the TLS library's set-up (its
    // configuration file, its providers) is no part of the window's first frame.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
        return false;
    }
    std::unique_ptr<curl_slist, ListDeleter> headers(
        curl_slist_append(nullptr, "Cache-Control: no-cache"));
    if (headers) {
        headers.reset(curl_slist_append(headers.release(), "Pragma: no-cache"));
    }
    Transfer transfer{&_interrupted};
    CURL* handle = easy.get();
    curl_easy_setopt(handle, CURLOPT_URL, _options.url.c_str());
    // Given without a scheme, the core's inbound serves as an HTTP proxy for every scheme, and
    // https goes through it as a tunnel. An empty no-proxy list keeps no_proxy in the
    // environment from sending the probe around the core.
    curl_easy_setopt(handle, CURLOPT_PROXY, _options.proxy.c_str());
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "");
    curl_easy_setopt(handle, CURLOPT_USERAGENT, tunnel::kProbeUserAgent);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!_options.caFile.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, _options.caFile.c_str());
    }
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(_options.connectTimeout.count()));
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS,
                     static_cast<long>(_options.attemptTimeout.count()));
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, static_cast<long>(tunnel::kProbeReadSize) * 4);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);

    curl_easy_perform(handle);
    // The transfer ends with a write error once the first byte is in; that is the success.
    return transfer.received > 0 && !_interrupted;
}

void CurlConnectivityProbe::interrupt() {
    _interrupted = true;
}

}  // namespace quorvane::platform::linux_host
