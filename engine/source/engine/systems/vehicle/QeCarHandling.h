// The handling table: the positional items of the binary CTF file (one table shared by the
// reader and the content tool that writes the files), the bounded reader over a buffer and the
// handling record each car copies. The record holds every item after its conversion; nothing in
// it points into the buffer it was read from.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {

enum class QeCarHandlingForm : uint8_t {
    Float, // 4 bytes, IEEE single
    Int32, // 4 bytes, little-endian; a flag is set when not 0
    Text,  // bytes up to and including a terminating 0
    Table, // 32-bit count n, a float header, n floats
};

// Every item of the file, in file order; keyed items carry their key's name.
enum class QeCarHandlingItem : uint16_t {
    abs_strength,
    air_density_multiple,
    air_resistance_x,
    air_resistance_y,
    air_resistance_z,
    ambient_temperature,
    anti_roll_front,
    anti_roll_rear,
    atc_strength,
    auto_clutch_full_point,
    auto_clutch_gear_delay,
    auto_clutch_zero_point,
    boost_fitted,
    brake_torque_front,
    brake_torque_rear,
    brake_bias,
    brake_torque_total,
    bumpy_surface_factor,
    camber_back_left,
    camber_back_right,
    camber_front_left,
    camber_front_right,
    centre_diff_full_effect_rate,
    centre_diff_max_torque,
    centre_diff_no_effect_rate,
    chase_cam_velocity_prop,
    clutch_gear_time,
    clutch_lift_rate,
    clutch_max_torque,
    skipped_text,
    com_y,
    com_z,
    damping_front,
    damping_rear,
    diff_off_throttle_multiplier,
    yaw_damping,
    downforce_central,
    downforce_directionality,
    downforce_pressure_point,
    downforce_pressure_point_in_air,
    downforce_pressure_point_in_air_upwards,
    downforce_proportion_front_bumper,
    downforce_proportion_front_wing,
    downforce_proportion_spoiler,
    downforce_rear_and_front,
    engine_braking_release,
    drive_layout,
    engine_friction,
    engine_inertia,
    engine_layout,
    feature_flags,
    rear_steering_mode,
    front_burst_tyre_grip_multiple,
    front_castor,
    front_damper_post_zone_scale,
    front_damper_zone_division,
    front_diff_full_effect_rate,
    front_diff_max_torque,
    front_diff_no_effect_rate,
    front_fast_bump,
    front_fast_rebound,
    front_peak_slip,
    front_peak_tyre_depth,
    front_pressure,
    front_radius,
    front_rebound_damper_multiplier,
    spare_flag_1,
    front_roll_centre,
    front_rolling_resistance,
    front_slow_rebound,
    front_tyre_spring_constant,
    front_visual_camber,
    front_visual_sqsh_cam,
    front_visual_sqsh_lin,
    front_visual_sqsh_quad,
    front_visual_stch_cam,
    front_visual_stch_lin,
    front_visual_stch_quad,
    front_width,
    fuel_capacity,
    fuel_weight_factor,
    gear_1st,
    gear_1st_downshift_multiple,
    gear_2nd,
    gear_3rd,
    gear_4th,
    gear_5th,
    gear_6th,
    gear_7th,
    gear_8th,
    gear_all_downshift_multiple,
    gear_change_throttle_off_time,
    gear_change_throttle_on_time,
    gear_reverse,
    grip_front,
    grip_rear,
    handbrake_grip_loss,
    handbrake_strength_multiple,
    turbo_fitted,
    high_speed_for_steering_rate,
    high_speed_steering_rate,
    idle_rate,
    inertia_x,
    inertia_y,
    inertia_z,
    jumpassist_fall_rate,
    jumpassist_multiple_cap,
    jumpassist_third,
    roll_pitch_limiter,
    steering_table_present,
    solid_axle_bits,
    low_speed_for_steering_rate,
    low_speed_steering_rate,
    lowspeed_engine_momentum_boost,
    magic_brake,
    mass,
    max_steering_lock,
    max_wheel_height_front,
    max_wheel_height_rear,
    min_wheel_height_front,
    min_wheel_height_rear,
    car_name,
    smart_downshift,
    pad_auto_steer,
    pad_linearity,
    steering_table,
    pad_min_lock,
    low_speed_creep,
    power_curve,
    rear_burst_tyre_grip_multiple,
    rear_castor,
    rear_damper_post_zone_scale,
    rear_damper_zone_division,
    rear_diff_full_effect_rate,
    rear_diff_max_torque,
    rear_diff_no_effect_rate,
    rear_drive_proportion,
    rear_fast_bump,
    rear_fast_rebound,
    rear_peak_slip,
    rear_peak_tyre_depth,
    rear_pressure,
    rear_radius,
    spare_flag_2,
    rear_roll_centre,
    rear_rolling_resistance,
    rear_slow_rebound,
    rear_tyre_spring_constant,
    rear_visual_camber,
    rear_visual_sqsh_cam,
    rear_visual_sqsh_lin,
    rear_visual_sqsh_quad,
    rear_visual_stch_cam,
    rear_visual_stch_lin,
    rear_visual_stch_quad,
    rear_width,
    rebound_damping_multiple,
    rev_limit,
    reverse_to_1st_transition_speed,
    ride_height_adjust_front,
    ride_height_adjust_rear,
    road_angle_for_no_grip,
    selfsteer_angle_threshold,
    spare_flag_3,
    selfsteer_low_speeds,
    selfsteer_lowangle_threshold,
    selfsteer_max_return_rate,
    selfsteer_min_return_rate,
    selfsteer_only_if_correcting,
    selfsteer_only_when_needed,
    selfsteer_rule,
    selfsteer_speed_threshold,
    skidding_grip_drop,
    speed_for_full_pad_lock,
    speed_for_full_starting_wheelspin,
    speed_for_no_starting_wheelspin,
    starter_motor_strength_multiple,
    stating_wheelspin_grip_loss,
    steering_rate_to_centre_mult,
    steering_rate_to_desired_mult,
    suspension_strength_front,
    suspension_strength_rear,
    toe_in_front,
    toe_in_rear,
    mask_text_a,
    mask_text_b,
    tyre_damping_factor_front,
    tyre_damping_factor_rear,
    tyre_inertia_multiple_with_drift_steer,
    tyre_inertias_high_speed,
    tyre_inertias_lowest_speed,
    tyre_inertias_mid_speed,
    tyre_patch_shape_front,
    tyre_patch_shape_rear,
    tyre_patch_temp_road_rate,
    tyre_patch_temp_roll_rate,
    tyre_patch_temp_spread_rate,
    tyre_patch_temp_work_rate,
    tyre_x_inertia_multiple_high,
    tyre_x_inertia_multiple_mid,
    tyre_y_inertia_multiple_high,
    tyre_y_inertia_multiple_mid,
    tyre_z_inertia_multiple_high,
    tyre_z_inertia_multiple_mid,
    suspension_pre_advance,
    second_name,
    visual_acc_cap_pitch,
    visual_acc_cap_roll,
    visual_acc_new_rate,
    visual_acc_scale_pitch,
    visual_acc_scale_roll,
    visual_amplification_pitch,
    visual_amplification_roll,
    visual_front_max_height,
    visual_rear_max_height,
    visual_turn_rate,
    visual_vib_bottom_amount,
    visual_vib_bottom_speed,
    visual_vib_frequency,
    visual_vib_interval,
    visual_vib_max_threshold,
    visual_vib_min_threshold,
    visual_vib_top_amount,
    visual_vib_top_speed,
    visual_wheel_xv_limit,
    wear_rate_multiple,
    weather_power_multiple,
    weight_grip_power,
    wheel_inertia_front,
    wheel_inertia_rear,
    wheel_max_side_shift,
    wheel_side_force_to_shift,
    wiper_cycle_offset,
    Count
};

