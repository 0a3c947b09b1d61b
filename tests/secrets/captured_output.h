#pragma once

// The process's own standard output and error, taken into a file for as long as the object
// lives (so Qt's messages, libcurl and anything printed by a library land there too), then put
// back and replayed, so nothing a failing assertion printed meanwhile is lost.

#include <QByteArray>
#include <QTemporaryFile>

#include <unistd.h>
#include <cstdio>
#include <iostream>
#include <stdexcept>

namespace tellvane::testing {

class CapturedOutput {
  public:
    CapturedOutput() {
        if (!file_.open())
            throw std::runtime_error("no file for the captured output");
        flush();
        saved_out_ = ::dup(STDOUT_FILENO);
        saved_err_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDOUT_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~CapturedOutput() { stop(); }
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    // Ends the capture and returns everything written meanwhile, echoing it to the terminal.
    QByteArray stop() {
        if (saved_out_ >= 0) {
            flush();
            ::dup2(saved_out_, STDOUT_FILENO);
            ::dup2(saved_err_, STDERR_FILENO);
            ::close(saved_out_);
            ::close(saved_err_);
            saved_out_ = saved_err_ = -1;
            file_.seek(0);
            text_ = file_.readAll();
            std::fwrite(text_.constData(), 1, static_cast<size_t>(text_.size()), stdout);
            std::fflush(stdout);
        }
        return text_;
    }

  private:
    static void flush() {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(stdout);
        std::fflush(stderr);
    }

    QTemporaryFile file_;
    int saved_out_ = -1;
    int saved_err_ = -1;
    QByteArray text_;
};

}  // namespace tellvane::testing
