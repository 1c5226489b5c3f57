// What the screens' text blocks show: the game publishes each as a const char* that a layout's
// MarshalConstCharPtr binding reads.
#pragma once
#include "architecture/high_level/ui/QeUIBoundData.h"
#include "architecture/high_level/ui/QeUIDataBinding.h"

#include <cstring>
#include <string>

namespace uitest {

// The text the block `name` points at; "<none>" when no such block is published, "<null>" for a
// null pointer.
inline std::string boundText(const char* name)
{
    qevo::QeUIDataBinding* binding = qevo::qeUIBoundDataRegistry().getBinding(name, nullptr);
    const void* block = binding != nullptr ? binding->value(sizeof(const char*)) : nullptr;
    std::string text = "<none>";
    if (block != nullptr) {
        const char* shown = nullptr;
        std::memcpy(&shown, block, sizeof(shown));
        text = shown != nullptr ? shown : "<null>";
    }
    if (binding != nullptr)
        qevo::qeUIBoundDataRegistry().releaseBinding(binding);
    return text;
}

} // namespace uitest
