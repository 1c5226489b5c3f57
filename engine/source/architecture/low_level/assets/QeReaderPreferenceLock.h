// The asset tables' lock lives in base, where the physics ground grid shares it.
#pragma once
#include "base/core/threads/QeReaderPreferenceLock.h"
