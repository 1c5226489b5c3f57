// Handling table reader: the item table, the bounded cursor and the conversions.
#include "engine/systems/vehicle/QeCarHandling.h"

#include "base/core/QeTrace.h"
#include "engine/systems/vehicle/QeCarDivide.h"

#include <cmath>
#include <cstring>
#include <strings.h>

namespace qevo {

namespace {

// The inclusive upper end of a version range for items that have not been dropped from the format.
constexpr int16_t kNoLastVersion = 0x7FFF;

// Row order is both the enum order and the order of items in the file, since readItems() walks it
// by index; a row moved or inserted without the enum and the format shifts everything after it.
// The columns are key, form, first version, last version and the default used when the file's
// version lacks the item. For example, brake_torque_front is in versions 0 to 8, and brake_bias
// takes over from 9.
const QeCarHandlingItemDesc kItems[QE_CAR_HANDLING_ITEMS] = {
    {"abs_strength", QeCarHandlingForm::Float, 10, kNoLastVersion, 1.0f},
    {"air_density_multiple", QeCarHandlingForm::Float, 8, kNoLastVersion, 1.0f},
    {"air_resistance_x", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"air_resistance_y", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"air_resistance_z", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"ambient_temperature", QeCarHandlingForm::Float, 12, kNoLastVersion, 25.0f},
    {"anti_roll_front", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"anti_roll_rear", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"atc_strength", QeCarHandlingForm::Float, 10, kNoLastVersion, 0.0f},
    {"auto_clutch_full_point", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"auto_clutch_gear_delay", QeCarHandlingForm::Float, 14, kNoLastVersion, -1.0f},
    {"auto_clutch_zero_point", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"boost_fitted", QeCarHandlingForm::Int32, 0, kNoLastVersion, 0.0f},
    {"brake_torque_front", QeCarHandlingForm::Float, 0, 8, 0.0f},
    {"brake_torque_rear", QeCarHandlingForm::Float, 0, 8, 0.0f},
    {"brake_bias", QeCarHandlingForm::Float, 9, kNoLastVersion, 0.0f},
    {"brake_torque_total", QeCarHandlingForm::Float, 9, kNoLastVersion, 0.0f},
    {"bumpy_surface_factor", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"camber_back_left", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"camber_back_right", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"camber_front_left", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"camber_front_right", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"centre_diff_full_effect_rate", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"centre_diff_max_torque", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"centre_diff_no_effect_rate", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"chase_cam_velocity_prop", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"clutch_gear_time", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"clutch_lift_rate", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"clutch_max_torque", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"skipped_text", QeCarHandlingForm::Text, 0, kNoLastVersion, 0.0f},
    {"com_y", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"com_z", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"damping_front", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"damping_rear", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"diff_off_throttle_multiplier", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"yaw_damping", QeCarHandlingForm::Int32, 0, kNoLastVersion, 0.0f},
    {"downforce_central", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"downforce_directionality", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"downforce_pressure_point", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"downforce_pressure_point_in_air", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"downforce_pressure_point_in_air_upwards", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"downforce_proportion_front_bumper", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"downforce_proportion_front_wing", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"downforce_proportion_spoiler", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"downforce_rear_and_front", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"engine_braking_release", QeCarHandlingForm::Int32, 0, kNoLastVersion, 0.0f},
    {"drive_layout", QeCarHandlingForm::Text, 0, kNoLastVersion, 0.0f},
    {"engine_friction", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"engine_inertia", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"engine_layout", QeCarHandlingForm::Text, 0, kNoLastVersion, 0.0f},
    {"feature_flags", QeCarHandlingForm::Int32, 0, kNoLastVersion, 0.0f},
    {"rear_steering_mode", QeCarHandlingForm::Int32, 0, kNoLastVersion, 0.0f},
    {"front_burst_tyre_grip_multiple", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"front_castor", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"front_damper_post_zone_scale", QeCarHandlingForm::Float, 0, 6, 0.0f},
    {"front_damper_zone_division", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"front_diff_full_effect_rate", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"front_diff_max_torque", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"front_diff_no_effect_rate", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"front_fast_bump", QeCarHandlingForm::Float, 7, kNoLastVersion, 0.0f},
    {"front_fast_rebound", QeCarHandlingForm::Float, 7, kNoLastVersion, 0.0f},
    {"front_peak_slip", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"front_peak_tyre_depth", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"front_pressure", QeCarHandlingForm::Float, 4, kNoLastVersion, 0.0f},
    {"front_radius", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"front_rebound_damper_multiplier", QeCarHandlingForm::Float, 0, 6, 0.0f},
    {"spare_flag_1", QeCarHandlingForm::Int32, 0, kNoLastVersion, 0.0f},
    {"front_roll_centre", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"front_rolling_resistance", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"front_slow_rebound", QeCarHandlingForm::Float, 7, kNoLastVersion, 0.0f},
    {"front_tyre_spring_constant", QeCarHandlingForm::Float, 0, 3, 0.0f},
    {"front_visual_camber", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"front_visual_sqsh_cam", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"front_visual_sqsh_lin", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"front_visual_sqsh_quad", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"front_visual_stch_cam", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"front_visual_stch_lin", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"front_visual_stch_quad", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"front_width", QeCarHandlingForm::Float, 4, kNoLastVersion, 0.0f},
    {"fuel_capacity", QeCarHandlingForm::Int32, 0, kNoLastVersion, 0.0f},
    {"fuel_weight_factor", QeCarHandlingForm::Int32, 0, kNoLastVersion, 0.0f},
    {"gear_1st", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"gear_1st_downshift_multiple", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"gear_2nd", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"gear_3rd", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"gear_4th", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"gear_5th", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"gear_6th", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"gear_7th", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"gear_8th", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"gear_all_downshift_multiple", QeCarHandlingForm::Float, 17, kNoLastVersion, 0.75f},
    {"gear_change_throttle_off_time", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"gear_change_throttle_on_time", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"gear_reverse", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"grip_front", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"grip_rear", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"handbrake_grip_loss", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"handbrake_strength_multiple", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"turbo_fitted", QeCarHandlingForm::Int32, 0, kNoLastVersion, 0.0f},
    {"high_speed_for_steering_rate", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"high_speed_steering_rate", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"idle_rate", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"inertia_x", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"inertia_y", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"inertia_z", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"jumpassist_fall_rate", QeCarHandlingForm::Float, 18, kNoLastVersion, 1.0f},
    {"jumpassist_multiple_cap", QeCarHandlingForm::Float, 18, kNoLastVersion, 1.0f},
    {"jumpassist_third", QeCarHandlingForm::Float, 18, kNoLastVersion, 0.0f},
    {"roll_pitch_limiter", QeCarHandlingForm::Int32, 0, kNoLastVersion, 0.0f},
    {"steering_table_present", QeCarHandlingForm::Int32, 13, kNoLastVersion, 0.0f},
    {"solid_axle_bits", QeCarHandlingForm::Int32, 0, kNoLastVersion, 0.0f},
    {"low_speed_for_steering_rate", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"low_speed_steering_rate", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"lowspeed_engine_momentum_boost", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"magic_brake", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"mass", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"max_steering_lock", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"max_wheel_height_front", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"max_wheel_height_rear", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"min_wheel_height_front", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"min_wheel_height_rear", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"car_name", QeCarHandlingForm::Text, 0, kNoLastVersion, 0.0f},
    {"smart_downshift", QeCarHandlingForm::Int32, 0, kNoLastVersion, 0.0f},
    {"pad_auto_steer", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"pad_linearity", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"steering_table", QeCarHandlingForm::Table, 0, kNoLastVersion, 0.0f},
    {"pad_min_lock", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"low_speed_creep", QeCarHandlingForm::Int32, 0, kNoLastVersion, 0.0f},
    {"power_curve", QeCarHandlingForm::Table, 0, kNoLastVersion, 0.0f},
    {"rear_burst_tyre_grip_multiple", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"rear_castor", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"rear_damper_post_zone_scale", QeCarHandlingForm::Float, 0, 6, 0.0f},
    {"rear_damper_zone_division", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"rear_diff_full_effect_rate", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"rear_diff_max_torque", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"rear_diff_no_effect_rate", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"rear_drive_proportion", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"rear_fast_bump", QeCarHandlingForm::Float, 7, kNoLastVersion, 0.0f},
    {"rear_fast_rebound", QeCarHandlingForm::Float, 7, kNoLastVersion, 0.0f},
    {"rear_peak_slip", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"rear_peak_tyre_depth", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"rear_pressure", QeCarHandlingForm::Float, 4, kNoLastVersion, 0.0f},
    {"rear_radius", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"spare_flag_2", QeCarHandlingForm::Int32, 0, kNoLastVersion, 0.0f},
    {"rear_roll_centre", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"rear_rolling_resistance", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"rear_slow_rebound", QeCarHandlingForm::Float, 7, kNoLastVersion, 0.0f},
    {"rear_tyre_spring_constant", QeCarHandlingForm::Float, 0, 3, 0.0f},
    {"rear_visual_camber", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"rear_visual_sqsh_cam", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"rear_visual_sqsh_lin", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"rear_visual_sqsh_quad", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"rear_visual_stch_cam", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"rear_visual_stch_lin", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"rear_visual_stch_quad", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"rear_width", QeCarHandlingForm::Float, 4, kNoLastVersion, 0.0f},
    {"rebound_damping_multiple", QeCarHandlingForm::Float, 0, 6, 0.0f},
    {"rev_limit", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"reverse_to_1st_transition_speed", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"ride_height_adjust_front", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"ride_height_adjust_rear", QeCarHandlingForm::Float, 5, kNoLastVersion, 0.0f},
    {"road_angle_for_no_grip", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"selfsteer_angle_threshold", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"spare_flag_3", QeCarHandlingForm::Int32, 0, kNoLastVersion, 0.0f},
    {"selfsteer_low_speeds", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"selfsteer_lowangle_threshold", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"selfsteer_max_return_rate", QeCarHandlingForm::Float, 16, kNoLastVersion, 999999.0f},
    {"selfsteer_min_return_rate", QeCarHandlingForm::Float, 16, kNoLastVersion, 999998.0f},
    {"selfsteer_only_if_correcting", QeCarHandlingForm::Float, 2, kNoLastVersion, 0.0f},
    {"selfsteer_only_when_needed", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"selfsteer_rule", QeCarHandlingForm::Int32, 16, kNoLastVersion, 0.0f},
    {"selfsteer_speed_threshold", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"skidding_grip_drop", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"speed_for_full_pad_lock", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"speed_for_full_starting_wheelspin", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"speed_for_no_starting_wheelspin", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"starter_motor_strength_multiple", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"stating_wheelspin_grip_loss", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"steering_rate_to_centre_mult", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"steering_rate_to_desired_mult", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"suspension_strength_front", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"suspension_strength_rear", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"toe_in_front", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"toe_in_rear", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"mask_text_a", QeCarHandlingForm::Text, 11, kNoLastVersion, 0.0f},
    {"mask_text_b", QeCarHandlingForm::Text, 11, kNoLastVersion, 0.0f},
    {"tyre_damping_factor_front", QeCarHandlingForm::Float, 6, kNoLastVersion, 0.2f},
    {"tyre_damping_factor_rear", QeCarHandlingForm::Float, 6, kNoLastVersion, 0.2f},
    {"tyre_inertia_multiple_with_drift_steer", QeCarHandlingForm::Float, 13, kNoLastVersion, 1.0f},
    {"tyre_inertias_high_speed", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"tyre_inertias_lowest_speed", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"tyre_inertias_mid_speed", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"tyre_patch_shape_front", QeCarHandlingForm::Float, 12, kNoLastVersion, 0.0f},
    {"tyre_patch_shape_rear", QeCarHandlingForm::Float, 12, kNoLastVersion, 0.0f},
    {"tyre_patch_temp_road_rate", QeCarHandlingForm::Float, 12, kNoLastVersion, 0.005f},
    {"tyre_patch_temp_roll_rate", QeCarHandlingForm::Float, 12, kNoLastVersion, 1.0f},
    {"tyre_patch_temp_spread_rate", QeCarHandlingForm::Float, 12, kNoLastVersion, 0.01f},
    {"tyre_patch_temp_work_rate", QeCarHandlingForm::Float, 12, kNoLastVersion, 1.0f},
    {"tyre_x_inertia_multiple_high", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"tyre_x_inertia_multiple_mid", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"tyre_y_inertia_multiple_high", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"tyre_y_inertia_multiple_mid", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"tyre_z_inertia_multiple_high", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"tyre_z_inertia_multiple_mid", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"suspension_pre_advance", QeCarHandlingForm::Int32, 15, kNoLastVersion, 1.0f},
    {"second_name", QeCarHandlingForm::Text, 0, kNoLastVersion, 0.0f},
    {"visual_acc_cap_pitch", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"visual_acc_cap_roll", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"visual_acc_new_rate", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"visual_acc_scale_pitch", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"visual_acc_scale_roll", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"visual_amplification_pitch", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"visual_amplification_roll", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"visual_front_max_height", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"visual_rear_max_height", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"visual_turn_rate", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"visual_vib_bottom_amount", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"visual_vib_bottom_speed", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"visual_vib_frequency", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"visual_vib_interval", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"visual_vib_max_threshold", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"visual_vib_min_threshold", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"visual_vib_top_amount", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"visual_vib_top_speed", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"visual_wheel_xv_limit", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"wear_rate_multiple", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"weather_power_multiple", QeCarHandlingForm::Float, 8, kNoLastVersion, 1.0f},
    {"weight_grip_power", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"wheel_inertia_front", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"wheel_inertia_rear", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
    {"wheel_max_side_shift", QeCarHandlingForm::Float, 3, kNoLastVersion, 1.0f},
    {"wheel_side_force_to_shift", QeCarHandlingForm::Float, 3, kNoLastVersion, 6.66e-05f},
    {"wiper_cycle_offset", QeCarHandlingForm::Float, 0, kNoLastVersion, 0.0f},
};

constexpr float kDegreesToRadians = 0.017453292519943295f;
// About 0.447, so 10 mph becomes 4.47 m/s.
constexpr float kMilesPerHourToMetresPerSecond = 1609.344f / 3600.0f;
constexpr float kGravity = 9.81f;
constexpr float kPascalsPerPsi = 6894.7573f;
// Four bytes of format code, then four bytes of version.
constexpr uint32_t kHeaderBytes = 8;

using Item = QeCarHandlingItem;

// The flag items in the order of QeCarHandlingFlag (index 0 unused).
const Item kFlagItems[13] = {
    Item::Count,          Item::boost_fitted,       Item::yaw_damping,    Item::engine_braking_release,
    Item::spare_flag_1,   Item::turbo_fitted,       Item::roll_pitch_limiter, Item::smart_downshift,
    Item::low_speed_creep, Item::spare_flag_2,      Item::spare_flag_3,   Item::selfsteer_rule,
    Item::suspension_pre_advance,
};

// Assembles a little-endian value byte by byte, so neither the host's byte order nor the alignment
// of p matters. Each byte is widened before its shift, because shifting a promoted int by 24 could
// reach the sign bit. The caller must have checked that four bytes remain.
uint32_t readU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Copies the bit pattern instead of casting the pointer, which would break the aliasing rules.
float bitsToFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The whole text must match a name, ignoring case. Text that matches nothing gives 0, which for
// the engine layout is the same as an explicit "Unknown".
int32_t layoutFromText(const char* text, const char* const* names, const int32_t* codes, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i)
        if (strcasecmp(text, names[i]) == 0)
            return codes[i];
    return 0;
}

// "Four" and "All" are two spellings of the same code, 2.
int32_t driveLayoutFromText(const char* text)
{
    static const char* const names[] = {"Front", "Rear", "Four", "All"};
    static const int32_t codes[] = {1, 3, 2, 2};
    return layoutFromText(text, names, codes, 4);
}

// The codes are the values of QeCarEngineLayout, so the two must change together.
int32_t engineLayoutFromText(const char* text)
{
    static const char* const names[] = {"Unknown", "Transverse", "Inline", "Rear Transverse", "Rear Inline"};
    static const int32_t codes[] = {0, 1, 2, 3, 4};
    return layoutFromText(text, names, codes, 5);
}

// Slash-separated bit numbers; numbers above 127 lie outside the mask and are skipped.
void maskFromText(const char* text, uint32_t mask[4])
{
    // Any character that is not a digit separates numbers, so spaces or doubled slashes do no
    // harm. Bits are added to the mask without clearing it first; the caller supplies a zeroed
    // one. As an example, "3/40" sets bit 3 of word 0 and bit 8 of word 1.
    const char* p = text;
    while (*p != 0) {
        if (*p < '0' || *p > '9') {
            ++p;
            continue;
        }
        uint32_t bit = 0;
        while (*p >= '0' && *p <= '9') {
            // Stops the value growing once it reaches 1000, so a long run of digits cannot wrap
            // round to a valid bit number. The digits are still consumed, which keeps their tail
            // from being taken as a new number.
            if (bit < 1000)
                bit = bit * 10 + uint32_t(*p - '0');
            ++p;
        }
        if (bit < 128)
            mask[bit / 32] |= 1u << (bit % 32);
    }
}

// Names keep their first 63 characters.
void copyName(char (&out)[QE_CAR_NAME_LENGTH], const char* text)
{
    // One place is kept back for the terminator, and strnlen does not look beyond the characters
    // that can be stored.
    const size_t length = strnlen(text, QE_CAR_NAME_LENGTH - 1);
    std::memcpy(out, text, length);
    out[length] = 0;
}

} // namespace

// An item number outside the table gets the first row instead of an access past the end, so a
// caller that needs to know must check the number itself.
const QeCarHandlingItemDesc& qeCarHandlingItemDesc(QeCarHandlingItem item)
{
    return kItems[uint32_t(item) < QE_CAR_HANDLING_ITEMS ? uint32_t(item) : 0];
}

// Both ends of the version range are inclusive. A negative version, which a reader has until
// open() succeeds, contains no item at all. The steering table needs its presence flag as well as
// a matching version.
bool qeCarHandlingItemInFile(QeCarHandlingItem item, int32_t version, bool steeringTablePresent)
{
    const QeCarHandlingItemDesc& desc = qeCarHandlingItemDesc(item);
    if (version < 0 || version < desc.firstVersion || version > desc.lastVersion)
        return false;
    return item != Item::steering_table || steeringTablePresent;
}

// A linear search that ignores case. A null or unknown key gives Item::Count, which callers must
// test for before using the result as an index.
QeCarHandlingItem qeCarHandlingFindItem(const char* key)
{
    for (uint32_t i = 0; key != nullptr && i < QE_CAR_HANDLING_ITEMS; ++i)
        if (strcasecmp(kItems[i].key, key) == 0)
            return QeCarHandlingItem(i);
    return Item::Count;
}

// Turns a strength setting into a number that falls as the setting rises, by interpolating a table
// with one entry per 0.1. A setting of 0.25 gives x = 2.5, halfway between 32 and 16, so 24. Zero
// gives 1000000, and 1.0 or more gives 0.
float qeCarAssistStrength(float strength)
{
    static const float table[12] = {1000000.0f, 64.0f, 32.0f, 16.0f, 8.0f, 5.0f, 4.0f, 3.0f, 2.0f, 1.0f, 0.0f, 0.0f};
    // The table ends at 1.1; clamping keeps the last interpolation inside it (NaN counts as 0).
    const float clamped = strength >= 0.0f ? (strength <= 1.1f ? strength : 1.1f) : 0.0f;
    const float x = clamped * 10.0f;
    uint32_t i = uint32_t(x);
    // At the clamped top of 1.1, x is 11. Holding i at 10 makes the fraction 1 and reads the last
    // entry through i + 1, not one beyond it.
    if (i > 10)
        i = 10;
    const float f = x - float(i);
    return (1.0f - f) * table[i] + f * table[i + 1];
}

// ---- reader ----

QeCarHandlingReader::QeCarHandlingReader(const void* buffer, uint32_t bytes)
    : data(static_cast<const uint8_t*>(buffer)), size(buffer != nullptr ? bytes : 0), position(0), version(-1),
      captureNames(nullptr), captureCount(0), capturedValues{}, capturedOffsets{}
{
}

// Must succeed before any item is read: it checks the format, stores the version that decides
// which items exist, and moves the cursor past the header. On failure the version and position are
// left as they were.
QEerrno QeCarHandlingReader::open()
{
    if (size < kHeaderBytes) {
        qeTraceChannel("VEHICLE", "CTF table of %u bytes has no header\n", size);
        return qeSetErrno(QE_EILSEQ);
    }
    if (readU32(data) != QE_CTF_FORMAT) {
        qeTraceChannel("VEHICLE", "Unknown CTF version format\n");
        return qeSetErrno(QE_EFTYPE);
    }
    version = int32_t(readU32(data + 4));
    position = kHeaderBytes;
    return QE_OK;
}

// Call this before reading, because values are captured as they pass. The names are not copied, so
// the array and its strings must live until the last getCaptured(). Names beyond kMaxCaptures are
// dropped, and captures from an earlier list are forgotten.
void QeCarHandlingReader::setCaptureList(const char* const* names, uint32_t count)
{
    captureNames = names;
    captureCount = count < kMaxCaptures ? count : kMaxCaptures;
    // This offset marks a name whose value has not been read yet.
    for (uint32_t i = 0; i < kMaxCaptures; ++i)
        capturedOffsets[i] = 0xFFFFFFFFu;
}

// Called by readFloat() alone, so integers, texts and table entries are not captured. The loop
// goes on after a match, so a name listed twice fills both slots; a label read again replaces the
// earlier value.
void QeCarHandlingReader::capture(const char* label, float value, uint32_t offset)
{
    for (uint32_t i = 0; i < captureCount; ++i)
        if (label != nullptr && captureNames[i] != nullptr && strcasecmp(label, captureNames[i]) == 0) {
            capturedValues[i] = value;
            capturedOffsets[i] = offset;
        }
}

// Gives the value as it stood in the file, before any unit conversion, with its byte offset in the
// buffer. When it returns false, both outputs are untouched.
bool QeCarHandlingReader::getCaptured(const char* name, float* value, uint32_t* offset) const
{
    for (uint32_t i = 0; i < captureCount; ++i)
        if (name != nullptr && strcasecmp(name, captureNames[i]) == 0 && capturedOffsets[i] != 0xFFFFFFFFu) {
            *value = capturedValues[i];
            *offset = capturedOffsets[i];
            return true;
        }
    return false;
}

// A file older than firstVersion yields the default and the cursor does not move, since the item
// takes no space there. On a short buffer the cursor also stays where it was.
QEerrno QeCarHandlingReader::readFloat(const char* label, int32_t firstVersion, float defaultValue, float* out)
{
    if (version < firstVersion) {
        *out = defaultValue;
        return QE_OK;
    }
    // The subtraction is unsigned and relies on position not exceeding size. Each read keeps this
    // true by checking the remainder before it advances.
    if (size - position < 4)
        return qeSetErrno(QE_EILSEQ);
    *out = bitsToFloat(readU32(data + position));
    // Must come before the cursor advances, so that the offset is that of the value itself.
    capture(label, *out, position);
    position += 4;
    return QE_OK;
}

// Unlike readFloat() it takes no version or default; the caller decides beforehand whether the
// item is in the file.
QEerrno QeCarHandlingReader::readInt(int32_t* out)
{
    if (size - position < 4)
        return qeSetErrno(QE_EILSEQ);
    *out = int32_t(readU32(data + position));
    position += 4;
    return QE_OK;
}

// The terminator must lie within the remaining bytes, or the text is refused and the cursor stays.
// A text too long for the output is cut, but the cursor still passes all of it: 300 characters
// read into 256 bytes keep 255 and advance 301. An outSize of 0 just skips the text.
QEerrno QeCarHandlingReader::readText(char* out, uint32_t outSize)
{
    const void* end = std::memchr(data + position, 0, size - position);
    if (end == nullptr)
        return qeSetErrno(QE_EILSEQ);
    const uint32_t length = uint32_t(static_cast<const uint8_t*>(end) - (data + position));
    if (outSize > 0) {
        const uint32_t kept = length < outSize - 1 ? length : outSize - 1;
        std::memcpy(out, data + position, kept);
        out[kept] = 0;
    }
    position += length + 1;
    return QE_OK;
}

// A table is a signed count, one header float and then the entries. Entries beyond maxEntries are
// skipped, not stored, and fileCount reports the file's own count, so it is up to the caller to
// notice a table that is too short.
QEerrno QeCarHandlingReader::readTable(float* header, float* entries, uint32_t maxEntries, uint32_t* fileCount)
{
    if (size - position < 8)
        return qeSetErrno(QE_EILSEQ);
    const int32_t count = int32_t(readU32(data + position));
    // The product is taken in 64 bits, because a huge count times 4 could wrap in 32 bits and pass
    // the test. The 8 bytes subtracted are those already checked above.
    if (count < 0 || uint64_t(count) * 4 > uint64_t(size - position - 8))
        return qeSetErrno(QE_EILSEQ);
    *header = bitsToFloat(readU32(data + position + 4));
    const uint8_t* first = data + position + 8;
    for (uint32_t i = 0; i < uint32_t(count) && i < maxEntries; ++i)
        entries[i] = bitsToFloat(readU32(first + 4 * i));
    *fileCount = uint32_t(count);
    // Advances by the file's count, not the stored count, so the next item starts in the right
    // place. A table of 32 entries takes 136 bytes.
    position += 8 + 4 * uint32_t(count);
    return QE_OK;
}

// ---- record ----

bool QeCarHandling::flag(QeCarHandlingFlag which) const
{
    // Numbers outside 1 to 12 read as false. Index 0 has to be refused before the lookup, since
    // its entry is Item::Count and not a real item.
    const uint32_t n = uint32_t(which);
    return n >= 1 && n <= 12 && ints[uint32_t(kFlagItems[n])] != 0;
}

bool QeCarHandling::featureFlag(uint32_t bit) const
{
    // The range test comes first, which also keeps the shift below the width of the integer. Bits
    // 12 and above of the item read as false.
    return bit < 12 && (uint32_t(getInt(Item::feature_flags)) >> bit & 1u) != 0;
}

namespace {

// Fills one record from one reader in two phases: readItems() stores raw file values or defaults,
// then finish() converts and derives. It holds references to both, so it must not outlive them.
// The record has to be zeroed beforehand, because the phases leave some fields unset, such as
// wheelspinSign when the sign is positive.
struct HandlingBuilder {
    QeCarHandling& h;
    QeCarHandlingReader& reader;