static constexpr uint32_t QE_CTF_FORMAT = 100;
static constexpr int32_t QE_CTF_HIGHEST_VERSION = 18;
static constexpr uint32_t QE_CAR_HANDLING_ITEMS = uint32_t(QeCarHandlingItem::Count);
static constexpr uint32_t QE_CAR_STEERING_ENTRIES = 25;
static constexpr uint32_t QE_CAR_POWER_CURVE_ENTRIES = 32;
static constexpr uint32_t QE_CAR_NAME_LENGTH = 64;

struct QeCarHandlingItemDesc {
    const char* key;
    QeCarHandlingForm form;
    int16_t firstVersion; // absent from files of a lower version
    int16_t lastVersion;  // absent from files of a higher version
    float defaultValue;   // as the file would hold it, before conversion
};

const QeCarHandlingItemDesc& qeCarHandlingItemDesc(QeCarHandlingItem item);
// Whether a file of `version` holds the item (the steering table also needs its flag).
bool qeCarHandlingItemInFile(QeCarHandlingItem item, int32_t version, bool steeringTablePresent);
// The item of that key (compared without regard to case); Count when none.
QeCarHandlingItem qeCarHandlingFindItem(const char* key);

// The int32 flag items numbered in file order, "steering table present" left out.
enum class QeCarHandlingFlag : uint8_t {
    Boost = 1,
    YawDamping = 2,
    EngineBrakingRelease = 3,
    Spare1 = 4,
    Turbo = 5,
    RollPitchLimiter = 6,
    SmartDownshift = 7,
    Creep = 8,
    Spare2 = 9,
    Spare3 = 10,
    SelfSteerRule = 11,
    SuspensionPreAdvance = 12,
};

