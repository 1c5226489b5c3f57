// The live-edit link interface has no state of its own.
#include "architecture/high_level/debug/QeLiveEditLink.h"

namespace qevo {

QeLiveEditLink::~QeLiveEditLink() {}

} // namespace qevo
