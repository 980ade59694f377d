#pragma once

// Sprites drawn at start-up from recipes (JSON data), so no image files ship with the game.
//
// Recipe file layout (see assets/art/sprites.json):
//   "colour_table": file beside the recipe file with {"colours":[{"name","rgb","symbol"}]}
//   "palette":  {"ink": "#2B2F3A", ...}            named colours, written "@ink"
//   "shapes":   {"heart": shape or [shapes], ...}   reusable shapes, written {"use": "heart"}
//   "tables":   {"promos": [{"name": "Pebble Path", "top": "#..", ...}, ...]}  rows of strings
//   "sprites":  [sprite, ...]
// Sprite: "name", "size": [w,h], optional "view": [w,h] (coordinate units spread over the size),
//   "slice": [l,t,r,b] nine-slice insets in pixels, "pivot": [x,y] pixels (default centre),
//   "rects": {"name": [x,y,w,h]} named areas in pixels, "wrap": true (art wraps left to right
//   so the bitmap tiles horizontally), "for_each": "colour" or a table name (one sprite per row;
//   "{i}" in strings becomes the index and "$field" the row's field: a colour row has "$colour"
//   (its "#RRGGBB"), "$name" and "$symbol"),
//   "layers": [layer, ...] drawn in order, source-over.
// Layer: "shape": shape or [shapes] (a union) or "layers": [...] (a group drawn on its own
//   then composited); "rule": "nonzero"|"evenodd"; "stroke": width (outline instead of fill,
//   round caps and joins); "fill": paint (default white); "opacity"; "cut": shapes removed;
//   "blur": sigma; "offset": [dx,dy]; "clip": shapes the result is kept inside; "blend":
//   "over"|"atop" (only where something is drawn)|"erase"; "shadow": {"fill","blur","offset",
//   "opacity"} or a list of them, drawn under the layer from its coverage.
//   The mask is built in this order: shape, cut, blur, offset, clip.
// Shape: {"rect":[x,y,w,h], "r": radius or [tl,tr,br,bl]}, {"circle":[cx,cy,r]},
//   {"ellipse":[cx,cy,rx,ry]}, {"poly":[x,y,...], "round": r}, {"line":[x,y,...]} (open),
//   {"arc":[cx,cy,r,fromDeg,toDeg]} (open, clockwise from +x), {"star":[cx,cy,outer,inner,n]},
//   {"ngon":[cx,cy,r,n]} (both with "angle" in degrees and "round"), {"path":"M.. L.. H.. V.. Q..
//   C.. A.. Z"} (SVG path data), {"use":"name"}; any shape may add "move":[dx,dy],
//   "scale": s or [sx,sy], "rotate": degrees, "about": [x,y] (centre of scale and rotation).
// Paint: "#RRGGBB", "#RRGGBBAA", "@palette-name", {"colour": paint-colour, "lighten": f,
//   "darken": f, "alpha": f}, {"linear":[x0,y0,x1,y1], "stops":[[offset, colour], ...]},
//   {"radial":[cx,cy,r] or [cx,cy,rx,ry], "stops": [...]}.
// A faulty sprite is left out and reported in errors(); every other sprite is still drawn.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "platform/math.h"
#include "platform/raster.h"
#include "platform/sprites.h"

namespace tintaro {

class AssetCache;

struct PaletteColour {
    std::string name;
    Color rgb;
    std::string symbol;
};

using TableRow = std::map<std::string, std::string, std::less<>>;

class ArtKit : public SpriteSet {
  public:
    // Reads a recipe file and draws its sprites, adding them to the kit. Returns false when the
    // file or any sprite had a fault; errors() then says which and why.
    bool load(const std::string& recipePath);
    // The same from recipe text; baseDir resolves "colour_table".
    bool loadText(std::string_view json, const std::string& baseDir, std::string_view source = "");

