#pragma once

#include <stop_token>

namespace tellvane {

// The stop request that may cut a transport's longest wait short on this thread. Whoever runs a
// delivery (the worker, for campaign and test sends alike) opens a scope with its own stop
// token around the call; a transport that waits minutes for a server asks `current_stop_token`
// and gives up once a stop is requested. Without a scope the token never stops, so a transport
// used anywhere else simply waits its full time.
class CancellationScope {
  public:
    explicit CancellationScope(std::stop_token token);
    ~CancellationScope();
    CancellationScope(const CancellationScope&) = delete;
    CancellationScope& operator=(const CancellationScope&) = delete;

  private:
    std::stop_token token_;
    const std::stop_token* previous_;
};

std::stop_token current_stop_token();

}  // namespace tellvane
