/*
 * Opens TCP connections through Winsock and moves raw bytes over them without blocking in connect,
 * recv or send. connect_tcp starts Winsock, resolves the host and tries its addresses in turn; the
 * socket it hands out stays non-blocking until close releases it. receive and send therefore
 * return at once and set would_block when nothing could move, which is the cue to call wait_until
 * and try again. Errors come back as return values and a failure text, not as exceptions.
 */
#include "providers/socket_calls.h"

// winsock2.h before windows.h, which would otherwise bring in the old winsock.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>

#include <algorithm>

namespace tellvane::socket_calls {

namespace {

SOCKET as_socket(Socket socket) {
    return static_cast<SOCKET>(socket);
}

// Winsock wants one WSAStartup per process before anything else; it is never undone, like the
// process's other system state.
bool winsock_ready() {
    // A function-local static runs the startup once even when threads race here, and a failed
    // startup is remembered, not retried.
    static const bool ready = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ready;
}

// FormatMessageW allocates the buffer itself, hence the LocalFree. A code without a system message
// still yields text: 10061 would give "error (10061)".
std::string error_text(int code) {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result;
    if (length > 0) {
        // The first call only measures the UTF-8 size, the second fills the string. Neither counts
        // a terminator, because length excludes it.
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr,
                                               0, nullptr, nullptr);
        result.resize(static_cast<std::size_t>(size));
        ::WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), result.data(), size,
                              nullptr, nullptr);
        // System messages usually end in a full stop and CR LF, which would split the line before
        // the code is appended.
        while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                                   result.back() == ' ' || result.back() == '.'))
            result.pop_back();
    }
    ::LocalFree(text);
    return (result.empty() ? "error" : result) + " (" + std::to_string(code) + ")";
}

// select, not WSAPoll: WSAPoll misses a refused connection on older Windows 10, while select
// reports it in the exception set.
bool wait_for(SOCKET socket, bool for_write, Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    // A deadline already past becomes a zero timeout, so select polls once; a negative timeout
    // would be an error.
    const long long micros = left.count() > 0 ? left.count() : 0;
    // For example, 2,500,000 microseconds become 2 s and 500,000 µs.
    timeval timeout{static_cast<long>(micros / 1'000'000), static_cast<long>(micros % 1'000'000)};
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(socket, &ready);
    FD_SET(socket, &failed);
    const int count =
        ::select(0, for_write ? nullptr : &ready, for_write ? &ready : nullptr, &failed, &timeout);
    // A failed connection counts as ready too, so the caller must ask the socket for the outcome.
    // A timeout (0) and a select error (-1) both give false.
    return count > 0;
}

SOCKET connect_one(const addrinfo& address, Clock::time_point deadline, const std::stop_token& stop,
                   std::string& failure) {
    // Not inherited by any process the program starts, like SOCK_CLOEXEC elsewhere.
    const SOCKET socket =
        ::WSASocketW(address.ai_family, address.ai_socktype, address.ai_protocol, nullptr, 0,
                     WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET) {
        failure = "socket: " + error_text(::WSAGetLastError());
        return INVALID_SOCKET;
    }
    // Set before connect, so that connect returns WSAEWOULDBLOCK at once and the deadline governs
    // the wait.
    u_long non_blocking = 1;
    int error = ::ioctlsocket(socket, FIONBIO, &non_blocking) == 0 ? 0 : ::WSAGetLastError();
    if (error == 0 &&
        ::connect(socket, address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0) {
        error = ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            int length = sizeof error;
            // Readiness only says the attempt has ended; SO_ERROR says how, with 0 for connected.
            // A wait that returns false is reported as WSAETIMEDOUT.
            error = wait_ready(static_cast<Socket>(socket), true, deadline, stop) &&
                            ::getsockopt(socket, SOL_SOCKET, SO_ERROR,
                                         reinterpret_cast<char*>(&error), &length) == 0
                        ? error
                        : WSAETIMEDOUT;
        }
    }
    if (error != 0) {
        failure = "connect: " + error_text(error);
        ::closesocket(socket);
        return INVALID_SOCKET;
    }
    return socket;
}

}  // namespace

Socket connect_tcp(const std::string& host, int port, Clock::time_point deadline,
                   const std::stop_token& stop, std::string& failure) {
    if (!winsock_ready()) {
        failure = "Winsock is not available";
        return NO_SOCKET;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int resolved = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    // On Windows getaddrinfo returns Winsock error codes, so error_text can describe them.
    if (resolved != 0) {
        failure = "cannot resolve " + host + ": " + error_text(resolved);
        return NO_SOCKET;
    }
    // Remains only if no address is tried, as after an early stop request. Each failed attempt
    // overwrites it, so the last one is reported; after a success the text means nothing.
    failure = "no address for " + host;
    SOCKET socket = INVALID_SOCKET;
    for (addrinfo* address = found;
         address != nullptr && socket == INVALID_SOCKET && !stop.stop_requested();
         address = address->ai_next) {
        socket = connect_one(*address, deadline, stop, failure);
    }
    ::freeaddrinfo(found);
    return socket == INVALID_SOCKET ? NO_SOCKET : static_cast<Socket>(socket);
}

bool wait_until(Socket socket, bool for_write, Clock::time_point deadline) {
    return wait_for(as_socket(socket), for_write, deadline);
}

long receive(Socket socket, char* buffer, std::size_t size, bool& would_block,
             std::string& failure) {
    // recv takes an int length, so a larger request is cut to 1 GiB and the caller sees a short
    // count.
    const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
    const int got = ::recv(as_socket(socket), buffer, chunk, 0);
    const int error = got < 0 ? ::WSAGetLastError() : 0;
    // A result of 0 means the peer closed its side: would_block is false and failure stays
    // untouched.
    would_block = got < 0 && (error == WSAEWOULDBLOCK || error == WSAEINTR);
    if (got < 0 && !would_block) {
        failure = "read failed: " + error_text(error);
    }
    return got;
}

long send(Socket socket, const char* bytes, std::size_t size, bool& would_block,
          std::string& failure) {
    const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
    const int put = ::send(as_socket(socket), bytes, chunk, 0);
    const int error = put < 0 ? ::WSAGetLastError() : 0;
    would_block = put < 0 && (error == WSAEWOULDBLOCK || error == WSAEINTR);
    if (put < 0 && !would_block) {
        failure = "write failed: " + error_text(error);
    }
    // May be less than size; the caller has to send the rest.
    return put;
}

void close(Socket socket) noexcept {
    ::closesocket(as_socket(socket));
}

std::string local_address(Socket socket, bool& v6) {
    sockaddr_storage local{};
    int length = sizeof local;
    char text[INET6_ADDRSTRLEN] = {};
    if (socket == NO_SOCKET ||
        ::getsockname(as_socket(socket), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return {};
    // Written only once the address is known; on the early return v6 keeps the caller's value.
    v6 = local.ss_family == AF_INET6;
    const void* address =
        v6 ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(local).sin6_addr)
           : &reinterpret_cast<const sockaddr_in&>(local).sin_addr;
    return ::inet_ntop(local.ss_family, address, text, sizeof text) ? text : "";
}

bool is_ip_literal(const std::string& host) {
    unsigned char buffer[sizeof(in6_addr)];
    // inet_pton returns 1 only when the whole string is an address, so a host name or a bracketed
    // IPv6 form gives false.
    return ::inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           ::inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace tellvane::socket_calls
