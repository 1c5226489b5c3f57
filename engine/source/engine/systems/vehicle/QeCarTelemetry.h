// A car's telemetry for the MechEditor: a record of 79 values filled at every sub-step of the
// tyre solver and handed to a sink (the editor channel), which posts it without waiting; a sample the
// sink cannot take is dropped and counted, so a car job never waits on the tool. The record is
// started and freed on the update thread, filled in the car's job.
#pragma once
#include <cstdint>

namespace qevo {

static constexpr uint32_t QE_CAR_TELEMETRY_VALUES = 79;
static constexpr uint32_t QE_CAR_TELEMETRY_PAYLOAD_BYTES = 316; // the sequence number and values 0..77
static constexpr uint32_t QE_CAR_TELEMETRY_SAMPLES = 10000;     // the budget of one request

// Where each value sits (per wheel: four slots in wheel order). Slots not listed stay 0.
enum QeCarTelemetrySlot : uint32_t {
    QE_CAR_TELEMETRY_WHEEL_SPIN = 0,   // rad/s
    QE_CAR_TELEMETRY_COMPRESSION = 4,  // m
    QE_CAR_TELEMETRY_ANTI_ROLL = 8,    // N, the suspension force's three parts
    QE_CAR_TELEMETRY_SPRING = 12,
    QE_CAR_TELEMETRY_DAMPER = 16,
    QE_CAR_TELEMETRY_WHEEL_LOAD = 20,  // N on the ground
    QE_CAR_TELEMETRY_DRIVE_TORQUE = 24, // N m through the clutch: the wheel's share
    QE_CAR_TELEMETRY_SLIDE_SPEED = 28, // the normalised slip beyond the friction circle
    QE_CAR_TELEMETRY_CLUTCH_PEDAL = 32, // control 7
    QE_CAR_TELEMETRY_GEAR = 33,
    QE_CAR_TELEMETRY_THROTTLE = 34,
    QE_CAR_TELEMETRY_BRAKE = 35,
    QE_CAR_TELEMETRY_ENGINE_SPEED = 36, // rad/s
    QE_CAR_TELEMETRY_CLUTCH_TORQUE = 37, // N m at the wheels, 0 out of gear
    QE_CAR_TELEMETRY_ENGINE_TORQUE = 46, // N m
};

// Takes one sample's payload (QE_CAR_TELEMETRY_PAYLOAD_BYTES) from a car job. Must not wait:
// false when the sample cannot be taken now.
class QeCarTelemetrySink {
public:
    virtual ~QeCarTelemetrySink();
    // False while nobody can hear the samples: they are neither sent nor counted.
    virtual bool telemetryListened() const = 0;
    virtual bool postTelemetry(const uint8_t* payload, uint32_t length) = 0;
};

struct QeCarTelemetry {
    QeCarTelemetrySink* sink;
    uint32_t sequence;  // of the next sample
    uint32_t budget;    // samples left; at 0 the record is spent
    uint32_t dropped;   // samples the sink could not take
    float values[QE_CAR_TELEMETRY_VALUES];
};

} // namespace qevo
