#include "platform/headless/driver.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <map>

#include "platform/scene/components.h"
#include "platform/scene/node.h"
#include "platform/services/language.h"

namespace tintaro {

namespace {

// A bad command: answered with ok:false, changing nothing.
struct BadCommand {
    std::string message;
};

// Never returns, so callers can use a value right after the check that guards it. Only valid below
// handle(), which catches the exception.
[[noreturn]] void bad(std::string message) {
    throw BadCommand{std::move(message)};
}

// Floats are printed with the precision they carry, not the double they widen to.
void tidyNumbers(nlohmann::json& j) {
    if (j.is_number_float()) {
        const double d = j.get<double>();
        // JSON has no way to write infinity or NaN, so they become null.
        if (!std::isfinite(d)) {
            j = nullptr;
            return;
        }
        char buf[32];
        // Seven significant digits suit a float: 0.1f widens to 0.10000000149 and comes out as
        // 0.1.
        std::snprintf(buf, sizeof buf, "%.7g", d);
        j = std::strtod(buf, nullptr);
    } else if (j.is_structured()) {
        for (auto& x : j)
            tidyNumbers(x);
    }
}

// Screen rectangles to a hundredth of a pixel, free of float noise.
double pixels(float v) {
    // For example, 12.3456 becomes 12.35.
    return std::round(static_cast<double>(v) * 100) / 100;
}

nlohmann::json vec(const Vec3& v) {
    return {v.x, v.y, v.z};
}

const nlohmann::json& member(const nlohmann::json& cmd, const char* key) {
    // Static so that a reference to it can be returned. A missing key reads as null and then fails
    // the caller's type check like any wrong value.
    static const nlohmann::json none;
    auto it = cmd.find(key);
    return it == cmd.end() ? none : *it;
}

double numberArg(const nlohmann::json& cmd, const char* key) {
    const auto& v = member(cmd, key);
    if (!v.is_number()) bad(std::string("\"") + key + "\" must be a number");
    const double d = v.get<double>();
    // Refused here so that the range checks and casts in the handlers deal with real numbers only.
    if (!std::isfinite(d)) bad(std::string("\"") + key + "\" must be finite");
    return d;
}

std::string stringArg(const nlohmann::json& cmd, const char* key) {
    const auto& v = member(cmd, key);
    if (!v.is_string()) bad(std::string("\"") + key + "\" must be a string");
    return v.get<std::string>();
}

}  // namespace

HeadlessDriver::HeadlessDriver(Engine& engine, StreamLog& log, EventLog& events, Preferences& prefs,
                               DriverHooks hooks)
    : engine_(engine), log_(log), events_(events), prefs_(prefs), hooks_(std::move(hooks)) {}

// Runs frames at a fixed 60 per second, whatever the real time: with a frame count of 59 the next
// frame gets the time 60 / 60 = 1 s. A count of 0 runs none.
void HeadlessDriver::runFrames(long long n) {
    for (long long i = 0; i < n; ++i) {
        // Time from the count, so no rounding builds up.
        engine_.runFrame(static_cast<double>(engine_.frameCount() + 1) / 60.0);
    }
}

nlohmann::json HeadlessDriver::frameAnswer() const {
    return {{"ok", true},
            {"frame", engine_.frameCount()},
            {"time", engine_.time()},
            {"scene", engine_.activeScreen()}};
}

nlohmann::json HeadlessDriver::tapAt(Vec2 point) {
    // Cleared first, so a tap that hits nothing answers null instead of the path of an earlier
    // hit.
    engine_.clearLastHit();
    // Press and release are both queued before the single frame runs, so the tap needs no second
    // command.
    engine_.input().queuePointer({PointerEvent::Phase::Down, point});
    engine_.input().queuePointer({PointerEvent::Phase::Up, point});
    runFrames(1);
    nlohmann::json answer = frameAnswer();
    const std::string& hit = engine_.lastHitPath();
    answer["hit"] = hit.empty() ? nlohmann::json(nullptr) : nlohmann::json(hit);
    return answer;
}

// Describes a node and, by recursion, everything below it, inactive nodes included.
nlohmann::json HeadlessDriver::nodeJson(const Node& n) const {
    nlohmann::json j;
    j["name"] = n.name;
    j["path"] = n.path();
    j["active"] = n.activeSelf();
    j["visible"] = n.activeInHierarchy();
    j["tag"] = n.tag;
    j["pos"] = vec(n.position());
    j["local"] = vec(n.localPosition);
    j["scale"] = vec(n.localScale);
    // Brought into (-180, 180], so that equal angles read the same: 270 and -90 both give -90.
    j["rot"] = normalizeDegrees(n.localRotation);
    // The key is present either way; null tells a node without a rectangle from one of size 0.
    if (auto r = engine_.screenRect(n))
        j["rect"] = {pixels(r->x), pixels(r->y), pixels(r->w), pixels(r->h)};
    else
        j["rect"] = nullptr;
    nlohmann::json comps = nlohmann::json::array();
    for (const auto& c : n.components()) {
        nlohmann::json cj = nlohmann::json::object();
        cj["type"] = std::string(c->typeName());
        cj["enabled"] = c->enabled;
        // Each component adds its own fields to the object, after the type and enabled entries
        // common to all.
        c->describe(cj);
        comps.push_back(std::move(cj));
    }
    j["components"] = std::move(comps);
    nlohmann::json kids = nlohmann::json::array();
    for (const auto& ch : n.children())
        kids.push_back(nodeJson(*ch));
    j["children"] = std::move(kids);
    return j;
}

nlohmann::json HeadlessDriver::cmdStep(const nlohmann::json& cmd) {
    long long frames = 1;
    // Left out, it means one frame. The check also guards the lookup below, since operator[] on a
    // const object requires the key to exist.
    if (cmd.contains("frames")) {
        const auto& f = cmd["frames"];
        // The type is tested before the value is read; 2.0 is refused as it is not a JSON integer.
        if (!f.is_number_integer() || f.get<long long>() < 0)
            bad("\"frames\" must be an integer ≥ 0");
        frames = f.get<long long>();
    }
    // Refused rather than cut down, so the caller never gets fewer frames than it asked for
    // without knowing.
    if (frames > kMaxFramesPerCommand)
        bad("\"frames\" is above " + std::to_string(kMaxFramesPerCommand) + " in one command");
    runFrames(frames);
    return frameAnswer();
}

nlohmann::json HeadlessDriver::cmdWait(const nlohmann::json& cmd) {
    const double s = numberArg(cmd, "seconds");
    if (s < 0) bad("\"seconds\" must be ≥ 0");
    // Part of a frame counts as a whole one: 0.02 s is 1.2 frames and runs 2. The tiny subtraction
    // keeps a product just above a whole number through rounding from costing an extra frame.
    const double frames = std::ceil(s * 60 - 1e-9);
    // Compared as doubles, before the cast, because a value too large for long long must not be
    // converted.
    if (frames > static_cast<double>(kMaxFramesPerCommand))
        bad("\"seconds\" is too long for one command");
    runFrames(static_cast<long long>(std::max(0.0, frames)));
    return frameAnswer();
}

nlohmann::json HeadlessDriver::cmdTap(const nlohmann::json& cmd) {
    // A path takes precedence over x and y. The tap goes to the centre of the node's rectangle,
    // and what lies on top there receives it, so the "hit" in the answer may name another node.
    if (cmd.contains("path")) {
        const std::string path = stringArg(cmd, "path");
        Node* n = engine_.find(path);
        if (!n) bad("no node at " + path);
        auto r = engine_.screenRect(*n);
        if (!r) bad("node " + path + " has no rectangle");
        return tapAt({r->x + r->w / 2, r->y + r->h / 2});
    }
    const double x = numberArg(cmd, "x"), y = numberArg(cmd, "y");
    return tapAt({static_cast<float>(x), static_cast<float>(y)});
}

nlohmann::json HeadlessDriver::cmdPointer(const nlohmann::json& cmd) {
    const std::string phase = stringArg(cmd, "phase");
    PointerEvent e;
    if (phase == "down")
        e.phase = PointerEvent::Phase::Down;
    else if (phase == "up")
        e.phase = PointerEvent::Phase::Up;
    else if (phase == "move")
        e.phase = PointerEvent::Phase::Move;
    else
        bad("\"phase\" must be \"down\", \"up\" or \"move\"");
    e.screen = {static_cast<float>(numberArg(cmd, "x")), static_cast<float>(numberArg(cmd, "y"))};
    // Only queued; a later command that runs frames lets the engine act on it. A drag is sent as
    // down, moves and up with steps in between.
    engine_.input().queuePointer(e);
    return {{"ok", true}};
}

// Taps the one button bound to an operation, wherever it is on the screen. It collects the centres
// of all candidates first and taps only when there is exactly one, so an ambiguous name never
// presses an arbitrary button.
nlohmann::json HeadlessDriver::cmdPress(const nlohmann::json& cmd) {
    const std::string op = stringArg(cmd, "op");
    Node* under = nullptr;
    if (cmd.contains("path")) {
        const std::string path = stringArg(cmd, "path");
        under = engine_.find(path);
        if (!under) bad("no node at " + path);
    }
    std::vector<Vec2> centres;
    // An explicit stack walks the tree; the visiting order does not matter because more than one
    // match is an error.
    std::vector<Node*> stack;
    if (under) {
        stack.push_back(under);
    } else {
        for (Node* r : engine_.drawOrder())
            stack.push_back(r);
    }
    while (!stack.empty()) {
        Node* n = stack.back();
        stack.pop_back();
        // Skips the whole subtree, since the children have not been pushed yet.
        if (!n->activeInHierarchy()) continue;
        for (const auto& ch : n->children())
            stack.push_back(ch.get());
        auto* b = n->getComponent<Button>();
        // The children are already on the stack here, so a node that does not match still has its
        // descendants searched.
        if (!b || !b->enabled || b->op != op) continue;
        auto r = engine_.screenRect(*n);
        if (!r) continue;
        const Vec2 c{r->x + r->w / 2, r->y + r->h / 2};
        // Asks the engine what a tap at the centre would reach. A button covered there by an
        // unrelated node drops out, while a hit on a label inside the button still counts.
        Node* hit = engine_.hitTest(c);
        if (hit && hit->isDescendantOf(*n)) centres.push_back(c);
    }
    if (centres.empty()) bad("no visible control bound to " + op);
    if (centres.size() > 1) bad("several visible controls are bound to " + op);
    return tapAt(centres.front());
}

nlohmann::json HeadlessDriver::cmdKey(const nlohmann::json& cmd) {
    if (stringArg(cmd, "key") != "back") bad("\"key\" must be \"back\"");
    const auto& down = member(cmd, "down");
    if (!down.is_boolean()) bad("\"down\" must be a boolean");
    // Sets the held state without running a frame, so press and release are two commands with a
    // step between them.
    engine_.input().setKeyHeld(Key::Back, down.get<bool>());
    return {{"ok", true}};
}

nlohmann::json HeadlessDriver::cmdTree(const nlohmann::json& cmd) {
    nlohmann::json roots = nlohmann::json::array();
    // With a path the answer has that node as its single root; otherwise it has all roots in draw
    // order.
    if (cmd.contains("path")) {
        const std::string path = stringArg(cmd, "path");
        Node* n = engine_.find(path);
        if (!n) bad("no node at " + path);
        roots.push_back(nodeJson(*n));
    } else {
        for (Node* r : engine_.drawOrder())
            roots.push_back(nodeJson(*r));
    }
    return {{"ok", true}, {"scene", engine_.activeScreen()}, {"roots", std::move(roots)}};
}

nlohmann::json HeadlessDriver::cmdGlobals(const nlohmann::json& /*cmd*/) {
    // Without the hook the answer is an empty object rather than an error.
    return {{"ok", true},
            {"globals", hooks_.globals ? hooks_.globals() : nlohmann::json::object()}};
}

nlohmann::json HeadlessDriver::cmdPrefs(const nlohmann::json& /*cmd*/) {
    return {{"ok", true}, {"memory", prefs_.memory()}, {"disk", prefs_.disk()}};
}

nlohmann::json HeadlessDriver::cmdSetprefs(const nlohmann::json& cmd) {
    const auto& values = member(cmd, "values");
    if (!values.is_object()) bad("\"values\" must be an object of integers");
    // Refused whole before anything is looked at one by one.
    if (values.size() > Preferences::kMaxKeys)
        bad(std::to_string(values.size()) + " values (the store holds at most " +
            std::to_string(Preferences::kMaxKeys) + " keys)");
    // Filled completely before the store is touched, so one bad value leaves the preferences as
    // they were.
    std::map<std::string, int> batch;
    for (const auto& [k, v] : values.items()) {
        // Shortened for messages only; the batch keeps the full key.
        const std::string shown = k.size() <= 40 ? k : k.substr(0, 40) + "...";
        if (!v.is_number_integer()) bad("value of \"" + shown + "\" must be an integer");
        const auto n = v.get<long long>();
        // Checked in the wider type, so 2147483648 is refused instead of wrapping to a negative
        // int.
        if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
            bad("value of \"" + shown + "\" is outside the 32-bit range");
        batch[k] = static_cast<int>(n);
    }
    std::string error;
    if (!prefs_.setAll(batch, &error)) bad(error);
    return {{"ok", true}};
}

nlohmann::json HeadlessDriver::cmdSet(const nlohmann::json& cmd) {
    const std::string textval = stringArg(cmd, "textval");
    // The limit is in bytes, not characters, and is checked before the hook sees the text.
    if (textval.size() > kMaxTextval)
        bad("\"textval\" is longer than " + std::to_string(kMaxTextval) + " bytes");
    if (!hooks_.setTextval) bad("this build has no game state to set");
    hooks_.setTextval(textval);
    return {{"ok", true}};
}

nlohmann::json HeadlessDriver::cmdDate(const nlohmann::json& cmd) {
    std::string error;
    // Parsed before the hook is looked for, so a malformed date is reported as such even where no
    // clock can be set.
    const std::optional<Day> day = parseDay(stringArg(cmd, "date"), &error);
    if (!day) bad(error);
    if (!hooks_.setDate) bad("this build has no clock to set");
    hooks_.setDate(*day);
    return {{"ok", true}};
}

nlohmann::json HeadlessDriver::cmdLanguage(const nlohmann::json& cmd) {
    if (cmd.contains("code")) {
        const std::string code = stringArg(cmd, "code");
        // A code the game lacks changes nothing; a catalogue that cannot be read leaves English.
        if (!languageOfCode(code))
            bad("no language \"" + code + "\" (the game has " + languageCodes() + ")");
        std::string error;
        if (!setLanguage(code, catalogueFolder(), &log_, &error)) bad(error);
    }
    return {{"ok", true}, {"language", currentLanguage()}, {"rightToLeft", rightToLeft()}};
}

nlohmann::json HeadlessDriver::cmdLoad(const nlohmann::json& cmd) {
    const std::string scene = stringArg(cmd, "scene");
    // Checked first, so an unknown name leaves the current screen alone.
    if (!engine_.hasScreen(scene)) bad("no screen named \"" + scene + "\"");
    engine_.loadScreen(scene);
    // One frame is run after the load, and the answer is built from the state after it.
    runFrames(1);
    return frameAnswer();
}

nlohmann::json HeadlessDriver::cmdLog(const nlohmann::json& /*cmd*/) {
    // Taking empties the log, so each line is reported once; the events command works the same
    // way.
    return {{"ok", true}, {"lines", log_.take()}};
}

nlohmann::json HeadlessDriver::cmdEvents(const nlohmann::json& /*cmd*/) {
    return {{"ok", true}, {"events", events_.take()}};
}

nlohmann::json HeadlessDriver::cmdAds(const nlohmann::json& cmd) {
    if (!hooks_.ads) bad("this build has no simulated ad network");
    nlohmann::json answer = {{"ok", true}};
    std::string error;
    // The hook adds its results to the prepared answer; when it returns false, that answer is
    // dropped and its error text is sent instead.
    if (!hooks_.ads(cmd, answer, error)) bad(error);
    return answer;
}

nlohmann::json HeadlessDriver::cmdDevice(const nlohmann::json& cmd) {
    if (!hooks_.device) bad("this build has no simulated device");
    std::string error;
    if (!hooks_.device(cmd, error)) bad(error);
    return {{"ok", true}};
}

nlohmann::json HeadlessDriver::cmdScreenshot(const nlohmann::json& cmd) {
    const std::string path = stringArg(cmd, "path");
    if (path.empty()) bad("\"path\" is empty");
    // The file system would see only the part before it: another file than the one named.
    if (path.find('\0') != std::string::npos) bad("\"path\" holds a NUL byte");
    // Nothing is drawn for a name that can only be refused: a folder, a FIFO or a device there.
    // The write checks again, and never opens or follows what it finds.
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        bad("\"path\" names something that is not a regular file");
    std::string error;
    if (!engine_.renderer()) {
        Renderer* r = hooks_.renderer ? hooks_.renderer(error) : nullptr;
        if (!r) bad("cannot draw: " + (error.empty() ? std::string("no renderer") : error));
        engine_.setRenderer(r);
    }
    if (!engine_.renderNow(path, &error)) bad("screenshot failed: " + error);
    return {{"ok", true}};
}

nlohmann::json HeadlessDriver::cmdQuit(const nlohmann::json& /*cmd*/) {
    // Called here for a quit command; run() calls it only when the input ends without one.
    prefs_.onQuit();
    quit_ = true;
    return {{"ok", true}};
}

nlohmann::json HeadlessDriver::dispatch(const nlohmann::json& cmd, bool& quit) {
    using Handler = nlohmann::json (HeadlessDriver::*)(const nlohmann::json&);
    static const std::map<std::string, Handler, std::less<>> handlers{
        {"step", &HeadlessDriver::cmdStep},
        {"wait", &HeadlessDriver::cmdWait},
        {"tap", &HeadlessDriver::cmdTap},
        {"pointer", &HeadlessDriver::cmdPointer},
        {"press", &HeadlessDriver::cmdPress},
        {"key", &HeadlessDriver::cmdKey},
        {"tree", &HeadlessDriver::cmdTree},
        {"globals", &HeadlessDriver::cmdGlobals},
        {"prefs", &HeadlessDriver::cmdPrefs},
        {"setprefs", &HeadlessDriver::cmdSetprefs},
        {"set", &HeadlessDriver::cmdSet},
        {"date", &HeadlessDriver::cmdDate},
        {"language", &HeadlessDriver::cmdLanguage},
        {"load", &HeadlessDriver::cmdLoad},
        {"log", &HeadlessDriver::cmdLog},
        {"events", &HeadlessDriver::cmdEvents},
        {"ads", &HeadlessDriver::cmdAds},
        {"device", &HeadlessDriver::cmdDevice},
        {"screenshot", &HeadlessDriver::cmdScreenshot},
        {"quit", &HeadlessDriver::cmdQuit},
    };
    const std::string name = cmd["cmd"].get<std::string>();
    const auto found = handlers.find(name);
    if (found == handlers.end()) bad("unknown command \"" + name + "\"");
    quit_ = false;
    nlohmann::json answer = (this->*found->second)(cmd);
    if (quit_) quit = true;
    return answer;
}

std::string HeadlessDriver::handle(const std::string& line, bool& quit) {
    nlohmann::json answer;
    // The false turns parse exceptions off; a malformed line, an empty one included, comes back as
    // a discarded value.
    nlohmann::json cmd = nlohmann::json::parse(line, nullptr, false);
    if (cmd.is_discarded()) {
        answer = {{"ok", false}, {"error", "the line is not valid JSON"}};
    } else if (!cmd.is_object() || !cmd.contains("cmd") || !cmd["cmd"].is_string()) {
        answer = {{"ok", false}, {"error", "expected an object with a \"cmd\" string"}};
    } else {
        try {
            answer = dispatch(cmd, quit);
        } catch (const BadCommand& e) {
            answer = {{"ok", false}, {"error", e.message}};
        }
    }
    // Applied to every answer, errors included, so handlers can put in floats as they are.
    tidyNumbers(answer);
    // Without indentation the answer stays on one line, as newlines inside strings are escaped.
    // Invalid UTF-8 is replaced instead of throwing, for example when a shown key was cut in the
    // middle of a character.
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

int HeadlessDriver::run(std::istream& in, std::ostream& out) {
    std::string line;
    bool quit = false;
    // quit is tested first, so nothing more is read from the input after a quit command.
    while (!quit && std::getline(in, line)) {
        // Input with Windows line ends leaves a carriage return behind.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out << handle(line, quit) << '\n';
        // The other side may wait for this answer before it sends its next command, so it must not
        // stay in a buffer.
        out.flush();
    }
    if (!quit) prefs_.onQuit();
    return 0;
}

}  // namespace tintaro
