// Handling tables written by the content tool from key=value text and read back: the versioned
// items, the conversions, the derived values and the refused files.
#include "engine/systems/vehicle/QeCarHandling.h"

#include "CtfWriter.h"
#include "base/core/QeErrno.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace qevo;
using Item = QeCarHandlingItem;

namespace {

constexpr float kDeg = 0.017453292519943295f;

// A power curve of 32 entries: torque i * step * 10 at entry i, so every entry gives peak 10.
std::string powerCurve(uint32_t entries, float step = 500.0f)
{
    // The first number is the curve step and the entries follow. With a step of 500, entry 2 is
    // 10000 W at 1000 rad/s, a torque of 10.
    std::string text = "power_curve = " + std::to_string(step);
    for (uint32_t i = 0; i < entries; ++i)
        text += " " + std::to_string(float(i) * step * 10.0f);
    return text + "\n";
}

std::vector<uint8_t> table(const std::string& text)
{
    std::vector<uint8_t> bytes;
    std::string error;
    // A fatal assertion cannot be used in a function that returns a value, so a failed write is
    // recorded and the bytes are returned as they are.
    EXPECT_TRUE(ctf::writeFromText(text, bytes, error)) << error;
    return bytes;
}

QEerrno readHandlingTable(const std::vector<uint8_t>& bytes, QeCarHandling& out)
{
    // The reader works on the caller's bytes, and an error from open() is returned before any item
    // is read.
    QeCarHandlingReader reader(bytes.data(), uint32_t(bytes.size()));
    QEerrno err = reader.open();
    return err != QE_OK ? err : out.read(reader);
}

QeCarHandling readHandling(const std::string& text)
{
    QeCarHandling h;
    // A refused table fails the test but still returns the handling, so the checks that follow it
    // may fail too.
    EXPECT_EQ(readHandlingTable(table(text), h), QE_OK) << text;
    return h;
}

} // namespace

TEST(QeCarHandling, VersionedItems)
{
    // The same text goes into both versions, and the version decides which of its keys end up in
    // the file. That is why the bias of 0.7 reads back as 0 from version 8.
    const std::string brakes = "brake_torque_front = 900\nbrake_torque_rear = 600\nbrake_bias = 0.7\n"
                               "brake_torque_total = 2000\n";
    // Version 8: no bias, total, ambient or ABS; the two old brake torques are read as they are.
    const QeCarHandling v8 = readHandling("version = 8\n" + brakes + powerCurve(32));
    EXPECT_FLOAT_EQ(v8.get(Item::brake_torque_front), 900.0f);
    EXPECT_FLOAT_EQ(v8.get(Item::brake_torque_rear), 600.0f);
    EXPECT_FLOAT_EQ(v8.get(Item::brake_bias), 0.0f);
    EXPECT_FLOAT_EQ(v8.get(Item::ambient_temperature), 298.0f); // 25 degrees
    EXPECT_FLOAT_EQ(v8.get(Item::abs_strength), 0.0f);          // strength 1 maps to 0
    // Version 9 on: the total split by the bias.
    const QeCarHandling v9 = readHandling("version = 9\n" + brakes + powerCurve(32));
    EXPECT_FLOAT_EQ(v9.get(Item::brake_torque_front), 1400.0f);
    EXPECT_FLOAT_EQ(v9.get(Item::brake_torque_rear), 600.0f);

    // The four old damper keys sit in a version 6 file (they shift what follows them) and not
    // in a version 7 one: damping 2 x multipliers 3, 5 and 7 give the derived dampers.
    const std::string dampers = "damping_front = 2\ndamping_rear = 2\nfront_rebound_damper_multiplier = 3\n"
                                "front_damper_post_zone_scale = 5\nrear_damper_post_zone_scale = 7\n"
                                "rebound_damping_multiple = 3\nmass = 1000\n";
    // Slow rebound is 2 x 3 = 6, and the post-zone scales give fast bumps of 2 x 5 = 10 and 2 x 7
    // = 14. Fast rebound takes both factors: 2 x 3 x 5 = 30 in front and 2 x 3 x 7 = 42 at the
    // rear.
    const QeCarHandling v6 = readHandling("version = 6\n" + dampers + powerCurve(32));
    EXPECT_FLOAT_EQ(v6.get(Item::front_slow_rebound), 6.0f);
    EXPECT_FLOAT_EQ(v6.get(Item::front_fast_bump), 10.0f);
    EXPECT_FLOAT_EQ(v6.get(Item::front_fast_rebound), 30.0f);
    EXPECT_FLOAT_EQ(v6.get(Item::rear_fast_bump), 14.0f);
    EXPECT_FLOAT_EQ(v6.get(Item::rear_fast_rebound), 42.0f);
    EXPECT_FLOAT_EQ(v6.get(Item::rear_slow_rebound), 6.0f);
    // The mass guards the layout: if the reader and the writer disagreed about the damper keys,
    // the items after them would be read from the wrong place.
    EXPECT_FLOAT_EQ(v6.get(Item::mass), 1000.0f);
    const QeCarHandling v7 = readHandling("version = 7\n" + dampers + powerCurve(32));
    EXPECT_FLOAT_EQ(v7.get(Item::front_rebound_damper_multiplier), 0.0f);
    EXPECT_FLOAT_EQ(v7.get(Item::front_slow_rebound), 0.0f);
    EXPECT_FLOAT_EQ(v7.get(Item::mass), 1000.0f);
    // Each key takes 4 bytes, so the version 6 table is 16 - 24 = 8 bytes shorter than the version
    // 7 one.
    EXPECT_EQ(table("version = 6\n" + powerCurve(32)).size(), table("version = 7\n" + powerCurve(32)).size() + 4 * 4 - 6 * 4)
        << "version 7 drops four old keys and adds six fast/slow damper keys";
}

