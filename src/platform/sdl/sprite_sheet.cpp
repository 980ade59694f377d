/*
 * Turns a JSON manifest into a table of sprites and reads their pixels lazily, at one density.
 * Loading checks each entry and stores its layout with the bitmap size expected of its PNG, but no
 * pixels. The first lookup of a name decodes the PNG, compares it with that size and settles the
 * sprite as read or faulty; later lookups reuse that result. Names map to positions shared by the
 * sprite and state vectors. Lookups return pointers into the sprite vector, so loading, which may
 * grow it, belongs before them.
 */
#include "platform/sdl/sprite_sheet.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "platform/sdl/png.h"
#include "platform/services/files.h"

namespace tintaro {

using nlohmann::json;

namespace {

// A fault of one manifest entry; the message says what is wrong, the caller says where.
struct Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Faults thrown here carry only the field's name; load() adds the manifest path and the sprite's
// label when it catches them.
float number(const json& j, const std::string& what) {
    if (!j.is_number()) throw Fault(what + " must be a number, not " + j.dump());
    const float v = j.get<float>();
    // A value such as 1e300 is a valid JSON number but too large for a float.
    if (!std::isfinite(v)) throw Fault(what + " is not finite");
    return v;
}

std::vector<float> numbers(const json& j, const std::string& what, std::size_t count) {
    if (!j.is_array() || j.size() != count)
        throw Fault(what + " must be a list of " + std::to_string(count) + " numbers, not " +
                    j.dump());
    std::vector<float> out;
    for (const json& v : j)
        out.push_back(number(v, what));
    return out;
}

constexpr int kMaxSide = 4096;

// The entry's name, size and layout; the bitmap is read after.
Sprite header(const json& e, float& w, float& h) {
    if (!e.is_object()) throw Fault("an entry must be an object, not " + e.dump());
    // A misspelt key, say "pivots", becomes a fault instead of silently leaving the default in
    // place.
    for (const auto& [key, value] : e.items())
        if (key != "name" && key != "file" && key != "size" && key != "slice" && key != "pivot" &&
            key != "rects" && key != "wrap")
            throw Fault("unknown key \"" + key + "\"");
    Sprite s;
    // The contains() test must come first: on a const json, operator[] with a missing key is
    // undefined behaviour.
    if (!e.contains("name") || !e["name"].is_string() || e["name"].get<std::string>().empty())
        throw Fault("\"name\" must be a string that is not empty");
    s.name = e["name"].get<std::string>();
    if (!e.contains("size")) throw Fault("missing \"size\"");
    const auto size = numbers(e["size"], "size", 2);
    w = size[0], h = size[1];
    // Whole numbers in this range make the later int(w) * density exact and far from overflow: at
    // most 4096 * 4 = 16384.
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || w != std::floor(w) || h != std::floor(h))
        throw Fault("size must be whole numbers 1.." + std::to_string(kMaxSide));
    if (e.contains("slice")) {
        const auto v = numbers(e["slice"], "slice", 4);
        for (std::size_t i = 0; i < 4; ++i) {
            if (v[i] < 0 || v[i] != std::floor(v[i]))
                throw Fault("slice insets must be whole numbers, 0 or more");
            s.slice[i] = int(v[i]);
        }
        // Insets 0 and 2 share the width, 1 and 3 the height. With w = 10, insets 5 and 4 leave a
        // middle of 1, while 5 and 5 leave none and are refused.
        if (float(s.slice[0] + s.slice[2]) >= w || float(s.slice[1] + s.slice[3]) >= h)
            throw Fault("slice insets leave no middle");
    }
    if (e.contains("pivot")) {
        const auto v = numbers(e["pivot"], "pivot", 2);
        s.pivot = {v[0], v[1]};
    } else {
        // The default is the centre in manifest units, not pixels; a 5x4 sprite gets {2.5, 2}.
        s.pivot = {w / 2, h / 2};
    }
    if (e.contains("rects")) {
        if (!e["rects"].is_object()) throw Fault("rects must be an object");
        for (const auto& [key, value] : e["rects"].items()) {
            const auto r = numbers(value, "rect \"" + key + "\"", 4);
            s.rects[key] = Rect{r[0], r[1], r[2], r[3]};
        }
    }
    if (e.contains("wrap") && !e["wrap"].is_boolean()) throw Fault("wrap must be true or false");
    return s;
}

}  // namespace

// The limit is inclusive: 1080 gives 1, 1081 gives 2.
int densityForWidth(int outputWidth) {
    return outputWidth <= 1080 ? 1 : 2;
}

