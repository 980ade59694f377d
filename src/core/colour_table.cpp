/*
 * Parses the colour JSON into a list on the first request and keeps it, with any error text, in
 * statics shared by later calls. One bad entry empties the whole list, since skipping it would
 * shift the index of the colours after it.
 */
#include "core/colour_table.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "platform/services/files.h"

namespace tintaro {

namespace {

std::vector<ColourEntry> readTable(std::string& error) {
    const std::string path = std::string(TINTARO_ASSET_DIR) + "/art/colours.json";
    const auto text = readTextFile(path);
    // Exceptions are off, so malformed text gives a discarded value that the check below reports.
    const auto doc = nlohmann::json::parse(text.value_or(""), nullptr, false);
    std::vector<ColourEntry> out;
    if (!text || doc.is_discarded() || !doc.contains("colours") || !doc["colours"].is_array()) {
        error = path + ": not a colour table";
        return out;
    }
    for (const auto& c : doc["colours"]) {
        ColourEntry e;
        if (!c.is_object() || !c.value("rgb", nlohmann::json()).is_string()) {
            error = path + ": a colour without \"rgb\"";
            return {};
        }
        const std::string rgb = c["rgb"].get<std::string>();
        unsigned v = 0;
        if (rgb.size() != 7 || rgb[0] != '#' || std::sscanf(rgb.c_str() + 1, "%6x", &v) != 1) {
            error = path;
            error.append(": bad colour \"").append(rgb).append("\"");
            return {};
        }
        // Each cast keeps the low byte: "#1A2B3C" gives 0x1A, then 0x1A2B cut to 0x2B, then 0x3C.
        e.rgba = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                  static_cast<std::uint8_t>(v), 255};
        e.name = c.value("name", "");
        e.symbol = c.value("symbol", "");
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace

const std::vector<ColourEntry>& colourTable(std::string* error) {
    // Must come before the table, whose initialiser writes into it.
    static std::string readError;
    static const std::vector<ColourEntry> table = readTable(readError);
    if (error) *error = readError;
    return table;
}

}  // namespace tintaro
