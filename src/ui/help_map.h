#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>

namespace tellvane {

// The help map beside the program ("help_map.json" in the resources folder). A missing,
// unreadable or malformed file, or one whose top level is not an object, gives the fallback
// with the usual PDF folder and no screens: help then leads to the support centre's start.
Json load_help_manifest(const QString& resources);

// Every help key the program links to, each with its item in the shipped map; "full" is the
// complete offline instruction of the help page.
inline const QStringList HELP_KEYS = {QStringLiteral("home"),
                                      QStringLiteral("campaigns"),
                                      QStringLiteral("campaign_monitor"),
                                      QStringLiteral("history"),
                                      QStringLiteral("suppress"),
                                      QStringLiteral("wizard_mail"),
                                      QStringLiteral("wizard_contacts"),
                                      QStringLiteral("ai_base"),
                                      QStringLiteral("wizard_message"),
                                      QStringLiteral("ai_message"),
                                      QStringLiteral("preview_test"),
                                      QStringLiteral("wizard_sending"),
                                      QStringLiteral("wizard_google"),
                                      QStringLiteral("wizard_microsoft"),
                                      QStringLiteral("wizard_smtp"),
                                      QStringLiteral("wizard_sendgrid"),
                                      QStringLiteral("settings_data"),
                                      QStringLiteral("settings_appearance"),
                                      QStringLiteral("full")};

}  // namespace tellvane