    // The float slot of an item. An Int32 item read from the file lands in the separate ints
    // array, so its float slot stays 0 unless something converts it.
    float& v(Item item) { return h.values[uint32_t(item)]; }

    QEerrno readText(Item item)
    {
        // Longer texts are cut to 255 characters, while the reader still moves past the whole
        // text.
        char text[256];
        QEerrno err = reader.readText(text, sizeof text);
        if (err != QE_OK)
            return err;
        switch (item) {
        case Item::drive_layout: h.driveLayout = driveLayoutFromText(text); break;
        case Item::engine_layout: h.engineLayout = engineLayoutFromText(text); break;
        case Item::car_name: copyName(h.carName, text); break;
        case Item::second_name: copyName(h.secondName, text); break;
        case Item::mask_text_a: maskFromText(text, h.maskA); break;
        case Item::mask_text_b: maskFromText(text, h.maskB); break;
        // The text must be read even though it is dropped, or the next item would start in the
        // middle of it.
        default: break; // the skipped text
        }
        return QE_OK;
    }

    QEerrno readTable(Item item)
    {
        uint32_t count = 0;
        if (item == Item::power_curve) {
            QEerrno err = reader.readTable(&h.powerCurveStep, h.powerCurve, QE_CAR_POWER_CURVE_ENTRIES, &count);
            // A file with more entries is accepted and its surplus ignored. One with fewer is
            // refused, since the missing entries would otherwise stay 0 and read as no power at
            // those speeds.
            if (err == QE_OK && count < QE_CAR_POWER_CURVE_ENTRIES) {
                qeTraceChannel("VEHICLE", "CTF power curve has %u entries, needs %u\n", count,
                               QE_CAR_POWER_CURVE_ENTRIES);
                return qeSetErrno(QE_EILSEQ);
            }
            return err;
        }
        // The steering table is the one other item of table form, so no further test is needed.
        // The same rule on length applies.
        QEerrno err = reader.readTable(&h.steeringTableScale, h.steeringTable, QE_CAR_STEERING_ENTRIES, &count);
        if (err == QE_OK && count < QE_CAR_STEERING_ENTRIES) {
            qeTraceChannel("VEHICLE", "CTF steering table has %u entries, needs %u\n", count, QE_CAR_STEERING_ENTRIES);
            return qeSetErrno(QE_EILSEQ);
        }
        return err;
    }