TEST(QeCarHandling, TyreSpringConstants)
{
    const std::string tyres = "mass = 1000\ncom_z = 0.5\nfront_pressure = 30\nrear_pressure = 30\nfront_width = 0.2\n"
                              "rear_width = 0.2\nfront_radius = 0.3\nrear_radius = 0.3\n"
                              "front_tyre_spring_constant = 12345\nrear_tyre_spring_constant = 23456\n";
    // Up to version 3 the constants in the file count. From version 4 on the same two keys in the
    // text have no effect, and the constants are worked out from load, pressure and tyre size.
    const QeCarHandling v3 = readHandling("version = 3\n" + tyres + powerCurve(32));
    EXPECT_FLOAT_EQ(v3.get(Item::front_tyre_spring_constant), 12345.0f);
    EXPECT_FLOAT_EQ(v3.get(Item::rear_tyre_spring_constant), 23456.0f);
    // Version 4: load 1000 x 0.5 x 0.5 x 9.81 = 2452.5 N, contact q = 2452.5 / (30 x 6894.7573)
    // / 0.2 = 0.05929 m, k = L / (r - sqrt(r^2 - q^2 / 4)).
    const QeCarHandling v4 = readHandling("version = 4\n" + tyres + powerCurve(32));
    const double load = 2452.5, q = load / (30.0 * 6894.7573) / 0.2;
    // The tyre gives way by 0.3 - 0.29853 = 0.00147 m, so k is about 1.67 million N/m. That small
    // difference of two close numbers magnifies rounding, and the comparison allows one part in a
    // thousand.
    const double k = load / (0.3 - std::sqrt(0.09 - q * q / 4.0));
    EXPECT_NEAR(v4.get(Item::front_tyre_spring_constant), k, k * 1e-3);
    EXPECT_NEAR(v4.get(Item::rear_tyre_spring_constant), k, k * 1e-3);
    // The damping factor is absent before version 6 and takes its default 0.2 there.
    EXPECT_NEAR(v4.tyreDampingFront, 2.0 * std::sqrt(0.5 * 1000 * 0.5 * 0.2 * k), 1.0);
    // The damping is 2 x sqrt(m x factor x k) with m = 0.5 x 1000 x 0.5 = 250 kg on one wheel. The
    // default 0.2 gives about 18280, and 0.5 gives about 28900.
    const QeCarHandling v6 = readHandling("version = 6\ntyre_damping_factor_front = 0.5\n" + tyres + powerCurve(32));
    EXPECT_NEAR(v6.tyreDampingFront, 2.0 * std::sqrt(0.5 * 1000 * 0.5 * 0.5 * k), 1.0);
    // Zero pressure and width go through the divisor rule: no infinity, no NaN.
    const QeCarHandling zero = readHandling("version = 18\nmass = 1000\n" + powerCurve(32));
    EXPECT_TRUE(std::isfinite(zero.get(Item::front_tyre_spring_constant)));
    EXPECT_TRUE(std::isfinite(zero.tyreDampingFront));
}

