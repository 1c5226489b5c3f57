// Common base of engine objects deleted through a base pointer: its only virtual operation is
// the destructor.
#pragma once

namespace qevo {

class QeVirtualBase {
public:
    virtual ~QeVirtualBase() {}
};

} // namespace qevo
