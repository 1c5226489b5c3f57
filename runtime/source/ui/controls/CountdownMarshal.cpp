// The lobby countdown's text and visibility.
#include "ui/controls/CountdownMarshal.h"

#include "architecture/high_level/ui/QeStringId.h"
#include "architecture/high_level/ui/QeUIString.h"
#include "gameplay/network/LobbySession.h"
#include "gameplay/network/NetworkSystems.h"

#include <cmath>
#include <cstdio>

namespace ui {

namespace {

constexpr qevo::QeStringId kSeconds{"seconds"};

} // namespace

// Leaves an empty string, not old contents, whenever nothing is to be shown.
void formatCountdown(float endTime, float clock, bool inSession, uint32_t field, char* out, uint32_t capacity)
{
    if (out == nullptr || capacity == 0)
        return;
    out[0] = '\0';
    float remaining = endTime - clock;
    // Exactly 60 seconds still shows. An end time of 130 at clock 75 leaves 55 and prints; at
    // clock 60 it leaves 70 and stays empty.
    if (remaining > CountdownTimeMarshal::kShownSeconds || !inSession)
        return;
    if (remaining < 0.0f)
        remaining = 0.0f;
    // Rounds down, so 9.7 gives "9" here and "9.70s" in the other form.
    if (field == kSeconds.hash)
        std::snprintf(out, capacity, "%d", static_cast<int>(std::floor(remaining)));
    else
        std::snprintf(out, capacity, "%.2fs", static_cast<double>(remaining));
}

void CountdownTimeMarshal::getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field)
{
    const auto* endTime = static_cast<const float*>(binding.value(sizeof(float)));
    // Without a bound value `out` keeps its text, whereas a countdown outside its window assigns
    // "".
    if (endTime == nullptr)
        return;
    network::NetworkSystemModule* network = network::NetworkSystemModule::getInstance();
    const network::LobbySession* session = network != nullptr ? network->getLobbySession() : nullptr;
    const bool inSession = session != nullptr && !session->isLeaving();
    char text[32];
    // The clock of 0 used without a session never reaches the text, because `inSession` is then
    // false.
    formatCountdown(*endTime, session != nullptr ? session->getSessionTime() : 0.0f, inSession, field, text,
                    sizeof(text));
    out.assign(text);
}

void CountdownTimeMarshal::adjustVisible(qevo::QeUIDataBinding& binding, uint32_t, bool* visible)
{
    const auto* endTime = static_cast<const float*>(binding.value(sizeof(float)));
    // Without a bound value the caller's visibility stands.
    if (endTime != nullptr)
        *visible = *endTime > 0.0f;
}

} // namespace ui