TEST(QeCarHandling, DefaultsOfOldVersions)
{
    // Version 15 holds no self-steer return rates, so they take huge defaults, given in degrees
    // and stored in radians: about 17453. It does hold its own rear ride height.
    const QeCarHandling v15 = readHandling("version = 15\nride_height_adjust_front = 0.04\nride_height_adjust_rear = 0.09\n" +
                                   powerCurve(32));
    EXPECT_NEAR(v15.get(Item::selfsteer_max_return_rate), 999999.0f * kDeg, 1.0f);
    EXPECT_NEAR(v15.get(Item::selfsteer_min_return_rate), 999998.0f * kDeg, 1.0f);
    EXPECT_FLOAT_EQ(v15.get(Item::ride_height_adjust_rear), 0.09f);
    const QeCarHandling v4 = readHandling("version = 4\nride_height_adjust_front = 0.04\nride_height_adjust_rear = 0.09\n" +
                                  powerCurve(32));
    // A version 4 file has one ride height adjustment for both ends, so the rear takes the front's
    // 0.04 and the 0.09 in the text is dropped.
    EXPECT_FLOAT_EQ(v4.get(Item::ride_height_adjust_rear), 0.04f);
    // A negative version holds no items at all.
    QeCarHandling none;
    // No power curve is given either, and the read still succeeds; what the handling holds
    // afterwards are defaults.
    EXPECT_EQ(readHandlingTable(table("version = -1\n"), none), QE_OK);
    EXPECT_FLOAT_EQ(none.get(Item::gear_all_downshift_multiple), 0.75f);
    EXPECT_TRUE(none.flag(QeCarHandlingFlag::SuspensionPreAdvance));
}