    // One pass in file order, with no seeking: each item starts where the one before it ended, so
    // a wrong decision on whether an item is present would misread everything after it.
    QEerrno readItems()
    {
        const int32_t version = reader.getVersion();
        for (uint32_t i = 0; i < QE_CAR_HANDLING_ITEMS; ++i) {
            const Item item = Item(i);
            const QeCarHandlingItemDesc& desc = kItems[i];
            // Looked up again on each turn because the flag is itself an item, stored by this loop
            // before the steering table's turn comes. In versions below 13 the flag is absent and
            // its default of 0 rules the table out.
            const bool steering = h.ints[uint32_t(Item::steering_table_present)] != 0;
            if (!qeCarHandlingItemInFile(item, version, steering)) {
                // The default goes into both arrays, so it is found whichever way the item is
                // read. Before version 15, for example, suspension_pre_advance gets 1 in ints and
                // its flag reads as set.
                h.values[i] = desc.defaultValue;
                h.ints[i] = int32_t(desc.defaultValue);
                continue;
            }
            QEerrno err = QE_OK;
            switch (desc.form) {
            // The version was tested above, so 0 is passed to make the reader take the value from
            // the file.
            case QeCarHandlingForm::Float: err = reader.readFloat(desc.key, 0, desc.defaultValue, &h.values[i]); break;
            case QeCarHandlingForm::Int32: err = reader.readInt(&h.ints[i]); break;
            case QeCarHandlingForm::Text: err = readText(item); break;
            case QeCarHandlingForm::Table: err = readTable(item); break;
            }
            if (err != QE_OK) {
                qeTraceChannel("VEHICLE", "CTF table ends inside item \"%s\"\n", desc.key);
                return err;
            }
        }
        return QE_OK;
    }

