#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>

// The socket calls that differ between Windows (Winsock) and the rest; one file per system in
// posix/ and windows/, and what both share beside this header in socket_calls.cpp. Sockets are
// non-blocking; every wait is bounded by a deadline and ends early on a stop request.
namespace tellvane::socket_calls {

using Clock = std::chrono::steady_clock;
using Socket = std::intptr_t;  // a Winsock SOCKET fits, and so does a file descriptor
inline constexpr Socket NO_SOCKET = -1;

// How often a wait looks at its stop request.
inline constexpr std::chrono::milliseconds STOP_CHECK{100};

// Resolves `host` and connects to the first of its addresses that answers before `deadline`.
// Returns NO_SOCKET with `failure` saying why otherwise, a stop request included (name
// resolution itself cannot be stopped; the system's resolver bounds it).
Socket connect_tcp(const std::string& host, int port, Clock::time_point deadline,
                   const std::stop_token& stop, std::string& failure);

// True once `socket` can be read (`for_write` false) or written without blocking; false when
// the deadline passed first or the wait itself failed.
bool wait_until(Socket socket, bool for_write, Clock::time_point deadline);

// The same, looking at `stop` every STOP_CHECK: false as well once a stop is requested.
bool wait_ready(Socket socket, bool for_write, Clock::time_point deadline,
                const std::stop_token& stop);

// Transfer results: the byte count, or -1 with `would_block` telling a retry from a failure
// (whose text is then in `failure`). A peer that vanished never raises a signal.
long receive(Socket socket, char* buffer, std::size_t size, bool& would_block,
             std::string& failure);
long send(Socket socket, const char* bytes, std::size_t size, bool& would_block,
          std::string& failure);

void close(Socket socket) noexcept;

// The local end's address as text ("192.0.2.1", "2001:db8::1"), `v6` telling which; empty when
// unknown.
std::string local_address(Socket socket, bool& v6);

// The local end as an address literal ("[192.0.2.1]", "[IPv6:…]"); "[127.0.0.1]" when unknown.
std::string local_address_literal(Socket socket);

bool is_ip_literal(const std::string& host);

}  // namespace tellvane::socket_calls