TEST(QeCarHandling, ConversionsAndDerivedValues)
{
    // The text aims at the edges of the conversions: equal speeds and equal rates, a negative
    // delay, a mask bit out of range, a name too long for its field and a layout in capitals.
    const QeCarHandling h = readHandling(
        "max_steering_lock = 30\nambient_temperature = 20\nvisual_front_max_height = 0\nwear_rate_multiple = 2\n"
        "stating_wheelspin_grip_loss = -0.4\nspeed_for_full_starting_wheelspin = 10\n"
        "speed_for_no_starting_wheelspin = 10\nrear_diff_no_effect_rate = 3\nrear_diff_full_effect_rate = 3\n"
        "downforce_pressure_point_in_air_upwards = 5\ncom_z = 0.45\ndownforce_central = 0\n"
        "auto_clutch_gear_delay = -1\nclutch_gear_time = 0.3\nfuel_capacity = 60\nfuel_weight_factor = 70\n"
        "drive_layout = rear\nengine_layout = REAR INLINE\nmask_text_a = 0/5/127/128/64\n"
        "car_name = " + std::string(80, 'n') + "\nfeature_flags = 5\nboost_fitted = 1\nsolid_axle_bits = 2\n"
        "rear_steering_mode = 1\nsteering_table_present = 1\n"
        "steering_table = 2 10 9 8 7 6 5 4 3 2 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n" +
        powerCurve(32));
    EXPECT_NEAR(h.get(Item::max_steering_lock), 30.0f * kDeg, 1e-6f);
    EXPECT_FLOAT_EQ(h.get(Item::ambient_temperature), 293.0f);
    EXPECT_FLOAT_EQ(h.get(Item::visual_front_max_height), 0.01f);
    EXPECT_FLOAT_EQ(h.get(Item::wear_rate_multiple), 3.0f);
    // Only the size is stored in the item. The minus sign of -0.4 is kept apart in wheelspinSign.
    EXPECT_FLOAT_EQ(h.get(Item::stating_wheelspin_grip_loss), 0.4f);
    EXPECT_EQ(h.wheelspinSign, 1);
    // Both speeds are 10 mph, 4.4704 m/s. The full-wheelspin speed is moved 0.001 below the other,
    // so the span between them is not zero.
    EXPECT_NEAR(h.get(Item::speed_for_full_starting_wheelspin), 10.0f * 0.44704f - 0.001f, 1e-5f);
    // The two rates were both 3; the full-effect rate is raised by 1 to keep a span between them.
    EXPECT_FLOAT_EQ(h.get(Item::rear_diff_full_effect_rate), 4.0f);
    // 5 - 10 = -5 lies below -1; with no central downforce the divisor rule gives com_z - 0.
    EXPECT_FLOAT_EQ(h.get(Item::downforce_pressure_point_in_air_upwards), 0.45f);
    // The delay of -1 comes out as 0.15, half of the clutch_gear_time of 0.3.
    EXPECT_FLOAT_EQ(h.get(Item::auto_clutch_gear_delay), 0.15f);
    EXPECT_FLOAT_EQ(h.fuelCapacity(), 60.0f);
    EXPECT_FLOAT_EQ(h.get(Item::fuel_weight_factor), 0.7f);
    EXPECT_EQ(h.driveLayout, int32_t(QeCarDriveLayout::Rear));
    EXPECT_EQ(h.engineLayout, 4);
    // Each number in the mask text names a bit, 32 to a word. Bits 0 and 5 give 0x21, 64 is bit 0
    // of word 2, and 127 is the top bit of word 3. The 128 lies past that word and sets nothing in
    // it.
    EXPECT_EQ(h.maskA[0], 0x21u);
    EXPECT_EQ(h.maskA[2], 1u);
    EXPECT_EQ(h.maskA[3], 0x80000000u);
    // The 80 letters are cut to 63, which leaves room for the terminator in a field of 64.
    EXPECT_EQ(std::strlen(h.carName), 63u);
    // The flags value 5 is binary 101, so bits 0 and 2 are set and bit 1 is not.
    EXPECT_TRUE(h.featureFlag(0));
    EXPECT_FALSE(h.featureFlag(1));
    EXPECT_TRUE(h.featureFlag(2));
    EXPECT_TRUE(h.flag(QeCarHandlingFlag::Boost));
    EXPECT_FALSE(h.flag(QeCarHandlingFlag::Turbo));
    EXPECT_EQ(h.valueA(), 1);
    EXPECT_EQ(h.valueB(), 2);
    // The first number of the table is its scale and the 25 after it are angles in degrees. The
    // pad's smallest lock matches the smallest of them, 1 degree.
    EXPECT_FLOAT_EQ(h.steeringTableScale, 2.0f);
    EXPECT_NEAR(h.steeringTable[0], 10.0f * kDeg, 1e-6f);
    EXPECT_NEAR(h.get(Item::pad_min_lock), 1.0f * kDeg, 1e-6f);
    EXPECT_FLOAT_EQ(h.powerCurveStep, 500.0f);
    EXPECT_FLOAT_EQ(h.peakTorque, 10.0f);
    EXPECT_FLOAT_EQ(h.unitValue, 1.0f);
}

TEST(QeCarHandling, AssistTable)
{
    struct Case { float strength; float stored; };
    // The stored value falls as the strength rises, from 1000000 at 0 to 0 at 1. Strengths above 1
    // count as 1; negative ones and NaN count as 0.
    const Case cases[] = {{0.0f, 1000000.0f}, {0.5f, 5.0f}, {1.0f, 0.0f}, {0.15f, 48.0f},
                          {1.1f, 0.0f}, {1.5f, 0.0f}, {-0.5f, 1000000.0f}, {NAN, 1000000.0f}};
    for (const Case& c : cases)
        EXPECT_NEAR(qeCarAssistStrength(c.strength), c.stored, 1e-3f) << c.strength;
    const QeCarHandling h = readHandling("abs_strength = 1.5\natc_strength = 0.5\n" + powerCurve(32));
    EXPECT_FLOAT_EQ(h.get(Item::abs_strength), 0.0f);
    EXPECT_FLOAT_EQ(h.get(Item::atc_strength), 5.0f);
}