    // Changes the file's units to those used at run time, in place. It must run exactly once per
    // read, since a second pass would scale the same values again. Defaults are converted along
    // with file values, so a table default is written in file units.
    void convertUnits()
    {
        static const Item degrees[] = {Item::front_castor, Item::front_peak_slip, Item::max_steering_lock,
                                       Item::rear_castor, Item::rear_peak_slip, Item::selfsteer_angle_threshold,
                                       Item::selfsteer_lowangle_threshold, Item::selfsteer_max_return_rate,
                                       Item::selfsteer_min_return_rate};
        // The default return rate of 999999 degrees becomes about 17453 radians and stays out of
        // reach as a limit.
        for (Item item : degrees)
            v(item) *= kDegreesToRadians;
        static const Item hundredths[] = {Item::downforce_proportion_front_bumper, Item::downforce_proportion_spoiler,
                                          Item::pad_auto_steer, Item::selfsteer_low_speeds};
        for (Item item : hundredths)
            v(item) *= 0.01f;
        v(Item::downforce_proportion_front_wing) *= 0.005f;
        // From degrees Celsius to kelvin, with 273 as the offset: the default of 25 becomes 298.
        v(Item::ambient_temperature) += 273.0f;
        // The file stores this point with 10 added, so 10.4 means 0.4. A stored 0 becomes -10,
        // which finish() takes as not given and replaces.
        v(Item::downforce_pressure_point_in_air_upwards) -= 10.0f;
        // Stored as the sine of the angle, not the angle: 30 degrees becomes 0.5.
        v(Item::road_angle_for_no_grip) = std::sin(v(Item::road_angle_for_no_grip) * kDegreesToRadians);
        v(Item::speed_for_full_starting_wheelspin) *= kMilesPerHourToMetresPerSecond;
        v(Item::speed_for_no_starting_wheelspin) *= kMilesPerHourToMetresPerSecond;
        // The file holds the extra amplification, so 0 there means a factor of 1.
        v(Item::visual_amplification_pitch) += 1.0f;
        v(Item::visual_amplification_roll) += 1.0f;
        v(Item::wear_rate_multiple) *= 1.5f;
        // This item is an integer percentage in the file. It moves to the float slot as a
        // fraction, 5 becoming 0.05, which is the form QeCarEngine::torque() multiplies by.
        v(Item::fuel_weight_factor) = float(h.getInt(Item::fuel_weight_factor)) * 0.01f;
        // Files before version 5 have one ride height adjustment, which serves both axles.
        if (h.version < 5)
            v(Item::ride_height_adjust_rear) = v(Item::ride_height_adjust_front);
        // From version 9 the file gives a total and a front share, and the two axle torques are
        // worked out here: 3000 with a bias of 0.6 gives 1800 front and 1200 rear. Older files
        // hold the axle torques directly, and these must not be overwritten.
        if (h.version >= 9) {
            const float total = v(Item::brake_torque_total);
            v(Item::brake_torque_front) = total * v(Item::brake_bias);
            v(Item::brake_torque_rear) = total * (1.0f - v(Item::brake_bias));
        }
    }

