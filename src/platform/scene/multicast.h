#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/weak.h"
#include "platform/scene/component.h"
#include "platform/scene/node.h"

namespace tintaro {

// A multicast event whose subscribers are operations of components, called by name with the
// raised value. Subscribers whose component is gone are skipped and forgotten, so a screen that
// goes takes its subscriptions with it.
template <class Arg>
class MulticastEvent {
  public:
    void subscribe(Component& target, std::string op) {
        subscribers_.push_back({&target, std::move(op)});
    }
    // Takes away the last subscription of that operation of that component, if any.
    void unsubscribe(const Component& target, std::string_view op) {
        for (auto it = subscribers_.rbegin(); it != subscribers_.rend(); ++it)
            if (it->target.get() == &target && it->op == op) {
                subscribers_.erase(std::next(it).base());
                return;
            }
    }
    bool contains(const Component& target, std::string_view op) const {
        for (const Subscriber& s : subscribers_)
            if (s.target.get() == &target && s.op == op) return true;
        return false;
    }
    // Calls the list as it stands when the raise begins, in subscription order.
    void raise(Arg value) {
        std::erase_if(subscribers_, [](const Subscriber& s) { return !s.target; });
        const std::vector<Subscriber> now = subscribers_;
        for (const Subscriber& s : now)
            if (Component* c = s.target.get()) c->call(s.op, Value(value));
    }
    std::size_t count() const {
        std::size_t n = 0;
        for (const Subscriber& s : subscribers_)
            n += static_cast<bool>(s.target);
        return n;
    }
    void clear() { subscribers_.clear(); }
    // As the automation shows callbacks: "Class.op@path".
    nlohmann::json describe() const {
        nlohmann::json out = nlohmann::json::array();
        for (const Subscriber& s : subscribers_)
            if (const Component* c = s.target.get())
                out.push_back(std::string(c->typeName()) + "." + s.op + "@" + c->node().path());
        return out;
    }

  private:
    struct Subscriber {
        Weak<Component> target;
        std::string op;
    };
    std::vector<Subscriber> subscribers_;
};

}  // namespace tintaro