TEST(QeCarHandling, MalformedTablesAreRefused)
{
    const std::vector<uint8_t> good = table("mass = 900\n" + powerCurve(32));
    struct Case { const char* name; std::vector<uint8_t> bytes; QEerrno expect; };
    std::vector<Case> cases = {
        {"empty", {}, QE_EILSEQ},
        {"header only part", std::vector<uint8_t>(good.begin(), good.begin() + 6), QE_EILSEQ},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 9), QE_EILSEQ},
        {"31-entry power curve", table(powerCurve(31)), QE_EILSEQ},
        {"format 99", table("format = 99\n" + powerCurve(32)), QE_EFTYPE},
        {"short steering table", table("steering_table_present = 1\nsteering_table = 1 2 3\n" + powerCurve(32)),
         QE_EILSEQ},
    };
    // A text without its terminator: the header, the 29 items before the skipped text, then 'x'.
    std::vector<uint8_t> unterminated = table(powerCurve(32));
    // The cut leaves 8 + 4 x 28 = 120 bytes, and the single letter added after them has no zero
    // behind it, so the text would run past the end.
    unterminated.resize(8 + 4 * 28);
    unterminated.push_back('x');
    cases.push_back({"text past the end", unterminated, QE_EILSEQ});
    // A table count far beyond the remaining bytes.
    std::vector<uint8_t> huge = table(powerCurve(32));
    // The search moves byte by byte because texts in the table can put later values at any offset;
    // for the same reason the values are copied out with memcpy. The first 32 after the header is
    // taken as the count.
    for (size_t i = 0; i + 4 < huge.size(); ++i) {
        uint32_t value;
        std::memcpy(&value, &huge[i], 4);
        if (value == 32 && i > 8) {
            // At 4 bytes an entry this count needs 2^32 bytes, which wraps to 0 in 32 bits. A size
            // check done by that product would let it pass.
            const uint32_t big = 0x40000000u;
            std::memcpy(&huge[i], &big, 4);
            break;
        }
    }
    cases.push_back({"count past the end", huge, QE_EILSEQ});
    for (const Case& c : cases) {
        QeCarHandling h;
        h.values[0] = 123.0f;
        QeErrnoScope scope;
        EXPECT_EQ(readHandlingTable(c.bytes, h), c.expect) << c.name;
        // The clearing is checked only for malformed tables with a complete header of 8 bytes, not
        // for a refused format.
        if (c.expect == QE_EILSEQ && c.bytes.size() >= 8) {
            EXPECT_EQ(h.values[uint32_t(Item::mass)], 0.0f) << c.name << ": nothing half-read is kept";
        }
    }
}

TEST(QeCarHandling, CaptureListKeepsValueAndPosition)
{
    const std::vector<uint8_t> bytes = table("air_resistance_x = 0.3\nMASS = 1234\n" + powerCurve(32));
    QeCarHandlingReader reader(bytes.data(), uint32_t(bytes.size()));
    // The name is written in three ways, MASS in the text, Mass in the list and mass in the
    // lookup, so names must match whatever their case. The list is set before open().
    const char* const names[] = {"Mass", "abs_strength"};
    reader.setCaptureList(names, 2);
    ASSERT_EQ(reader.open(), QE_OK);
    QeCarHandling h;
    ASSERT_EQ(h.read(reader), QE_OK);
    float value = 0.0f;
    uint32_t offset = 0;
    ASSERT_TRUE(reader.getCaptured("mass", &value, &offset));
    EXPECT_FLOAT_EQ(value, 1234.0f);
    // The offset counts from the start of the table's bytes, so the value can be found again in
    // the file itself.
    float inFile;
    std::memcpy(&inFile, &bytes[offset], 4);
    EXPECT_FLOAT_EQ(inFile, 1234.0f);
    // This key is not in the text, so the 1 comes from the default the writer put in the file. The
    // item itself holds 0 after the mapping.
    EXPECT_TRUE(reader.getCaptured("abs_strength", &value, &offset));
    EXPECT_FLOAT_EQ(value, 1.0f) << "captured before the assist mapping";
}