    // Nudges apart pairs of limits that are exactly equal, so that the difference between them is
    // not zero. It also settles values whose negative sign carries a meaning. It runs after
    // convertUnits(), so the speeds here are in m/s.
    void separateEqualValues()
    {
        // A negative delay means not given, as does the default of -1 before version 14. Half the
        // clutch's gear time stands in: 0.3 gives 0.15.
        if (v(Item::auto_clutch_gear_delay) < 0.0f)
            v(Item::auto_clutch_gear_delay) = v(Item::clutch_gear_time) * 0.5f;
        if (v(Item::speed_for_full_starting_wheelspin) == v(Item::speed_for_no_starting_wheelspin))
            v(Item::speed_for_full_starting_wheelspin) -= 0.001f;
        // The sign is a switch packed into the amount. A value of -0.4 becomes a loss of 0.4 with
        // wheelspinSign set to 1; otherwise the sign field keeps the 0 it was cleared to.
        if (v(Item::stating_wheelspin_grip_loss) < 0.0f) {
            v(Item::stating_wheelspin_grip_loss) = -v(Item::stating_wheelspin_grip_loss);
            h.wheelspinSign = 1;
        }
        if (v(Item::visual_vib_top_speed) == v(Item::visual_vib_bottom_speed))
            v(Item::visual_vib_top_speed) += 1.0f;
        if (v(Item::visual_vib_min_threshold) == v(Item::visual_vib_max_threshold))
            v(Item::visual_vib_max_threshold) += 0.1f;
        static const Item diffs[3][2] = {
            {Item::rear_diff_no_effect_rate, Item::rear_diff_full_effect_rate},
            {Item::centre_diff_no_effect_rate, Item::centre_diff_full_effect_rate},
            {Item::front_diff_no_effect_rate, Item::front_diff_full_effect_rate},
        };
        // The full-effect rate is the one that moves, so equal rates of 5 become 5 and 6 and the
        // no-effect point stays as authored.
        for (const auto& diff : diffs)
            if (v(diff[0]) == v(diff[1]))
                v(diff[1]) += 1.0f;
    }

