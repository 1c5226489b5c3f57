// The signal ids of the node classes; a text shared by several classes is one id here, since
// signals match by hash alone.
#pragma once
#include "architecture/high_level/ui/QeStringId.h"

namespace qevo::qeUISignal {

// Received by every node.
inline constexpr QeStringId focus{"focus"};
inline constexpr QeStringId focusFirstAvailable{"focusFirstAvailable"};
inline constexpr QeStringId unfocus{"unfocus"};
inline constexpr QeStringId enable{"enable"};
inline constexpr QeStringId disable{"disable"};
// QeUISwitch sends show and hide straight to its children, without going through a link.
inline constexpr QeStringId show{"show"};
inline constexpr QeStringId hide{"hide"};
inline constexpr QeStringId parentEnable{"parentEnable"};
inline constexpr QeStringId parentDisable{"parentDisable"};
inline constexpr QeStringId parentShow{"parentShow"};
inline constexpr QeStringId parentHide{"parentHide"};
inline constexpr QeStringId highlight{"highlight"};
inline constexpr QeStringId unhighlight{"unhighlight"};
inline constexpr QeStringId autoHighlight{"autoHighlight"};
inline constexpr QeStringId autoUnhighlight{"autoUnhighlight"};
// Fired by every node.
inline constexpr QeStringId focused{"focused"};
inline constexpr QeStringId unfocused{"unfocused"};
// QeUISwitch also passes this as the source signal when it sets up its children, since no received
// signal started that.
inline constexpr QeStringId enabled{"enabled"};
inline constexpr QeStringId disabled{"disabled"};
inline constexpr QeStringId shown{"shown"};
inline constexpr QeStringId hidden{"hidden"};
inline constexpr QeStringId highlighted{"highlighted"};
inline constexpr QeStringId unhighlighted{"unhighlighted"};
// The hash comes from the text, so links must use "nav_up" and not the constant's name.
inline constexpr QeStringId navUp{"nav_up"};
inline constexpr QeStringId navDown{"nav_down"};
inline constexpr QeStringId complete{"complete"};
// Received and fired by screens.
inline constexpr QeStringId open{"open"};
inline constexpr QeStringId close{"close"};
inline constexpr QeStringId opened{"opened"};
// Fired as soon as a close is accepted, even if the screen stays visible for its delay.
inline constexpr QeStringId closed{"closed"};
// Fired when the screen really goes: before closed without hideOnClose, after the delay with it.
inline constexpr QeStringId deactivated{"deactivated"};
// The simple controls'.
inline constexpr QeStringId press{"press"};
// Shared by the button, the key listener and the toggle.
inline constexpr QeStringId pressed{"pressed"};
inline constexpr QeStringId released{"released"};
// The C++ keyword cannot name a constant, hence the different name. The signal carries the wanted
// child in its "node" attribute.
inline constexpr QeStringId switchTo{"switch"};
inline constexpr QeStringId fadeUp{"fadeUp"};
inline constexpr QeStringId fadeDown{"fadeDown"};
inline constexpr QeStringId fadedUp{"fadedUp"};
inline constexpr QeStringId fadedDown{"fadedDown"};
// Its "data" attribute is passed on with the notification's name.
inline constexpr QeStringId notify{"notify"};
inline constexpr QeStringId held{"held"};
inline constexpr QeStringId repeat{"repeat"};
inline constexpr QeStringId doubleclick{"doubleclick"};
// A toggle fires this first, then toggle_right or toggle_left.
inline constexpr QeStringId valueChanged{"value_changed"};
inline constexpr QeStringId toggleRight{"toggle_right"};
inline constexpr QeStringId toggleLeft{"toggle_left"};
// Fired instead of value_changed when the binding refuses the step.
inline constexpr QeStringId noChange{"no_change"};
// Fired by the entry node.
inline constexpr QeStringId triggered{"triggered"};

} // namespace qevo::qeUISignal
