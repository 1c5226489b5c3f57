// A block of the player profile's save: it names itself and writes and reads its fields, in a fixed
// order, through a save stream. The profile saves its blocks one after another; a block's read
// that fails leaves the block at its defaults so a cut save never loads as valid.
#pragma once
#include "base/core/QeErrno.h"

#include <cstdint>

namespace qevo {
class QeStream;
}

namespace game {

class ProfileComponent {
public:
    virtual ~ProfileComponent() = default;
    virtual const char* getName() const = 0;
    virtual qevo::QEerrno write(qevo::QeStream& stream) const = 0;
    virtual qevo::QEerrno read(qevo::QeStream& stream) = 0;
    virtual uint32_t getSaveSize() const = 0;
};

} // namespace game
