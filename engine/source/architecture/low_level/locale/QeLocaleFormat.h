// Value formatting for display: numbers, percentages, times, distances, speeds, race positions
// and points, with the language's digit separator, decimal mark and unit words taken from its
// string tables. The largest float (kQeNoValue) means "no value" and prints "-"; so do NaN
// and the infinities.
#pragma once
#include <cstdint>

namespace qevo {

const float kQeNoValue = 3.4028235e38f;

enum QeFormatKind : int32_t {
    QE_FORMAT_NUMBER = 0,
    QE_FORMAT_PERCENT = 1,
    QE_FORMAT_TIME = 2,     // seconds
    QE_FORMAT_DISTANCE = 3, // metres
    QE_FORMAT_SPEED = 4,    // metres per second, shown in km/h
    QE_FORMAT_POSITION = 5, // race position 0-11
    QE_FORMAT_POINTS = 6,
};

enum QeDistanceUnit : int32_t {
    QE_DISTANCE_AUTO = 0, // kilometres above 1000 m, centimetres below 1 m, else metres
    QE_DISTANCE_CENTIMETRES = 1,
    QE_DISTANCE_METRES = 2,
    QE_DISTANCE_KILOMETRES = 3, // any other unit prints 0 without a unit word
};

// Finds the localised text of a key; null when absent.
struct QeTextLookup {
    const char* (*find)(const char* key, void* context);
    void* context;
};

// Writes the formatted value into out (at most size - 1 characters, always terminated when
// size > 0). `pattern` is a printf pattern with at most one floating conversion (%f, %e, %g,
// %a, with flags, width and precision); any other pattern prints as "%g". For times it is a
// pattern of hh/hhh, mm, ss and r/rr/rrr fields ("hh:mm:ss" when it has 4 characters or
// fewer). Unknown kinds write "". A missing unit or position word prints its key.
void qeLocaleFormatValue(const QeTextLookup& lookup, float value, const char* pattern, char* out,
                         uint32_t size, int32_t kind, int32_t unit);

} // namespace qevo
