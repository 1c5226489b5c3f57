// What the screen's popup handler offers the player system and the invite handler: the invite
// flow's state, the profile change to announce, and the end of an invite's popup. Installed by
// the handler while it lives; a holder that goes first says so, so neither side calls a freed
// one. Update thread.
#pragma once
#include <cstdint>

namespace game {

enum ProfileEvent : int32_t {
    kProfileEventNone = 0,
    kProfileEventLeadChanged = 1,
    kProfileEventOtherChanged = 2,
    kProfileEventContentChanged = 3,
};

class InterruptListener {
public:
    virtual void clearInviteFlow() = 0;
    // The change is announced by a popup at the handler's next update.
    virtual void setProfileEvent(int32_t event) = 0;
    virtual bool isInviteFlowReady() const = 0;
    // The invite's popup, when it is up, is closed with "success" (accepted) or "failed".
    virtual void inviteAnswered(bool accepted) = 0;
    // The pending invite is dropped as not accepted, and its busy popup closed without an answer.
    virtual void cancelInvite() = 0;
    // `holder` (the player system or the invite handler) is going and calls no more.
    virtual void holderGone(const void* holder) = 0;

protected:
    ~InterruptListener() = default;
};

} // namespace game
