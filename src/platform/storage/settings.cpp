/*
 * Holds a table of declared settings and checks every later change against the type of the
 * declared default. Declarations must come first, because loading and setting both refuse a key
 * the table lacks. File text passes from loadFile to loadText, which checks the whole document
 * before storing anything. The typed getters all read through get and give an empty value when the
 * stored type is not theirs.
 */
#include "platform/storage/settings.h"

#include <cassert>

#include "platform/services/files.h"

namespace tintaro {

namespace {

// The integer test comes before the number test, which integers also pass; the other way round, 3
// would be reported as "a number".
const char* typeName(const nlohmann::json& v) {
    if (v.is_boolean()) return "a boolean";
    if (v.is_number_integer()) return "an integer";
    if (v.is_number()) return "a number";
    if (v.is_string()) return "a string";
    if (v.is_array()) return "an array";
    if (v.is_object()) return "an object";
    return "null";
}

}  // namespace

void Settings::declare(const std::string& key, nlohmann::json fallback, std::string help) {
    // Braced initialisers run left to right, so the copy into value is made before fallback is
    // moved from. Declaring a key again drops its override.
    entries_[key] = Entry{key, fallback, std::move(fallback), std::move(help)};
}

bool Settings::accepts(const Entry& e, const nlohmann::json& v) const {
    const nlohmann::json& d = e.fallback;
    // Compared by kind, not by type(): the parser stores 5 as unsigned while an int default is
    // signed. A default of 3 refuses 2.0, but a default of 0.5 takes 2.
    if (d.is_number_integer()) return v.is_number_integer();
    if (d.is_number()) return v.is_number();
    if (d.is_array()) {
        if (!v.is_array()) return false;
        // Arrays of text are the only lists settings hold.
        for (const auto& x : v)
            if (!x.is_string()) return false;
        return true;
    }
    return d.type() == v.type();
}

bool Settings::loadText(const std::string& text, const std::string& source, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = source + ": " + why;
        return false;
    };
    nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) return fail("not valid JSON");
    if (!doc.is_object()) return fail("expected a JSON object of settings");
    for (const auto& [key, v] : doc.items()) {
        auto it = entries_.find(key);
        if (it == entries_.end()) return fail("unknown setting \"" + key + "\"");
        if (!accepts(it->second, v))
            return fail("setting \"" + key + "\" must be " + typeName(it->second.fallback) +
                        ", not " + typeName(v));
    }
    // Every key passed the check above, so the lookup by [] cannot add an entry here.
    for (const auto& [key, v] : doc.items())
        entries_[key].value = v;
    return true;
}

bool Settings::loadFile(const std::string& path, std::string* error) {
    const FileRead file = readRegularFile(path, kMaxFileBytes);
    if (!file.ok()) {
        if (error)
            *error =
                path + ": " +
                (file.status == FileRead::Status::Missing ? "cannot open the file: no such file"
                                                          : file.error);
        return false;
    }
    return loadText(file.text, path, error);
}

const nlohmann::json& Settings::get(const std::string& key) const {
    auto it = entries_.find(key);
    assert(it != entries_.end() && "setting read before it was declared");
    // With assertions compiled out, an undeclared key gives this null. It is static so that the
    // returned reference outlives the call.
    static const nlohmann::json none;
    return it == entries_.end() ? none : it->second.value;
}

std::string Settings::getString(const std::string& key) const {
    const auto& v = get(key);
    return v.is_string() ? v.get<std::string>() : std::string();
}

bool Settings::getBool(const std::string& key) const {
    const auto& v = get(key);
    return v.is_boolean() && v.get<bool>();
}

double Settings::getNumber(const std::string& key) const {
    const auto& v = get(key);
    return v.is_number() ? v.get<double>() : 0.0;
}

int Settings::getInt(const std::string& key) const {
    const auto& v = get(key);
    return v.is_number_integer() ? v.get<int>() : 0;
}

bool Settings::set(const std::string& key, const nlohmann::json& value, std::string* error) {
    auto it = entries_.find(key);
    if (it == entries_.end() || !accepts(it->second, value)) {
        if (error) *error = "bad value for setting \"" + key + "\"";
        return false;
    }
    it->second.value = value;
    return true;
}

// A std::map leaves its elements in place as others are added, so these pointers survive later
// declarations and show later changes. They come in key order.
std::vector<const Settings::Entry*> Settings::all() const {
    std::vector<const Entry*> out;
    for (const auto& [k, e] : entries_)
        out.push_back(&e);
    return out;
}

}  // namespace tintaro
