// "UIMarshallCountdownTime": the time left until a lobby countdown ends. The bound value is the
// end time (32-bit float) on the lobby session's clock; the text shows only within the last
// minute of a session that is not being left, as whole seconds for the field "seconds" and with
// hundredths otherwise; the control is visible while the end time is above 0.
#pragma once
#include "ui/controls/DataSourceFamilies.h"

#include <cstdint>

namespace ui {

class CountdownTimeMarshal final : public GameDataSource {
public:
    static constexpr const char* kName = "UIMarshallCountdownTime";
    static constexpr float kShownSeconds = 60.0f;

    void getText(qevo::QeUIString& out, qevo::QeUIDataBinding& binding, uint32_t field) override;
    void adjustVisible(qevo::QeUIDataBinding& binding, uint32_t field, bool* visible) override;
    const char* typeName() const override { return kName; }
};

// The countdown's text into `out` ("" when nothing is shown): `inSession` is true while a lobby
// session exists and is not being left.
void formatCountdown(float endTime, float clock, bool inSession, uint32_t field, char* out, uint32_t capacity);

} // namespace ui
