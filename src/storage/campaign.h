#pragma once

#include "core/json.h"
#include "schedule/schedule.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tellvane {

// One row of `campaigns`, with the stored account descriptor and schedule decoded.
struct Campaign {
    qint64 id = 0;
    QString name;
    Json account = Json::object();  // the descriptor as it was at creation; sending uses it
    Schedule schedule;
    QString state;  // "ready", "running", "paused", "stopped" or "completed"
    double created = 0;
    QString note;
    std::optional<double> completed_at;
    // Paused by its mailbox's quota: when it starts again by itself.
    std::optional<double> resume_at;
};

// A campaign that still needs the user or still has queue work, with its message counts.
struct UnfinishedCampaign {
    Campaign campaign;
    int total = 0;
    int sent = 0;
    int remaining = 0;  // pending, retry or in flight
    int uncertain = 0;
};

}  // namespace tellvane