    void storeSteeringTable()
    {
        // Without a table pad_min_lock keeps the value read from the file.
        if (h.ints[uint32_t(Item::steering_table_present)] == 0 || h.version < 13)
            return;
        float smallest = 0.0f;
        for (uint32_t i = 0; i < QE_CAR_STEERING_ENTRIES; ++i) {
            h.steeringTable[i] *= kDegreesToRadians;
            // The first entry seeds the minimum. Starting from 0 alone would give 0 for a table of
            // positive angles.
            if (i == 0 || h.steeringTable[i] < smallest)
                smallest = h.steeringTable[i];
        }
        // The table overrides the file's own minimum lock. A smallest entry of 10 degrees gives
        // about 0.175 radians.
        v(Item::pad_min_lock) = smallest;
    }

    // Files up to version 6 give one damping value per axle with multipliers, while later ones
    // give the fast and slow values directly. Filling in the later items here lets other code use
    // one set for all versions.
    void deriveOldDampers()
    {
        if (h.version < 0 || h.version > 6)
            return;
        const float front = v(Item::damping_front);
        const float rear = v(Item::damping_rear);
        const float frontRebound = v(Item::front_rebound_damper_multiplier);
        const float frontPost = v(Item::front_damper_post_zone_scale);
        const float rearPost = v(Item::rear_damper_post_zone_scale);
        const float rearRebound = v(Item::rebound_damping_multiple);
        // With damping 4000, rebound multiplier 1.5 and post-zone scale 0.5, slow rebound is 6000,
        // fast bump 2000 and fast rebound 3000. Slow bump has no item of its own here; the base
        // damping value is left unchanged.
        v(Item::front_slow_rebound) = front * frontRebound;
        v(Item::front_fast_bump) = front * frontPost;
        v(Item::front_fast_rebound) = front * frontPost * frontRebound;
        v(Item::rear_fast_bump) = rear * rearPost;
        v(Item::rear_fast_rebound) = rear * rearPost * rearRebound;
        v(Item::rear_slow_rebound) = rear * rearRebound;
    }

