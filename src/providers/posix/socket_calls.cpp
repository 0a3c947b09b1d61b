/*
 * POSIX side of the socket calls: opens a TCP connection within a deadline, then waits, reads and
 * writes on it without blocking. connect_tcp resolves the host and tries its addresses one after
 * another through connect_one. The sockets stay non-blocking, so receive and send may report
 * would_block, after which the caller can use wait_until and try again. Failures come back as text
 * in the caller's string, not as exceptions.
 */
#include "providers/socket_calls.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tellvane::socket_calls {

namespace {

int as_fd(Socket socket) {
    return static_cast<int>(socket);
}

// Tries one address and returns a descriptor the caller must close, or -1 with the reason in
// failure; on a failed connect the descriptor is closed here.
int connect_one(const addrinfo& address, Clock::time_point deadline, const std::stop_token& stop,
                std::string& failure) {
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            address.ai_protocol);
    if (fd < 0) {
        failure = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    int error = 0;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0) {
        error = errno;
        // A non-blocking connect normally reports EINPROGRESS and finishes later. Once the socket
        // is writable, SO_ERROR holds the outcome, 0 meaning connected; writability alone would
        // not tell success from refusal. If wait_ready returns false or getsockopt fails, the
        // result is ETIMEDOUT.
        if (error == EINPROGRESS) {
            socklen_t length = sizeof error;
            error = wait_ready(fd, true, deadline, stop) &&
                            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0
                        ? error
                        : ETIMEDOUT;
        }
    }
    if (error != 0) {
        failure = std::string("connect: ") + std::strerror(error);
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

Socket connect_tcp(const std::string& host, int port, Clock::time_point deadline,
                   const std::stop_token& stop, std::string& failure) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int resolved = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (resolved != 0) {
        failure = "cannot resolve " + host + ": " + gai_strerror(resolved);
        return NO_SOCKET;
    }
    // This text survives only if no address is tried, for instance when a stop was requested
    // already. Otherwise each failed attempt overwrites it, so the last one is reported. After a
    // success it may still hold an earlier failure, so callers must go by the returned socket.
    failure = "no address for " + host;
    int fd = -1;
    // All addresses share the one deadline, and the stop token is looked at before each of them.
    for (addrinfo* address = found; address != nullptr && fd < 0 && !stop.stop_requested();
         address = address->ai_next) {
        fd = connect_one(*address, deadline, stop, failure);
    }
    ::freeaddrinfo(found);
    return fd < 0 ? NO_SOCKET : fd;
}

// EINTR does not restart the clock.
bool wait_until(Socket socket, bool for_write, Clock::time_point deadline) {
    for (;;) {
        // Worked out anew on every turn, so an interrupted poll waits only for what remains. The
        // cast drops fractions: 0.4 ms left becomes 0, and poll then checks once without waiting,
        // as it does after the deadline.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd entry{as_fd(socket), static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
        const int ready = ::poll(&entry, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        // Errors and hang-ups also make poll return a positive count, so true means the next call
        // will not block, not that it will succeed.
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

// Returns the byte count, 0 when the peer has closed its side, or a negative value. With a
// negative value, would_block separates a call worth repeating, EINTR included, from a real
// failure, and failure is written only for the latter.
long receive(Socket socket, char* buffer, std::size_t size, bool& would_block,
             std::string& failure) {
    const ssize_t got = ::recv(as_fd(socket), buffer, size, 0);
    would_block = got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    if (got < 0 && !would_block) {
        failure = std::string("read failed: ") + std::strerror(errno);
    }
    return got;
}

// MSG_NOSIGNAL: a peer that vanished while we write cannot raise SIGPIPE in the whole program.
long send(Socket socket, const char* bytes, std::size_t size, bool& would_block,
          std::string& failure) {
    const ssize_t put = ::send(as_fd(socket), bytes, size, MSG_NOSIGNAL);
    would_block = put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
    if (put < 0 && !would_block) {
        failure = std::string("write failed: ") + std::strerror(errno);
    }
    // May be less than size; the caller has to send the rest.
    return put;
}

void close(Socket socket) noexcept {
    ::close(as_fd(socket));
}

// The socket's own address as text, or empty on failure; v6 is left untouched if the address
// cannot be read.
std::string local_address(Socket socket, bool& v6) {
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    char text[INET6_ADDRSTRLEN] = {};
    if (socket == NO_SOCKET ||
        ::getsockname(as_fd(socket), reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return {};
    v6 = local.ss_family == AF_INET6;
    const void* address =
        v6 ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(local).sin6_addr)
           : &reinterpret_cast<const sockaddr_in&>(local).sin_addr;
    return inet_ntop(local.ss_family, address, text, sizeof text) ? text : "";
}

bool is_ip_literal(const std::string& host) {
    // Sized for IPv6's 16 bytes, so the 4 bytes of an IPv4 address fit too; only the return value
    // matters.
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace tellvane::socket_calls
