#pragma once

#include <string>
#include <variant>

#include "platform/base/weak.h"

namespace tintaro {

class Node;

// The one argument an operation called by name may take.
using Value = std::variant<std::monostate, bool, int, float, std::string, Weak<Node>>;

std::string describeValue(const Value& v);

}  // namespace tintaro