    // Torque is power over angular speed, so entry 0, at speed zero, is left out. With a step of
    // 50 rad/s, 80000 W at entry 4 gives 80000 / 200 = 400 N m. QeCarEngine::setup() finds its own
    // peak by the same rule, so a change to one belongs in the other.
    void derivePeakTorque()
    {
        float peak = 0.0f;
        for (uint32_t i = 1; i < QE_CAR_POWER_CURVE_ENTRIES; ++i) {
            const float torque = qeCarDivide(h.powerCurve[i], float(i) * h.powerCurveStep);
            if (torque > peak)
                peak = torque;
        }
        h.peakTorque = peak;
    }

    // Finds the spring rate from the shape of a loaded tyre. Load over pressure is the contact
    // area, and dividing by width gives the contact length. Taking that length as a chord of the
    // wheel's circle gives how far the tyre is squashed, and load over that depth is the rate.
    // With 3000 N, 30 psi, width 0.2 and radius 0.3, the contact is about 0.0725, the depth 0.0022
    // and the rate about 1.36 million N/m.
    float tyreSpringConstant(float load, float pressure, float width, float radius)
    {
        const float contact = qeCarDivide(qeCarDivide(load, pressure * kPascalsPerPsi), width);
        // A chord cannot be longer than the diameter, and beyond it the square root below would be
        // of a negative number. Such a tyre gets a rate of 0.
        if (contact >= 2.0f * radius)
            return 0.0f;
        return qeCarDivide(load, radius - std::sqrt(radius * radius - contact * contact / 4.0f));
    }

