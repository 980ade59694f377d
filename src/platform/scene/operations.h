/*
 * Turns component member functions into entries that can be found by name and called with a
 * variant value. The op overloads wrap a member function in a lambda that hides its class and
 * parameter type. A table holds the entries, find picks one, and its call converts the value
 * before invoking the method.
 */
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/base/value.h"

namespace tintaro {

class Component;

// One operation of a component that controls, animation completions and timers call by name.
struct Operation {
    std::string name;
    bool takesArgument = false;
    // Returns false when the argument does not fit the operation.
    std::function<bool(Component&, const Value&)> call;
};

class OperationTable {
  public:
    OperationTable() = default;
    OperationTable(std::initializer_list<Operation> ops) : ops_(ops) {}

    // With duplicate names the first entry wins. The pointer refers into the table, so it must not
    // outlive it.
    const Operation* find(std::string_view name) const {
        for (const auto& op : ops_)
            if (op.name == name) return &op;
        return nullptr;
    }
    const std::vector<Operation>& all() const { return ops_; }

  private:
    std::vector<Operation> ops_;
};

namespace detail {

// Widening goes one way: int 3 reaches a float parameter as 3.0, but float 3.0 is refused for an
// int.
template <class A>
bool convertArgument(const Value& v, A& out) {
    using Plain = std::remove_cvref_t<A>;
    if constexpr (std::is_same_v<Plain, float>) {
        if (auto* f = std::get_if<float>(&v)) return out = *f, true;
        if (auto* i = std::get_if<int>(&v)) return out = static_cast<float>(*i), true;
        return false;
    } else if constexpr (std::is_same_v<Plain, int>) {
        if (auto* i = std::get_if<int>(&v)) return out = *i, true;
        return false;
    } else if constexpr (std::is_same_v<Plain, Node*>) {
        // An expired reference refuses the call, so methods never receive a null node.
        if (auto* n = std::get_if<Weak<Node>>(&v)) return (out = n->get()) != nullptr;
        return false;
    } else {
        if (auto* x = std::get_if<Plain>(&v)) return out = *x, true;
        return false;
    }
}

}  // namespace detail

// Builds a table entry from a member function with no argument or one.
template <class T>
Operation op(std::string name, void (T::*fn)()) {
    // The cast is unchecked: the component passed must really be a T.
    return {std::move(name), false, [fn](Component& c, const Value&) {
                (static_cast<T&>(c).*fn)();
                return true;
            }};
}

template <class T, class A>
Operation op(std::string name, void (T::*fn)(A)) {
    return {std::move(name), true, [fn](Component& c, const Value& v) {
                // Storage for reference parameters too, so the method must not keep a reference to
                // it.
                std::remove_cvref_t<A> arg{};
                if (!detail::convertArgument(v, arg)) return false;
                (static_cast<T&>(c).*fn)(arg);
                return true;
            }};
}

}  // namespace tintaro
