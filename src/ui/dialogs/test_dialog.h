#pragma once

#include "message/record.h"
#include "schedule/schedule.h"

#include <functional>
#include <optional>

namespace tellvane {

class Window;

// What a test is sent from: the message the wizard's preview shows, once its records show the
// current draft.
struct TestSource {
    // The previewed record, without its body; none when the preview shows no message.
    std::optional<Record> shown;
    // The previewed record with its body and source, addressed to the given recipient.
    std::function<Record(const QString& recipient)> message;
    // The sending rules from the form, validated; throws the schedule's ValidationError.
    std::function<Schedule()> schedule;
};

// Sends the message of `source` once, to an address the user types, as a background job. A
// test changes no campaign and marks no CSV recipient as sent; it counts toward the mailbox's
// limits like any other attempt.
void test_dialog(Window& window, const TestSource& source);

}  // namespace tellvane