enum class QeCarDriveLayout : int32_t { None = 0, Front = 1, All = 2, Rear = 3 };

// Bounded cursor over a CTF buffer. Every read checks the bytes left; a read past the end gives
// 86 and leaves the cursor where it was. Labels in the capture list are matched without regard
// to case and keep the value and its byte position (for a tool that edits one value in place).
class QeCarHandlingReader {
public:
    static constexpr uint32_t kMaxCaptures = 8;

    // The buffer stays the caller's and must outlive the reader.
    QeCarHandlingReader(const void* data, uint32_t size);

    // Checks the format number (79 and the trace "Unknown CTF version format" for another, 86
    // for a buffer shorter than the header) and reads the version.
    QEerrno open();
    int32_t getVersion() const { return version; }
    uint32_t getPosition() const { return position; }

    // `names` must outlive the reader; at most kMaxCaptures are kept.
    void setCaptureList(const char* const* names, uint32_t count);
    // false when the label was not read.
    bool getCaptured(const char* name, float* value, uint32_t* offset) const;

    // The default, without moving, when the file's version is below firstVersion.
    QEerrno readFloat(const char* label, int32_t firstVersion, float defaultValue, float* out);
    QEerrno readInt(int32_t* out);
    // Copies up to outSize - 1 characters and a terminator; the whole text is consumed. 86 when
    // no terminator lies inside the buffer.
    QEerrno readText(char* out, uint32_t outSize);
    // Stores the header and up to maxEntries entries and gives the count the file held; 86 for
    // a negative count or one that runs past the buffer.
    QEerrno readTable(float* header, float* entries, uint32_t maxEntries, uint32_t* fileCount);

private:
    void capture(const char* label, float value, uint32_t offset);

    const uint8_t* data;
    uint32_t size;
    uint32_t position;
    int32_t version;
    const char* const* captureNames;
    uint32_t captureCount;
    float capturedValues[kMaxCaptures];
    uint32_t capturedOffsets[kMaxCaptures]; // 0xFFFFFFFF: not read
};

// The handling record. Float items live in `values` after their conversion (degrees become
// radians, Celsius kelvin, and so on), int32 items in `ints`; the texts, masks and tables have
// their own fields, followed by the values the reader derives.
struct QeCarHandling {
    float values[QE_CAR_HANDLING_ITEMS];
    int32_t ints[QE_CAR_HANDLING_ITEMS];
    int32_t version;
    char carName[QE_CAR_NAME_LENGTH];
    char secondName[QE_CAR_NAME_LENGTH];
    int32_t driveLayout;  // QeCarDriveLayout
    int32_t engineLayout; // 0 unknown, 1 transverse, 2 inline, 3 rear transverse, 4 rear inline
    uint32_t maskA[4];    // 128 bits, bit n in word n / 32
    uint32_t maskB[4];
    float steeringTable[QE_CAR_STEERING_ENTRIES]; // radians
    float steeringTableScale;
    float powerCurve[QE_CAR_POWER_CURVE_ENTRIES];
    float powerCurveStep;
    float tyreDampingFront;
    float tyreDampingRear;
    float peakTorque;
    float unitValue; // always 1
    uint8_t wheelspinSign;
    float spare[6];

    float get(QeCarHandlingItem item) const { return values[uint32_t(item)]; }
    int32_t getInt(QeCarHandlingItem item) const { return ints[uint32_t(item)]; }
    bool flag(QeCarHandlingFlag which) const;
    bool featureFlag(uint32_t bit) const; // bits 0 to 11 of the feature flags
    int32_t valueA() const { return getInt(QeCarHandlingItem::rear_steering_mode); }
    int32_t valueB() const { return getInt(QeCarHandlingItem::solid_axle_bits); }
    float fuelCapacity() const { return float(getInt(QeCarHandlingItem::fuel_capacity)); }

    // Zero-fills the record and reads every item from an opened reader. On an error the record
    // is left zero-filled (the caller keeps no half-read table).
    QEerrno read(QeCarHandlingReader& reader);
};

// The assist table of abs_strength and atc_strength; strengths are clamped into 0..1.1.
float qeCarAssistStrength(float strength);

} // namespace qevo
