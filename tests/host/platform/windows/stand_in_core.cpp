// The proxy core's stand-in for the Windows tests. Started as the host starts the real core
// ("run -c <configuration>"), it checks the command line and the configuration, then serves
// HTTP CONNECT on the loopback port, to loopback destinations only.
//
// Environment:
//   QUORVANE_STAND_IN_MODE    "exit": end at once with code 1; "refuse": close every connection
//                             unanswered; "stall": take connections and never answer
//   QUORVANE_STAND_IN_PORT    listen on this port instead of the configured one
//   QUORVANE_STAND_IN_RECORD  a file to append the command line and working directory to
//   QUORVANE_STAND_IN_STARTED the name of an event to set as soon as the program runs
#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h before windows.h, which would otherwise pull in the old winsock.h.
#include <shellapi.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Converts to UTF-8 in two calls, the first only measuring. The length is passed explicitly, so no
// terminating null is counted: a lone "é" gives size 2. Empty text returns early because the API
// fails on a length of zero.
std::string Narrow(const std::wstring& text) {
    if (text.empty()) {
        return {};
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                        nullptr, nullptr);
    return result;
}

// Gives an empty string when the variable is unset, empty or too long. On success the API returns
// the length without the terminator, at most 1023 here; when the buffer is too small it returns
// the size needed, which is above 1024.
std::wstring Environment(const wchar_t* name) {
    wchar_t buffer[1024];
    const DWORD length = GetEnvironmentVariableW(name, buffer, 1024);
    return length > 0 && length < 1024 ? std::wstring(buffer, length) : std::wstring();
}

// Appends two lines in UTF-8, the command line and then the working directory, so the lines of
// earlier runs stay.
void Record(const std::wstring& file) {
    wchar_t directory[MAX_PATH * 2];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH * 2, directory);
    std::ofstream out(file.c_str(), std::ios::app | std::ios::binary);
    out << Narrow(GetCommandLineW()) << "\n" << Narrow(std::wstring(directory, length)) << "\n";
}

// The "listen_port" of the mixed inbound, 0 when there is none.
int ConfiguredPort(const std::string& config) {
    const auto key = config.find("\"listen_port\":");
    if (key == std::string::npos) {
        return 0;
    }
    // The key with its quotes and colon is 14 characters long, so atoi starts just behind the
    // colon and skips spaces: "listen_port": 2080 gives 2080. The text is searched, not parsed, so
    // the first match counts.
    return std::atoi(config.c_str() + key + 14);
}

// send may take only part of the data, so the rest is offered again until nothing is left. A size
// of zero returns true without a call, which Serve relies on when no early bytes came.
bool SendAll(SOCKET socket, const char* data, int size) {
    while (size > 0) {
        const int sent = send(socket, data, size, 0);
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= sent;
    }
    return true;
}

// Copies bytes both ways on one thread until either side closes or fails, which ends both
// directions; Serve then closes the sockets.
void Relay(SOCKET client, SOCKET target) {
    char buffer[16384];
    for (;;) {
        fd_set ready;
        // select leaves only the ready sockets in the set, so it is filled anew on each pass.
        FD_ZERO(&ready);
        FD_SET(client, &ready);
        FD_SET(target, &ready);
        if (select(0, &ready, nullptr, nullptr, nullptr) <= 0) {
            return;
        }
        for (SOCKET from : {client, target}) {
            if (!FD_ISSET(from, &ready)) {
                continue;
            }
            const int received = recv(from, buffer, sizeof buffer, 0);
            if (received <= 0 || !SendAll(from == client ? target : client, buffer, received)) {
                return;
            }
        }
    }
}

// Owns the client socket: each path out of here closes it.
void Serve(SOCKET client) {
    std::string head;
    char buffer[1024];
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192) {
        const int received = recv(client, buffer, sizeof buffer, 0);
        if (received <= 0) {
            closesocket(client);
            return;
        }
        head.append(buffer, static_cast<std::size_t>(received));
    }
    std::istringstream line(head.substr(0, head.find("\r\n")));
    std::string method, authority;
    line >> method >> authority;
    const auto colon = authority.rfind(':');
    const std::string host = colon == std::string::npos ? "" : authority.substr(0, colon);
    const int port = colon == std::string::npos ? 0 : std::atoi(authority.c_str() + colon + 1);
    if (method != "CONNECT" || (host != "127.0.0.1" && host != "localhost") || port <= 0) {
        const char refusal[] = "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n";
        SendAll(client, refusal, sizeof refusal - 1);
        closesocket(client);
        return;
    }
    SOCKET target = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    // Both accepted host names lead to the IPv4 loopback address, so no name is looked up.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(target, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        const char failure[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
        SendAll(client, failure, sizeof failure - 1);
    } else {
        const char established[] = "HTTP/1.1 200 Connection established\r\n\r\n";
        // Anything the client sent after the request head already belongs to the tunnel.
        const std::string early = head.substr(head.find("\r\n\r\n") + 4);
        if (SendAll(client, established, sizeof established - 1) &&
            SendAll(target, early.data(), static_cast<int>(early.size()))) {
            Relay(client, target);
        }
    }
    closesocket(target);
    closesocket(client);
}

}  // namespace

int main() {
    // Signalled before the mode and the arguments are looked at, so a run that ends early is
    // noticed as well. The event must already exist, since it is only opened here.
    if (const std::wstring started = Environment(L"QUORVANE_STAND_IN_STARTED"); !started.empty()) {
        if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, started.c_str())) {
            SetEvent(event);
            CloseHandle(event);
        }
    }
    const std::wstring mode = Environment(L"QUORVANE_STAND_IN_MODE");
    // Recorded before the exit mode ends the program, so such runs leave their lines too.
    if (const std::wstring record = Environment(L"QUORVANE_STAND_IN_RECORD"); !record.empty()) {
        Record(record);
    }
    if (mode == L"exit") {
        return 1;
    }

    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (arguments == nullptr || count != 4 || std::wstring(arguments[1]) != L"run" ||
        std::wstring(arguments[2]) != L"-c") {
        std::fprintf(stderr, "usage: sing-box run -c <configuration file>\n");
        return 2;
    }
    std::ifstream file(arguments[3], std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    const std::string config = text.str();
    // The empty test must come before front(), which needs at least one character.
    if (!file || config.empty() || config.front() != '{' ||
        config.find("\"inbounds\"") == std::string::npos) {
        std::fprintf(stderr, "cannot read a configuration from the file\n");
        return 3;
    }

    int port = ConfiguredPort(config);
    if (const std::wstring wanted = Environment(L"QUORVANE_STAND_IN_PORT"); !wanted.empty()) {
        // Text that does not start with a number gives 0, which ends the program with code 4
        // below.
        port = _wtoi(wanted.c_str());
    }
    WSADATA data;
    if (port <= 0 || WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        return 4;
    }
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    const BOOL reuse = TRUE;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse),
               sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, SOMAXCONN) != 0) {
        std::fprintf(stderr, "cannot listen on port %d\n", port);
        return 4;
    }
    for (;;) {
        SOCKET client = accept(listener, nullptr, nullptr);
        if (client == INVALID_SOCKET) {
            return 4;
        }
        // In stall mode the accepted socket is neither served nor closed, so the client stays
        // connected and waits. In normal service each connection gets a detached thread, so a long
        // tunnel does not hold up the next accept.
        if (mode == L"refuse") {
            closesocket(client);
        } else if (mode != L"stall") {
            std::thread(Serve, client).detach();
        }
    }
}
