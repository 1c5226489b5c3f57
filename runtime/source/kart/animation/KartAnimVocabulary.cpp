/*
 * Constant name tables that turn small slot numbers into the names used by the animation networks.
 * A component looks the names up once and keeps the resulting ids under the same slot numbers, so
 * kart and driver can pass slots to each other although their ids may differ. A row's position is
 * therefore its identity: inserting or moving one shifts the meaning of each later slot and must
 * be matched in the header's enums and counts.
 */
#include "kart/animation/KartAnimVocabulary.h"

namespace game {

using B = KartParamBinding;

// Only the two named bindings carry a record. Slots 2 and 3 drive the same parameter but bound the
// variation differently, 5 and 2. The rows with a false last column are 14, 15 and 20, the same
// three that the driver's isKartOnlySlot() lists; its update tests that function and not this
// column, so change both together.
const KartParamSlot kKartParams[kKartParamSlots] = {
    {"acceleration", B::NamedGraph, "kart_anim.acceleration", 0, true},
    {"revving", B::Raw, nullptr, 0, true},
    {"fidget_variations", B::Raw, nullptr, 5, true},
    {"fidget_variations", B::Raw, nullptr, 2, true},
    {"speed", B::NamedThenRaw, "kart_anim.speed", 0, true},
    {"lean", B::NamedGraph, "kart_anim.banking", 0, true},
    {"corner", B::FixedGraph, nullptr, 0, true},
    {"boost_shake", B::FixedGraph, nullptr, 0, true},
    {"brake", B::NamedGraph, "kart_anim.braking", 0, true},
    {"roadbump_size", B::FixedGraph, nullptr, 3, true},
    {"jump_cycle_variations", B::Raw, nullptr, 2, true},
    {"jump_land_variations", B::Raw, nullptr, 3, true},
    {"hit_reaction_direction", B::Raw, nullptr, 4, true},
    {"look_back", B::Raw, nullptr, 0, true},
    {"damage", B::Raw, nullptr, 0, false},
    {"double_damage", B::Raw, nullptr, 0, false},
    {"gestures_variations", B::Raw, nullptr, 10, true},
    {"gestures_tease_var", B::Raw, nullptr, 6, true},
    {"gestures_sad_vars", B::Raw, nullptr, 6, true},
    {"magic_reaction_vars", B::Raw, nullptr, 4, true},
    {"takedamage_stages", B::Raw, nullptr, 0, false},
    {"quick_boost", B::Raw, nullptr, 0, true},
    {"brake_smooth", B::Raw, nullptr, 0, true},
    {"steeringwheel", B::NamedGraph, "kart_anim.steering_wheel", 0, true},
    {"ges_vars", B::Raw, nullptr, 0, true},
    {"ges_winrace_vars", B::Raw, nullptr, 6, true},
    {"ges_podiumfinish_vars", B::Raw, nullptr, 4, true},
    {"ges_tophalf_vars", B::Raw, nullptr, 3, true},
    {"ges_bottomhalf_vars", B::Raw, nullptr, 2, true},
    {"ges_overtake_vars", B::Raw, nullptr, 3, true},
    {"ges_overtaken_vars", B::Raw, nullptr, 4, true},
    {"ges_jostle_vars", B::Raw, nullptr, 1, true},
    {"ges_weaponhit_vars", B::Raw, nullptr, 3, true},
    {"gesture_left_right", B::Raw, nullptr, 0, true},
};

const char* const kKartVectorNames[kKartVectorTargets] = {
    "steering_target_front", "suspension_fr_target", "suspension_fl_target",
    "suspension_br_target",  "suspension_bl_target", "steering_target_back",
};

// Repeated names are deliberate separate slots: 8, 9 and 11 are "boost", 6 and 41
// "ars_in_the_air". Do not merge them, since the later rows would move.
const char* const kKartRequestNames[kKartRequests] = {
    "startfidgets", "end_fidgets", "play_fidget", "fidget_idle", "fidget_relax", "fidget_chill",
    "ars_in_the_air", "back_to_normal", "boost", "boost", "wheel_spin", "boost", "gearup", "geardown",
    "roadbump", "magic", "jump", "jump_land", "jump_end", "medhit_reaction", "gestures", "hardhit_reaction",
    "gestures_sad", "magic_reaction", "magic_use", "gestures_tease", "takedamage", "start_delay_boost_cancel",
    "magic_bottle", "magic_teleport", "magic_bottle_end", "magic_teleport_end", "inloco_accell", "magic_bubble",
    "magic_bubble_land", "magic_wet_tyre", "magic_balloons", "magic_balloons_end", "pitstop", "ges_start",
    "ges_end", "ars_in_the_air", "reset",
};

// The nulls hold places, so that the bubble stays at entry 14 and "TakingDamage" at 15.
const char* const kKartStateNodeNames[kKartStateNodes] = {
    "Gameplay|Kart_And_Driver",
    "Gameplay|Kart_And_Driver|StateMachine_undamag|IdleState",
    nullptr, nullptr, nullptr, nullptr, nullptr,
    "Gameplay|Kart_And_Driver|StateMachine_undamag|LocomotionState|LocomotionForwards",
    "Gameplay|Kart_And_Driver|StateMachine_undamag|jump_launch|kp_ml_loc_jump_launch",
    nullptr, nullptr, nullptr, nullptr, nullptr,
    "Gameplay|gp_kt_mgc_bubble",
    "Gameplay|TakingDamage",
};

const char* const kKartBubbleNodeFallback = "Gameplay|Kart_And_Driver|gp_kt_mgc_bubble";

// The driver's onActivate() hands each entry to findNodeId() without a null test, so this table,
// unlike the kart's, has no gaps.
const char* const kDriverStateNodeNames[kDriverStateNodes] = {
    "Network|fidgets", "Network|GesturesHappy", "Network|GesturesSad", "Network|Gestures_tease",
    "Gameplay|Kart_And_Driver|StateMachine_undamag",
};

} // namespace game
