#pragma once

#include <nlohmann/json.hpp>
#include <type_traits>

#include "platform/base/weak.h"
#include "platform/scene/component.h"
#include "platform/scene/node.h"

namespace tintaro {

// A reference as the automation tree shows it: the path of the node (or of the node holding
// the component), null when unset or destroyed.
template <class T>
nlohmann::json pathOrNull(const Weak<T>& w) {
    T* t = w.get();
    if (!t) return nullptr;
    if constexpr (std::is_base_of_v<Node, T>)
        return t->path();
    else
        return t->node().path();
}

}  // namespace tintaro
