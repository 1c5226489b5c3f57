// Critical sections: recursive locks without timeout, held inline by their owner.
#pragma once
#include <cstdint>

namespace w32 {

struct CriticalSection {
    alignas(8) unsigned char opaque[40];
};

void initializeCriticalSection(CriticalSection* section);
void deleteCriticalSection(CriticalSection* section);
void enterCriticalSection(CriticalSection* section);
bool tryEnterCriticalSection(CriticalSection* section);
void leaveCriticalSection(CriticalSection* section);

} // namespace w32
