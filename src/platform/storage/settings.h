#pragma once

#include <cstddef>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tintaro {

// Per-build settings: named values with built-in defaults that a config file (a JSON object)
// may override. Every key is declared with its default first; the default's JSON type is the
// key's type.
class Settings {
  public:
    // A config file larger than this is refused.
    static constexpr std::size_t kMaxFileBytes = 1 << 20;

    // A json moves without throwing, which the exception check cannot see.
    // NOLINTNEXTLINE(bugprone-exception-escape)
    struct Entry {
        std::string key;
        nlohmann::json value;
        nlohmann::json fallback;
        std::string help;
    };

    void declare(const std::string& key, nlohmann::json fallback, std::string help);

    // Overrides from a JSON object. An unknown key or a wrong type is an error naming it, and
    // nothing of that text is applied.
    bool loadText(const std::string& text, const std::string& source, std::string* error);
    bool loadFile(const std::string& path, std::string* error);

    bool has(const std::string& key) const { return entries_.count(key) > 0; }
    const nlohmann::json& get(const std::string& key) const;
    std::string getString(const std::string& key) const;
    bool getBool(const std::string& key) const;
    double getNumber(const std::string& key) const;
    int getInt(const std::string& key) const;
    // Changes a value at run time (the automation driver's simulated network controls).
    bool set(const std::string& key, const nlohmann::json& value, std::string* error);

    std::vector<const Entry*> all() const;

  private:
    bool accepts(const Entry& e, const nlohmann::json& v) const;
    std::map<std::string, Entry> entries_;
};

}  // namespace tintaro
