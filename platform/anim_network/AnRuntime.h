// What the runtime's own files share beyond the public header: registry reset, the hook copy
// and the built-in locate functions.
#pragma once
#include "platform/anim_network/AnInternal.h"

namespace an {

void anRegistryReset();
void anCopy(void* to, const void* from, size_t size);
void anMove(void* to, const void* from, size_t size);
AnResult anRigLocate(const void* bytes, size_t size, void** out);
void anRigUnlocate(void* object);
AnResult anNetworkLocate(const void* bytes, size_t size, void** out);
void anNetworkUnlocate(void* object);
AnAnimationHandler anAnimationHandler();

} // namespace an