bool SpriteSheet::load(const std::string& manifestPath, const std::string& imageRoot, int density) {
    // errors_ keeps growing across calls, so success is judged by whether this call added to it.
    const std::size_t errorsBefore = errors_.size();
    const auto fail = [&](const std::string& what) {
        errors_.push_back(manifestPath + ": " + what);
        return false;
    };
    if (density < 1 || density > 4) return fail("no art at density " + std::to_string(density));
    const auto text = readTextFile(manifestPath);
    if (!text) return fail("cannot open the sprite manifest");
    json doc;
    try {
        doc = json::parse(*text);
    } catch (const json::parse_error& e) {
        return fail(std::string("bad JSON: ") + e.what());
    }
    if (!doc.is_object() || !doc.contains("sprites") || !doc["sprites"].is_array())
        return fail("the manifest must be an object with a \"sprites\" list");
    if (doc.contains("promos") && doc["promos"].is_array())
        for (const json& p : doc["promos"]) {
            // A missing or non-text field reads as empty, so a malformed promo still takes its
            // place in the list and records no error.
            const auto field = [&](const char* key) {
                return p.is_object() && p.contains(key) && p[key].is_string()
                           ? p[key].get<std::string>()
                           : std::string();
            };
            promos_.push_back({field("name"), field("tagline")});
        }

    folder_ = imageRoot + "/" + std::to_string(density) + "x/";
    manifest_ = manifestPath;
    const json& list = doc["sprites"];
    for (std::size_t i = 0; i < list.size(); ++i) {
        const json& entry = list[i];
        // Faults name the sprite when its name can be read.
        std::string label = "#" + std::to_string(i);
        if (entry.is_object() && entry.contains("name") && entry["name"].is_string())
            label = "'" + entry["name"].get<std::string>() + "'";
        // Each entry has its own try, so one bad sprite is reported and skipped while the rest
        // still load. Catching std::exception covers the JSON library's errors as well as Fault.
        try {
            float w = 0, h = 0;
            Sprite s = header(entry, w, h);
            // The first entry of a name wins.
            if (index_.contains(s.name)) throw Fault("a sprite of this name is already listed");
            // A 100x40 sprite at density 2 expects a 200x80 PNG.
            s.density = float(density);
            // The size the PNG must have; its pixels come when the sprite is first found.
            s.bitmap.width = int(w) * density;
            s.bitmap.height = int(h) * density;
            // Taken before the push, the size is the position the sprite is about to get. sprites_
            // and states_ must grow together to keep that position valid for both.
            index_[s.name] = sprites_.size();
            sprites_.push_back(std::move(s));
            states_.push_back(State::Unread);
        } catch (const std::exception& e) {
            std::string line = manifestPath;
            line.append(": sprite ").append(label).append(": ").append(e.what());
            errors_.push_back(std::move(line));
        }
    }
    return errors_.size() == errorsBefore;
}

const Sprite* SpriteSheet::read(std::size_t index) const {
    Sprite& s = sprites_[index];
    if (states_[index] == State::Read) return &s;
    if (states_[index] == State::Faulty) return nullptr;
    // Copied first, because loadPng is handed this same bitmap to fill.
    const int w = s.bitmap.width, h = s.bitmap.height;
    const std::string png = folder_ + s.name + ".png";
    std::string why;
    if (!loadPng(png, &s.bitmap, &why)) {
        why = "cannot read its image: " + why;
    } else if (s.bitmap.width != w || s.bitmap.height != h) {
        why = png + " is " + std::to_string(s.bitmap.width) + "x" +
              std::to_string(s.bitmap.height) + " pixels, not " + std::to_string(w) + "x" +
              std::to_string(h);
    }
    // Both failure branches leave text in `why`, so empty means success.
    if (why.empty()) {
        states_[index] = State::Read;
        return &s;
    }
    // Recorded before the report goes out, so a broken image is tried and reported once, and a
    // handler that looks the sprite up again gets null.
    states_[index] = State::Faulty;
    s.bitmap = {};
    errors_.push_back(manifest_ + ": sprite '" + s.name + "': " + why);
    if (report_) report_(errors_.back());
    return nullptr;
}

// Faulty sprites are left out, so positions in the result may differ from those in sprites_.
std::vector<const Sprite*> SpriteSheet::all() const {
    std::vector<const Sprite*> out;
    for (std::size_t i = 0; i < sprites_.size(); ++i)
        if (const Sprite* s = read(i)) out.push_back(s);
    return out;
}

// An unknown name gives null without recording an error, unlike a listed sprite whose image fails.
const Sprite* SpriteSheet::find(std::string_view name) const {
    const auto it = index_.find(name);
    return it == index_.end() ? nullptr : read(it->second);
}

}  // namespace tintaro