    // Works per wheel: com_z is the front axle's share of the weight, and the factor 0.5 splits an
    // axle between its two wheels. A 1200 kg car with com_z 0.5 puts 300 kg, or 2943 N, on each
    // wheel.
    void deriveTyres()
    {
        const float mass = v(Item::mass);
        const float comZ = v(Item::com_z);
        // Pressure and width enter the format at version 4, where the stored spring constants end.
        // Older files keep the constants they were read with.
        if (h.version >= 4) {
            v(Item::front_tyre_spring_constant) =
                tyreSpringConstant(mass * comZ * 0.5f * kGravity, v(Item::front_pressure), v(Item::front_width),
                                   v(Item::front_radius));
            v(Item::rear_tyre_spring_constant) =
                tyreSpringConstant(mass * (1.0f - comZ) * 0.5f * kGravity, v(Item::rear_pressure),
                                   v(Item::rear_width), v(Item::rear_radius));
        }
        // A product below zero comes only from a bad table; no damping rather than a NaN.
        const float front = comZ * mass * 0.5f * v(Item::tyre_damping_factor_front) * v(Item::front_tyre_spring_constant);
        const float rear =
            (1.0f - comZ) * mass * 0.5f * v(Item::tyre_damping_factor_rear) * v(Item::rear_tyre_spring_constant);
        // The form of critical damping, 2 * sqrt(stiffness * mass), with the tyre's factor inside
        // the root; a factor of 0.2 thus gives about 0.45 of critical, not 0.2. For 300 kg, 0.2
        // and 200000 N/m the result is about 6928. The spring constants must be final by now.
        h.tyreDampingFront = front > 0.0f ? 2.0f * std::sqrt(front) : 0.0f;
        h.tyreDampingRear = rear > 0.0f ? 2.0f * std::sqrt(rear) : 0.0f;
    }

    // The order matters. Units are converted first because the later steps compare and combine
    // converted values, and the pressure point test below depends on the offset having been taken
    // off.
    void finish()
    {
        convertUnits();
        separateEqualValues();
        storeSteeringTable();
        static const Item heights[] = {Item::visual_front_max_height, Item::visual_rear_max_height};
        // The negated comparison catches NaN as well as small and negative heights, so both end up
        // at 0.01 or more.
        for (Item item : heights)
            if (!(v(item) >= 0.01f))
                v(item) = 0.01f;
        deriveOldDampers();
        // Replaces both settings with table values, in place. After this they run the other way: a
        // larger number means a weaker setting.
        v(Item::atc_strength) = qeCarAssistStrength(v(Item::atc_strength));
        v(Item::abs_strength) = qeCarAssistStrength(v(Item::abs_strength));
        derivePeakTorque();
        // Reached by a stored value below 9, including 0. The point is then placed relative to
        // com_z: with com_z 0.5 and downforce_central 1.8 it becomes 0.5 - 0.1 = 0.4.
        if (v(Item::downforce_pressure_point_in_air_upwards) < -1.0f)
            v(Item::downforce_pressure_point_in_air_upwards) =
                v(Item::com_z) - qeCarDivide(0.18f, v(Item::downforce_central));
        deriveTyres();
        h.unitValue = 1.0f;
    }
};

} // namespace

// The reader must have been opened, since its version decides which items are expected. The record
// is left either complete or all zero, not partly filled, but the reader's cursor is not put back
// after a failure. Values that QeCarEngine::setup() copied earlier do not follow a new read.
QEerrno QeCarHandling::read(QeCarHandlingReader& reader)
{
    // Clearing by bytes needs the record to stay a plain data type; a member with a constructor or
    // a virtual method would be broken by it. Later steps count on these zeros, as the text masks
    // are filled by setting bits.
    std::memset(this, 0, sizeof *this);
    version = reader.getVersion();
    HandlingBuilder builder{*this, reader};
    QEerrno err = builder.readItems();
    if (err != QE_OK) {
        std::memset(this, 0, sizeof *this);
        return err;
    }
    builder.finish();
    return QE_OK;
}

} // namespace qevo
