#pragma once

#include "storage/campaign.h"

namespace tellvane {

class Window;

enum class UnfinishedAnswer { resume, open, create_new, cancel };

// Asks what to do about an unfinished campaign before another one is started from what may be
// the same list. Resume is offered only when nothing is uncertain and it is not running.
UnfinishedAnswer unfinished_choice(Window& window, const UnfinishedCampaign& campaign);

// Carries out resume or open: the campaign in the monitor, set running for resume.
void act_on_unfinished(Window& window, const UnfinishedCampaign& campaign, UnfinishedAnswer answer);

}  // namespace tellvane