    // Set before loading: sprites are then drawn when first found, not at load time, so start-up
    // and memory pay only for the art in use. Faults of a sprite show in errors() once it is
    // drawn, and find() gives null for it.
    void setLazy(bool lazy) { lazy_ = lazy; }
    // Set before loading, with setLazy: drawn sprites are kept in this folder between runs and
    // read back instead of drawn again (see AssetCache). report hears of cache faults.
    void setCacheRoot(std::string root, std::function<void(const std::string&)> report = {}) {
        cacheRoot_ = std::move(root);
        cacheReport_ = std::move(report);
    }

    const Sprite* find(std::string_view name) const override;
    // Draws the named sprites not drawn yet, on every core: what a frame is about to need. With a
    // cache, the first call of a run is remembered there for the next run (firstShown).
    void prepare(const std::vector<std::string>& names) const;
    // What the first frame of the last run asked for, so a start can have it ready before its
    // first frame; empty without a cache or a last run.
    std::vector<std::string> firstShown() const;
    // Draws those now (reading them back, mostly), e.g. while a window opens.
    void prepareFirstShown() const;
    bool allDrawn() const { return undrawn_ == 0; }
    // Every sprite; a lazy kit draws the ones not drawn yet first (a faulty one stays empty).
    const std::vector<Sprite>& sprites() const;
    const std::vector<std::string>& errors() const { return errors_; }

    // A lazy kit lets go of a drawn sprite's pixels once a renderer holds its own copy (size,
    // slice, pivot and rects stay; bitmap.rgba is emptied). No effect on a kit drawn at load.
    void releasePixels(std::string_view name) const;
    // The named sprite with its pixels, drawn again from its recipe if they were let go.
    const Sprite* withPixels(std::string_view name) const;
    // Whether pixels let go come back quickly: read from the disk cache, not drawn again.
    bool cheapToRedraw() const { return lazy_ && !cacheRoot_.empty(); }
    // The liquid colours by index, as the colour table lists them.
    const std::vector<PaletteColour>& colours() const { return colours_; }
    // A side table of the recipe file ("promos": the app catalogue), or null.
    const std::vector<TableRow>* table(std::string_view name) const;

  private:
    struct Recipe;    // a sprite not drawn yet
    struct Deferred;  // a recipe file not parsed yet
    // True when it drew pixels rather than reading them back.
    bool drawPending(std::size_t index) const;
    // The sprite from its recipe or the cache; `known` gives what a deferred recipe keeps.
    Sprite paint(const Recipe& job, const Sprite& known, bool& drew) const;
    // A lazy kit with a cache loads from the index an earlier run wrote for the same text.
    bool loadIndexed(std::string_view text, const std::string& baseDir, const std::string& where);
    void writeIndex(std::string_view text, const std::string& tableName,
                    const std::string& tableText, const nlohmann::json& tables,
                    std::size_t firstSprite) const;

    bool lazy_ = false;
    std::string cacheRoot_;
    std::function<void(const std::string&)> cacheReport_;
    std::shared_ptr<const AssetCache> cache_;  // of the last file loaded
    mutable bool firstRecorded_ = false;
    std::unique_ptr<std::mutex> drawing_ = std::make_unique<std::mutex>();
    mutable std::vector<std::shared_ptr<Recipe>> pending_;  // by sprite index; null when drawn
    mutable std::vector<std::shared_ptr<Recipe>> kept_;     // recipes of drawn sprites (lazy)
    void drawAll(const std::vector<std::size_t>& indices) const;
    // Indices of the named sprites not drawn yet, each once.
    std::vector<std::size_t> undrawn(const std::vector<std::string>& names) const;
    mutable std::vector<Sprite> sprites_;
    mutable std::size_t undrawn_ = 0;
    std::vector<PaletteColour> colours_;
    std::map<std::string, std::vector<TableRow>, std::less<>> tables_;
    std::map<std::string, std::size_t, std::less<>> index_;
    mutable std::vector<std::string> errors_;
};

}  // namespace tintaro
