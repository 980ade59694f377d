/*
 * Gives components their by-name calls, their enabled test and short forwards to the engine that
 * runs their timers and routines. The engine keeps those lists and matches entries to the
 * component that owns them. A timer that falls due comes back through call(), which looks the name
 * up in the class's operation table. node_ must be set before anything that goes through engine().
 */
#include "platform/scene/component.h"

#include <nlohmann/json.hpp>

#include "platform/scene/engine.h"
#include "platform/scene/node.h"

namespace tintaro {

Component::~Component() = default;

const OperationTable& Component::operations() const {
    static const OperationTable none;
    return none;
}

void Component::describe(nlohmann::json&) const {}

bool Component::isActiveAndEnabled() const {
    return enabled && !destroyed_ && node_ && node_->activeInHierarchy();
}

Engine& Component::engine() const {
    return node_->engine();
}

bool Component::call(std::string_view opName, const Value& arg) {
    if (destroyed_) return false;
    const Operation* o = operations().find(opName);
    if (!o) {
        engine().log("no operation " + std::string(opName) + " on " + std::string(typeName()));
        return false;
    }
    return o->call(*this, arg);
}

void Component::invoke(std::string_view opName, double delay) {
    engine().invoke(*this, std::string(opName), delay, 0, false);
}

void Component::invokeRepeating(std::string_view opName, double first, double interval) {
    engine().invoke(*this, std::string(opName), first, interval, true);
}

void Component::cancelInvoke(std::string_view opName) {
    engine().cancelInvoke(*this, opName, false);
}

// The true flag matches on the owner alone, so the empty name passed with it is not compared.
void Component::cancelInvoke() {
    engine().cancelInvoke(*this, {}, true);
}

bool Component::isInvoking(std::string_view opName) const {
    return engine().isInvoking(*this, opName);
}

void Component::startRoutine(Routine routine) {
    if (destroyed_) return;
    engine().startRoutine(*this, std::move(routine));
}

void Component::stopAllRoutines() {
    engine().stopRoutines(*this);
}

std::string describeValue(const Value& v) {
    struct {
        std::string operator()(std::monostate) const { return ""; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(int i) const { return std::to_string(i); }
        // The JSON writer leaves out padding zeros: 0.5 gives 0.5, where std::to_string would give
        // 0.500000. A whole number keeps one decimal, so 2 gives 2.0.
        std::string operator()(float f) const { return nlohmann::json(f).dump(); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const Weak<Node>& n) const { return n ? n->path() : "null"; }
    } visitor;
    return std::visit(visitor, v);
}

}  // namespace tintaro
