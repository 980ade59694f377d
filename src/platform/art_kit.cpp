/*
 * Turns JSON recipes into named sprites: shapes become coverage masks, masks are painted onto a
 * canvas, and the canvas becomes the sprite's bitmap. An eager load draws a whole file at once on
 * several threads. A lazy load stores placeholders and draws a sprite when it is first asked for,
 * taking its pixels from the disk cache if they are there. The slots of sprites_, pending_ and
 * kept_ run in parallel: a recipe waits in pending_ until its sprite is drawn, then moves to kept_
 * so that released pixels can be made again. Faults are thrown with their place in the recipe and
 * end up as lines in errors_.
 */
#include "platform/art_kit.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <utility>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/asset_cache.h"
#include "platform/files.h"
#include "platform/parallel.h"

namespace tintaro {

using nlohmann::json;
using raster::Canvas;
using raster::FillRule;
using raster::Mask;
using raster::Paint;
using raster::Path;

namespace {

// Bounds both sides of a sprite before a canvas is allocated; a bitmap at the limit takes 4096 *
// 4096 * 4 bytes, or 64 MiB.
constexpr int kMaxSide = 4096;
// Shared by layer groups, shape nesting and palette references. Counting starts at 0 and only a
// depth above 16 throws, so a loop in a recipe ends in a Fault, not in a stack overflow.
constexpr int kMaxDepth = 16;

// A recipe fault; the message names what is wrong, callers prefix where.
struct Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Keeps messages short: text over 60 characters is cut to 57 plus three dots, so the result never
// exceeds 60.
std::string brief(const json& j) {
    std::string s = j.dump();
    if (s.size() > 60) s = s.substr(0, 57) + "...";
    return s;
}

// Numbers written as strings are refused, and the finite check catches values too large for a
// float before they reach the geometry.
float number(const json& j, std::string_view what) {
    if (!j.is_number()) throw Fault(std::string(what) + " must be a number, not " + brief(j));
    const float v = j.get<float>();
    if (!std::isfinite(v)) throw Fault(std::string(what) + " is not finite");
    return v;
}

// Both counts are inclusive. Equal counts read as "4" in the message, different ones as "3..4";
// each element then goes through number(), so one bad entry fails the whole list.
std::vector<float> numbers(const json& j, std::string_view what, std::size_t minCount,
                           std::size_t maxCount) {
    if (!j.is_array() || j.size() < minCount || j.size() > maxCount) {
        const std::string count = minCount == maxCount
                                      ? std::to_string(minCount)
                                      : std::to_string(minCount) + ".." + std::to_string(maxCount);
        throw Fault(std::string(what) + " must be a list of " + count + " numbers, not " +
                    brief(j));
    }
    std::vector<float> out;
    for (const json& v : j)
        out.push_back(number(v, what));
    return out;
}

// A single number stands for both axes, so "size": 64 means 64 by 64 and "scale": 2 scales evenly.
Vec2 pair(const json& j, std::string_view what) {
    if (j.is_number()) {
        const float v = number(j, what);
        return {v, v};
    }
    const auto v = numbers(j, what, 2, 2);
    return {v[0], v[1]};
}

Affine translate(Vec2 d) {
    return {1, 0, 0, 1, d.x, d.y};
}

// An unknown key is a fault, so a misspelt option is reported and not silently ignored. A key
// newly read elsewhere must also be added to the list its caller passes here.
void checkKeys(const json& obj, std::initializer_list<std::string_view> known,
               std::string_view what) {
    for (const auto& [key, value] : obj.items()) {
        if (std::find(known.begin(), known.end(), key) == known.end()) {
            throw Fault("unknown " + std::string(what) + " key \"" + key + "\"");
        }
    }
}

// Returns -1 for anything that is not a hex digit. The cast matters because tolower is undefined
// for negative char values.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Takes exactly "#RRGGBB" or "#RRGGBBAA"; without the last pair alpha stays 255. "#FF8000" is read
// at i = 0, 2 and 4, giving 255, 128 and 0.
std::optional<Color> parseHex(std::string_view s) {
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return std::nullopt;
    int v[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        const int hi = hexDigit(s[i + 1]), lo = hexDigit(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        v[i / 2] = hi * 16 + lo;
    }
    return Color::rgba8(v[0], v[1], v[2], v[3]);
}

// Alpha is dropped. Each channel is rounded and clamped to a byte: 0.5 gives 127.5, rounds to 128
// and is written "80".
std::string toHex(Color c) {
    static const char* digits = "0123456789ABCDEF";
    std::string s = "#";
    for (float v : {c.r, c.g, c.b}) {
        const int b = std::clamp(int(std::lround(v * 255)), 0, 255);
        s += digits[b / 16];
        s += digits[b % 16];
    }
    return s;
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again without end. An empty `from` would match at every position, hence the early
// return.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    for (std::size_t at = s.find(from); at != std::string::npos;
         at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
}

// Fills "{i}" and "$field" in every string of a sprite recipe made for one table row.
void substitute(json& j, const TableRow& row, int index) {
    // Only string values are rewritten; object keys and numbers stay as they are.
    if (j.is_string()) {
        std::string s = j.get<std::string>();
        if (s.find_first_of("{$") == std::string::npos) return;
        replaceAll(s, "{i}", std::to_string(index));
        // Longest names first so "$colour_dark" is not read as "$colour" + "_dark".
        std::vector<const std::pair<const std::string, std::string>*> fields;
        for (const auto& f : row)
            fields.push_back(&f);
        // Two different names of equal length cannot be prefixes of each other, so the order among
        // them does not matter.
        std::sort(fields.begin(), fields.end(),
                  [](auto* l, auto* r) { return l->first.size() > r->first.size(); });
        for (const auto* f : fields)
            replaceAll(s, "$" + f->first, f->second);
        // The value remains a string even when the text put in looks like a number, so a "$field"
        // cannot supply a value that number() reads.
        j = s;
    } else if (j.is_array() || j.is_object()) {
        for (json& v : j)
            substitute(v, row, index);
    }
}

// Draws one sprite; every fault throws with a message that says where in the sprite.
class Painter {
  public:
    // Both documents are held by reference and must outlive the painter.
    Painter(const json& palette, const json& shapes) : palette_(palette), shapes_(shapes) {}
    bool drew = false;  // pixels were drawn, not read back

    // With a cache, pixels stored by an earlier run are taken instead of drawn, and pixels drawn
    // are stored.
    Sprite draw(const json& recipe, const AssetCache* cache = nullptr) {
        // Must come first: it sets the pixel size, the view scale and the wrap flag that every
        // later drawing step reads.
        Sprite sprite = header(recipe);
        if (!recipe.contains("layers") || !recipe["layers"].is_array()) {
            throw Fault("\"layers\" must be a list");
        }
        // A hit returns before `drew` is set, which is how callers tell pixels read back from
        // pixels drawn. Name, slice, pivot and rects come from the recipe either way.
        if (cache)
            if (auto stored = cache->read(sprite.name, w_, h_)) {
                sprite.bitmap = std::move(*stored);
                return sprite;
            }
        drew = true;
        Canvas canvas(w_, h_);
        drawLayers(recipe["layers"], canvas, 0);
        sprite.bitmap = canvas.toBitmap();
        if (cache) cache->write(sprite.name, sprite.bitmap);
        return sprite;
    }

    // The sprite's name, slice, pivot and rects, and its size in width() and height(): all but
    // its pixels.
    Sprite header(const json& recipe) {
        // Also resets the painter's size, scale and wrap members, so it has to run before any
        // layer is drawn. writeIndex calls it alone to learn a sprite's details without drawing.
        checkKeys(recipe,
                  {"name", "size", "view", "slice", "pivot", "rects", "wrap", "layers", "comment",
                   "for_each"},
                  "sprite");
        Sprite sprite;
        sprite.name = recipe.at("name").get<std::string>();
        if (!recipe.contains("size")) throw Fault("missing \"size\"");
        const Vec2 size = pair(recipe["size"], "size");
        // Rounded to whole pixels before the range check, so 0.4 becomes 0 and is refused.
        w_ = int(std::lround(size.x));
        h_ = int(std::lround(size.y));
        if (w_ <= 0 || h_ <= 0 || w_ > kMaxSide || h_ > kMaxSide) {
            throw Fault("size must be 1.." + std::to_string(kMaxSide) + " pixels each way");
        }
        // The view is the coordinate space the layers are written in. A size of 200 by 100 with a
        // view of 100 by 50 gives sx_ = sy_ = 2; with no view, one unit is one pixel.
        const Vec2 view = recipe.contains("view") ? pair(recipe["view"], "view") : size;
        if (view.x <= 0 || view.y <= 0) throw Fault("view must be positive");
        viewWidth_ = view.x;
        sx_ = float(w_) / view.x;
        sy_ = float(h_) / view.y;
        toPx_ = Affine{sx_, 0, 0, sy_, 0, 0};
        wrap_ = recipe.value("wrap", false);
        // Four insets in pixels of the finished sprite, not view units. Entries 0 and 2 share the
        // width, 1 and 3 the height, and at least one pixel must remain between them: 16 + 16 on a
        // 32 pixel side is refused.
        if (recipe.contains("slice")) {
            const auto s = numbers(recipe["slice"], "slice", 4, 4);
            for (int i = 0; i < 4; ++i)
                sprite.slice[std::size_t(i)] = int(std::lround(s[i]));
            if (sprite.slice[0] + sprite.slice[2] >= w_ ||
                sprite.slice[1] + sprite.slice[3] >= h_) {
                throw Fault("slice insets leave no middle");
            }
        }
        // Taken as given, without the view scale. The default is the centre in pixels, such as
        // {32, 16} for a 64 by 32 sprite.
        sprite.pivot = recipe.contains("pivot") ? pair(recipe["pivot"], "pivot")
                                                : Vec2{float(w_) / 2, float(h_) / 2};
        if (recipe.contains("rects")) {
            if (!recipe["rects"].is_object()) throw Fault("rects must be an object");
            for (const auto& [key, value] : recipe["rects"].items()) {
                // Rects, like the pivot, are stored as written and not scaled by the view.
                const auto r = numbers(value, "rect \"" + key + "\"", 4, 4);
                sprite.rects[key] = Rect{r[0], r[1], r[2], r[3]};
            }
        }
        return sprite;
    }
    int width() const { return w_; }
    int height() const { return h_; }

  private:
    // Layers are drawn in list order, so with the usual blend a later one covers an earlier one.
    // Each level adds its index to a fault on the way out, so a fault inside a group reads "layer
    // 2: layer 0: ...". JSON errors are turned into Faults here to get the same prefix.
    void drawLayers(const json& layers, Canvas& canvas, int depth) {
        if (depth > kMaxDepth) throw Fault("layer groups nest too deep");
        for (std::size_t i = 0; i < layers.size(); ++i) {
            try {
                drawLayer(layers[i], canvas, depth);
            } catch (const Fault& f) {
                throw Fault("layer " + std::to_string(i) + ": " + f.what());
            } catch (const json::exception& e) {
                throw Fault("layer " + std::to_string(i) + ": " + e.what());
            }
        }
    }

    // A layer is either a group, drawn on a canvas of its own and composited, or a single shape,
    // turned into a mask and painted. In both cases the shadow goes down first so that it lies
    // beneath.
    void drawLayer(const json& layer, Canvas& canvas, int depth) {
        if (!layer.is_object()) throw Fault("a layer must be an object, not " + brief(layer));
        checkKeys(layer,
                  {"shape", "layers", "rule", "stroke", "fill", "opacity", "cut", "blur", "offset",
                   "clip", "blend", "shadow", "comment"},
                  "layer");
        const float opacity = layer.contains("opacity") ? number(layer["opacity"], "opacity") : 1;
        const raster::Blend blend = parseBlend(layer.value("blend", std::string("over")));
        if (layer.contains("layers")) {
            if (layer.contains("shape") || layer.contains("fill") || layer.contains("stroke")) {
                throw Fault("a group has \"layers\" and no shape, fill or stroke of its own");
            }
            if (!layer["layers"].is_array()) throw Fault("\"layers\" must be a list");
            // Opacity, blend and trimming apply to the finished group as one picture. Two
            // overlapping shapes in a group at opacity 0.5 therefore do not show through each
            // other.
            Canvas group(w_, h_);
            drawLayers(layer["layers"], group, depth + 1);
            Mask keep;
            const bool kept = layer.contains("clip") || layer.contains("cut");
            if (kept) {
                // With only a "cut", the mask starts at full coverage so that everything outside
                // the cut stays; with a "clip" it starts as the clipped area, and the cut is taken
                // out of that.
                keep = layer.contains("clip") ? unionMask(layer["clip"]) : Mask(w_, h_, 1);
                if (layer.contains("cut")) keep.subtract(unionMask(layer["cut"]));
            }
            if (layer.contains("shadow")) {
                // The shadow follows the group's visible outline, so its alpha is trimmed by the
                // same mask the composite below uses. Otherwise parts cut away would still cast a
                // shadow.
                Mask cover = group.alpha();
                if (kept) cover.intersect(keep);
                drawShadows(layer["shadow"], cover, canvas);
            }
            canvas.composite(group, opacity, kept ? &keep : nullptr, blend);
            return;
        }
        if (!layer.contains("shape")) throw Fault("a layer needs \"shape\" or \"layers\"");
        // The shadow uses this same mask, so it already includes the layer's cut, blur, offset and
        // clip.
        Mask mask = layerMask(layer);
        const Paint paint =
            layer.contains("fill") ? parsePaint(layer["fill"]) : Paint::solid(Color{});
        if (layer.contains("shadow")) drawShadows(layer["shadow"], mask, canvas);
        canvas.draw(mask, paint, opacity, blend);
    }

    // Unknown names throw; the default of "over" is supplied by drawLayer, not here.
    static raster::Blend parseBlend(const std::string& s) {
        if (s == "over") return raster::Blend::Over;
        if (s == "atop") return raster::Blend::Atop;
        if (s == "erase") return raster::Blend::Erase;
        throw Fault("unknown blend \"" + s + "\"");
    }

    // The order of steps is part of the recipe format: fill or stroke, then cut, blur, offset and
    // clip. A cut is blurred and moved together with the shape, while a clip comes last and so
    // keeps sharp edges and stays in place.
    Mask layerMask(const json& layer) {
        Mask mask;
        FillRule rule = FillRule::NonZero;
        if (layer.contains("rule")) {
            const std::string r = layer["rule"].get<std::string>();
            if (r == "evenodd") {
                rule = FillRule::EvenOdd;
            } else if (r != "nonzero") {
                throw Fault("unknown rule \"" + r + "\"");
            }
        }
        if (layer.contains("stroke")) {
            // Stroke width is in view units and grows with the average of the two scales: a stroke
            // of 4 at scales 2 and 3 is 4 * 2.5 = 10 pixels wide.
            const float width = number(layer["stroke"], "stroke") * scale();
            if (width <= 0) throw Fault("stroke must be positive");
            // All outlines go into one path and are stroked in a single pass. The fill rule plays
            // no part for strokes.
            Path all;
            for (const Path& p : shapePaths(layer["shape"]))
                all.append(wrapped(p));
            mask = raster::strokeMask(all, w_, h_, width, toPx_);
        } else {
            mask = unionMask(layer["shape"], rule);
        }
        if (layer.contains("cut")) mask.subtract(unionMask(layer["cut"]));
        if (layer.contains("blur")) {
            const float sigma = number(layer["blur"], "blur");
            // Zero is accepted; only a negative sigma is refused.
            if (sigma < 0) throw Fault("blur must not be negative");
            mask.blur(sigma * scale(), wrap_);
        }
        if (layer.contains("offset")) {
            // The offset is in view units and uses each axis's own scale, unlike stroke and blur,
            // which need one number for both.
            const Vec2 d = pair(layer["offset"], "offset");
            mask.shift(d.x * sx_, d.y * sy_, wrap_);
        }
        if (layer.contains("clip")) mask.intersect(unionMask(layer["clip"]));
        return mask;
    }

    // A list draws its shadows in order, each starting from the same cover. The layer's opacity
    // and blend are not passed in, so fading a layer leaves its shadow's strength unchanged.
    void drawShadows(const json& shadowDesc, const Mask& cover, Canvas& canvas) {
        if (shadowDesc.is_array()) {
            for (const json& s : shadowDesc)
                drawShadows(s, cover, canvas);
            return;
        }
        if (!shadowDesc.is_object()) throw Fault("shadow must be an object or a list of them");
        checkKeys(shadowDesc, {"fill", "blur", "offset", "opacity"}, "shadow");
        // Works on a copy, because the caller's mask is still needed for the next shadow and for
        // the shape itself.
        Mask m = cover;
        if (shadowDesc.contains("blur"))
            m.blur(number(shadowDesc["blur"], "shadow blur") * scale(), wrap_);
        if (shadowDesc.contains("offset")) {
            const Vec2 d = pair(shadowDesc["offset"], "shadow offset");
            m.shift(d.x * sx_, d.y * sy_, wrap_);
        }
        // Without a fill the shadow is opaque black, drawn at an opacity of 0.35 unless the recipe
        // gives one.
        const Paint paint = shadowDesc.contains("fill") ? parsePaint(shadowDesc["fill"])
                                                        : Paint::solid(Color{0, 0, 0, 1});
        const float opacity = shadowDesc.contains("opacity")
                                  ? number(shadowDesc["opacity"], "shadow opacity")
                                  : 0.35f;
        canvas.draw(m, paint, opacity);
    }

    // Each shape filled on its own and united, so shapes drawn either way round never cancel.
    Mask unionMask(const json& shapes, FillRule rule = FillRule::NonZero) {
        // References and nested lists are already flattened here, so an empty result means the
        // recipe gave an empty list.
        const std::vector<Path> paths = shapePaths(shapes);
        if (paths.empty()) throw Fault("no shape given");
        // Even-odd only works when all outlines are in one path: a small circle inside a large one
        // then makes a hole. With a single path there is nothing to unite, so it takes the same
        // short route.
        if (rule == FillRule::EvenOdd || paths.size() == 1) {
            Path all;
            for (const Path& p : paths)
                all.append(wrapped(p));
            return raster::fillMask(all, w_, h_, rule, toPx_);
        }
        Mask mask = Mask::none(w_, h_);
        for (const Path& p : paths)
            mask.unite(raster::fillMask(wrapped(p), w_, h_, rule, toPx_));
        return mask;
    }

    // Art that wraps also shows, at each side, what runs off the other side.
    Path wrapped(const Path& p) const {
        // The copies are one view width to either side, not one pixel width, because toPx_ is
        // applied later. With a view 100 wide, a circle covering 85..105 gets a copy at -15..5,
        // whose part from 0 to 5 shows at the left edge. Only the horizontal direction wraps.
        if (!wrap_) return p;
        Path out = p;
        out.append(p, translate({-viewWidth_, 0}));
        out.append(p, translate({viewWidth_, 0}));
        return out;
    }

    // One factor for lengths that have no direction. It is exact when the view has the sprite's
    // proportions, and otherwise the mean of the two scales.
    float scale() const { return (sx_ + sy_) / 2; }

    // Flattens a shape, a list or a named shape into separate paths in view units, each with its
    // transforms already applied.
    std::vector<Path> shapePaths(const json& j) {
        std::vector<Path> out;
        addShapes(j, Affine{}, out, 0);
        return out;
    }

    // Walks depth first and carries the accumulated transform down. Lists and "use" references
    // both add a level, so a named shape that refers back to itself runs into the limit.
    void addShapes(const json& j, const Affine& parent, std::vector<Path>& out, int depth) {
        if (depth > kMaxDepth) throw Fault("shapes nest too deep (a \"use\" loop?)");
        if (j.is_array()) {
            for (const json& s : j)
                addShapes(s, parent, out, depth + 1);
            return;
        }
        if (!j.is_object()) throw Fault("a shape must be an object, not " + brief(j));
        // The shape's own transform applies first and the parent's after it, so a transform on a
        // "use" moves or scales the named shape as a whole.
        const Affine t = parent * shapeTransform(j);
        if (j.contains("use")) {
            const std::string name = j["use"].get<std::string>();
            if (!shapes_.is_object() || !shapes_.contains(name)) {
                throw Fault("unknown shape name \"" + name + "\"");
            }
            addShapes(shapes_[name], t, out, depth + 1);
            return;
        }
        Path p;
        buildShape(j, p);
        // The outline is built in the shape's own coordinates and only then copied through the
        // transform, so buildShape need not know about nesting.
        Path moved;
        moved.append(p, t);
        out.push_back(std::move(moved));
    }

    // The rightmost factor applies first: scaling and rotation happen around "about", then "move"
    // is added unscaled. With about [10, 0], scale 2 and move [5, 0], the point x = 12 goes to 2,
    // 4, 14 and finally 19.
    static Affine shapeTransform(const json& j) {
        Affine t;
        const Vec2 about = j.contains("about") ? pair(j["about"], "about") : Vec2{};
        if (j.contains("scale") || j.contains("rotate")) {
            const Vec2 s = j.contains("scale") ? pair(j["scale"], "scale") : Vec2{1, 1};
            const float deg = j.contains("rotate") ? number(j["rotate"], "rotate") : 0;
            t = translate(about) * Affine::trs({}, deg, {s.x, s.y, 1}) *
                translate({-about.x, -about.y});
        }
        if (j.contains("move")) t = translate(pair(j["move"], "move")) * t;
        return t;
    }

    // The first shape key found in the order of the tests below decides the shape. "round" softens
    // the corners of poly, line, star and ngon only; a rect takes its corner radii from "r".
    static void buildShape(const json& j, Path& p) {
        checkKeys(j,
                  {"rect", "r", "circle", "ellipse", "poly", "round", "line", "arc", "star", "ngon",
                   "angle", "path", "move", "scale", "rotate", "about", "comment"},
                  "shape");
        const float round = j.contains("round") ? number(j["round"], "round") : 0;
        if (j.contains("rect")) {
            const auto r = numbers(j["rect"], "rect", 4, 4);
            // One number rounds all four corners alike, a list of four gives each its own, and
            // without "r" the corners stay square.
            std::array<float, 4> radii{};
            if (j.contains("r")) {
                if (j["r"].is_array()) {
                    const auto v = numbers(j["r"], "r", 4, 4);
                    std::copy(v.begin(), v.end(), radii.begin());
                } else {
                    radii.fill(number(j["r"], "r"));
                }
            }
            p.addRoundedRect({r[0], r[1], r[2], r[3]}, radii);
        } else if (j.contains("circle")) {
            const auto c = numbers(j["circle"], "circle", 3, 3);
            p.addEllipse({c[0], c[1]}, {c[2], c[2]});
        } else if (j.contains("ellipse")) {
            const auto c = numbers(j["ellipse"], "ellipse", 4, 4);
            p.addEllipse({c[0], c[1]}, {c[2], c[3]});
        } else if (j.contains("poly") || j.contains("line")) {
            // "poly" and "line" share their point list and differ only in whether the outline is
            // closed. The minimum of 4 numbers means two points.
            const bool closed = j.contains("poly");
            const auto v =
                numbers(closed ? j["poly"] : j["line"], closed ? "poly" : "line", 4, 100000);
            if (v.size() % 2 != 0) throw Fault("points need an even count of numbers");
            std::vector<Vec2> pts;
            for (std::size_t i = 0; i + 1 < v.size(); i += 2)
                pts.push_back({v[i], v[i + 1]});
            p.addPolygon(pts, closed, round);
        } else if (j.contains("arc")) {
            const auto a = numbers(j["arc"], "arc", 5, 5);
            p.addArc({a[0], a[1]}, a[2], a[3], a[4]);
        } else if (j.contains("star") || j.contains("ngon")) {
            const bool star = j.contains("star");
            const auto v =
                star ? numbers(j["star"], "star", 5, 5) : numbers(j["ngon"], "ngon", 4, 4);
            // The bounds keep the point list small: at most 64 sides for an ngon, and 128 corners
            // for a star.
            const int n = int(std::lround(star ? v[4] : v[3]));
            if (n < 3 || n > 64) throw Fault("points or sides must be 3..64");
            // The first point faces up unless an angle is given.
            const float start = (j.contains("angle") ? number(j["angle"], "angle") : -90.f) *
                                3.14159265358979f / 180.f;
            // A star has two corners per point: even ones lie at radius v[2], odd ones at v[3]. A
            // star of 5 gets 10 corners, 36 degrees apart.
            const int count = star ? 2 * n : n;
            std::vector<Vec2> pts;
            for (int i = 0; i < count; ++i) {
                const float r = (star && i % 2 == 1) ? v[3] : v[2];
                const float a = start + 2 * 3.14159265358979f * float(i) / float(count);
                pts.push_back({v[0] + r * std::cos(a), v[1] + r * std::sin(a)});
            }
            p.addPolygon(pts, true, round);
        } else if (j.contains("path")) {
            parseSvgPath(j["path"].get<std::string>(), p);
        } else {
            throw Fault("unknown shape " + brief(j));
        }
    }

    // Reads SVG path data with one cursor, i, shared by the small readers below. Supported are M,
    // L, H, V, Q, C, A and Z, where a lower-case letter makes coordinates relative to the current
    // point. Any other letter throws.
    static void parseSvgPath(const std::string& d, Path& p) {
        std::size_t i = 0;
        // Commas count as blanks, so "10,20" and "10 20" read the same.
        const auto skip = [&] {
            while (i < d.size() && (std::isspace(static_cast<unsigned char>(d[i])) || d[i] == ','))
                ++i;
        };
        const auto atNumber = [&] {
            skip();
            return i < d.size() && (std::isdigit(static_cast<unsigned char>(d[i])) || d[i] == '-' ||
                                    d[i] == '+' || d[i] == '.');
        };
        const auto num = [&]() -> float {
            if (!atNumber()) throw Fault("path: number expected at " + std::to_string(i));
            // strtof stops at the first character that cannot belong to the number, so tightly
            // written data such as "10-5" yields 10 and then -5 without a separator.
            const char* begin = d.c_str() + i;
            char* end = nullptr;
            const float v = std::strtof(begin, &end);
            if (end == begin) throw Fault("path: bad number at " + std::to_string(i));
            i += std::size_t(end - begin);
            return v;
        };
        // Reads a single character, since arc flags may be packed against what follows: in "0110"
        // the flags are 0 and 1 and the next number is 10. num() would take all four digits as one
        // value.
        const auto flag = [&]() -> bool {
            skip();
            if (i >= d.size() || (d[i] != '0' && d[i] != '1'))
                throw Fault("path: arc flag expected");
            return d[i++] == '1';
        };
        Vec2 cur{}, start{};
        char cmd = 0;
        // Handles one command with one set of arguments per turn. A turn that finds no letter
        // reuses the previous command, so "L 1 1 2 2" draws two lines. Every turn consumes input
        // or throws, so the loop ends.
        while (true) {
            skip();
            if (i >= d.size()) break;
            if (std::isalpha(static_cast<unsigned char>(d[i]))) {
                cmd = d[i++];
            } else if (cmd == 0) {
                throw Fault("path must start with a command");
            }
            const bool rel = std::islower(static_cast<unsigned char>(cmd)) != 0;
            // Separate declarators are evaluated left to right, so x is always read before y.
            // `cur` is not updated until the segment is complete, so all points of a relative
            // curve are measured from the segment's start.
            const auto pt = [&]() -> Vec2 {
                const float x = num(), y = num();
                return rel ? Vec2{cur.x + x, cur.y + y} : Vec2{x, y};
            };
            switch (std::toupper(static_cast<unsigned char>(cmd))) {
                case 'M':
                    // The start of the subpath is remembered, because Z returns the pen there.
                    cur = start = pt();
                    p.moveTo(cur);
                    cmd = rel ? 'l' : 'L';  // further pairs are lines
                    break;
                case 'L':
                    cur = pt();
                    p.lineTo(cur);
                    break;
                case 'H': {
                    const float x = num();
                    cur.x = rel ? cur.x + x : x;
                    p.lineTo(cur);
                    break;
                }
                case 'V': {
                    const float y = num();
                    cur.y = rel ? cur.y + y : y;
                    p.lineTo(cur);
                    break;
                }
                case 'Q': {
                    const Vec2 c = pt(), e = pt();
                    p.quadTo(c, e);
                    cur = e;
                    break;
                }
                case 'C': {
                    const Vec2 c1 = pt(), c2 = pt(), e = pt();
                    p.cubicTo(c1, c2, e);
                    cur = e;
                    break;
                }
                case 'A': {
                    // Follows the SVG argument order: two radii, rotation, the two flags, then the
                    // end point. Changing the order of these reads would shift every value after
                    // them.
                    const float rx = num(), ry = num(), rot = num();
                    const bool large = flag(), sweep = flag();
                    const Vec2 e = pt();
                    p.arcTo({rx, ry}, rot, large, sweep, e);
                    cur = e;
                    break;
                }
                case 'Z':
                    p.close();
                    // A relative command after Z is measured from the subpath's start. Clearing
                    // cmd prevents Z from being repeated by stray numbers.
                    cur = start;
                    cmd = 0;
                    break;
                default:
                    throw Fault(std::string("path: unknown command '") + cmd + "'");
            }
            // Checked here so that numbers after Z get a message of their own, not the one about a
            // path that lacks its first command.
            if (cmd == 0) {
                skip();
                if (i < d.size() && !std::isalpha(static_cast<unsigned char>(d[i]))) {
                    throw Fault("path: command expected after Z");
                }
            }
        }
    }

    // Resolves a hex string, a palette name or an adjusted colour. Each "@name" step and each
    // nested "colour" object adds one to the depth, so names that refer to each other in a circle
    // end in a fault.
    Color parseColour(const json& j, int depth = 0) const {
        if (depth > kMaxDepth) throw Fault("palette names refer to each other in a loop");
        if (j.is_string()) {
            const std::string s = j.get<std::string>();
            if (!s.empty() && s[0] == '@') {
                const std::string name = s.substr(1);
                if (!palette_.is_object() || !palette_.contains(name)) {
                    throw Fault("bad paint: no palette colour \"" + name + "\"");
                }
                // A palette entry may itself be hex, another "@name" or an adjusted colour, since
                // it goes through the same function. It cannot be a gradient.
                return parseColour(palette_[name], depth + 1);
            }
            if (const auto c = parseHex(s)) return *c;
            throw Fault("bad paint \"" + s + "\" (want #RRGGBB, #RRGGBBAA or @name)");
        }
        if (j.is_object() && j.contains("colour")) {
            checkKeys(j, {"colour", "lighten", "darken", "alpha"}, "colour");
            // Adjustments run in a fixed order: lighten, darken, alpha. For a channel of 0.4,
            // lighten 0.5 gives 0.7 and darken 0.5 then gives 0.35; the other way round would give
            // 0.6. Alpha multiplies what the base colour has and does not replace it.
            Color c = parseColour(j["colour"], depth + 1);
            const auto mixTo = [&](float target, float f) {
                // Amounts outside 0..1 are clamped, not refused, so the mix never goes past black
                // or white.
                f = std::clamp(f, 0.f, 1.f);
                c.r += (target - c.r) * f;
                c.g += (target - c.g) * f;
                c.b += (target - c.b) * f;
            };
            if (j.contains("lighten")) mixTo(1, number(j["lighten"], "lighten"));
            if (j.contains("darken")) mixTo(0, number(j["darken"], "darken"));
            if (j.contains("alpha")) c.a *= std::clamp(number(j["alpha"], "alpha"), 0.f, 1.f);
            return c;
        }
        throw Fault("bad paint " + brief(j));
    }

    // Strings and objects with "colour" are solid paints; any other object must be a gradient with
    // at least one stop. Geometry is written in view units and converted to pixels here, the space
    // the mask and canvas use.
    Paint parsePaint(const json& j) const {
        if (!j.is_object() || j.contains("colour")) return Paint::solid(parseColour(j));
        checkKeys(j, {"linear", "radial", "stops"}, "paint");
        if (!j.contains("stops") || !j["stops"].is_array() || j["stops"].empty()) {
            throw Fault("bad paint: a gradient needs \"stops\": [[offset, colour], ...]");
        }
        std::vector<raster::GradientStop> stops;
        for (const json& s : j["stops"]) {
            if (!s.is_array() || s.size() != 2) {
                throw Fault("bad paint: a stop is [offset, colour], not " + brief(s));
            }
            stops.push_back({number(s[0], "stop offset"), parseColour(s[1])});
        }
        if (j.contains("linear")) {
            const auto v = numbers(j["linear"], "linear", 4, 4);
            return Paint::linear(toPx_.apply({v[0], v[1]}), toPx_.apply({v[2], v[3]}),
                                 std::move(stops));
        }
        if (j.contains("radial")) {
            const auto v = numbers(j["radial"], "radial", 3, 4);
            // One radius makes a circle in view units. Scaling each axis separately turns it into
            // an ellipse in pixels when the view has other proportions than the sprite.
            const Vec2 r{v[2], v.size() == 4 ? v[3] : v[2]};
            Paint p =
                Paint::radial(toPx_.apply({v[0], v[1]}), {r.x * sx_, r.y * sy_}, std::move(stops));
            // Tells the paint the tile width in pixels, to go with the wrapped copies that
            // wrapped() adds to the shapes.
            if (wrap_) p.wrapWidth = float(w_);
            return p;
        }
        throw Fault("bad paint " + brief(j));
    }

    // Borrowed from the caller, as the constructor takes them; the members after these are set by
    // header() for each sprite.
    const json& palette_;
    const json& shapes_;
    int w_ = 0, h_ = 0;
    float sx_ = 1, sy_ = 1, viewWidth_ = 1;
    Affine toPx_;
    bool wrap_ = false;
};

// A colour table file's colours. parsed: it was JSON (the colours before a fault are kept).
struct ColourTable {
    // Stays false when the file cannot be opened or is not valid JSON. It can be true together
    // with a fault, when an entry is bad.
    bool parsed = false;
    std::vector<PaletteColour> colours;
    // The text is kept even when parsing fails, because cache versions are computed from it. An
    // empty fault means the whole table was read.
    std::string text, fault;
};

// Reports trouble through `fault` and not by throwing, so the callers can decide: loadText keeps
// the colours read so far, loadIndexed gives up on the index.
ColourTable readColourTable(const std::string& file) {
    ColourTable out;
    const auto text = readTextFile(file);
    if (text) out.text = *text;
    try {
        if (!text) throw Fault("cannot open");
        const json table = json::parse(*text);
        // Set before the entries are read, so a bad third colour still leaves the first two
        // usable.
        out.parsed = true;
        for (const json& c : table.at("colours")) {
            const std::string rgb = c.at("rgb").get<std::string>();
            const auto colour = parseHex(rgb);
            if (!colour) throw Fault("bad rgb \"" + rgb + "\"");
            out.colours.push_back(
                {c.at("name").get<std::string>(), *colour, c.at("symbol").get<std::string>()});
        }
    } catch (const std::exception& e) {
        out.fault = e.what();
    }
    return out;
}

// A lazy kit with a cache keeps what its recipe file holds besides recipes (names, sizes,
// slices, pivots, rects, side tables, the colour table's name) here, versioned by the file's
// text: a start after the first reads this instead of parsing every recipe, and parses them
// only if a sprite is missing from the cache.
constexpr std::string_view kIndex = "index";

using Report = std::function<void(const std::string&)>;

// The version covers the drawing code and the recipe text but not the colour table, whose name is
// only known once the index has been read. loadIndexed therefore compares the table's version
// itself.
AssetCache indexStore(const std::string& root, const Report& report, std::string_view text) {
    return AssetCache(root + "/index", AssetCache::versionOf({TINTARO_ART_CODE, "index", text}),
                      "art index", report);
}

// Where a recipe file's sprites are kept: a version of the drawing code, the file and its
// colour table.
std::shared_ptr<const AssetCache> artStore(const std::string& root, const Report& report,
                                           std::string_view text, std::string_view tableText) {
    // The colour table's text is part of the version because "colour" sprites are expanded from
    // its rows. Shared, since every recipe of the file holds the same store.
    return std::make_shared<const AssetCache>(
        root, AssetCache::versionOf({TINTARO_ART_CODE, text, tableText}), "art cache", report);
}

}  // namespace

// A lazy kit's recipe, with the palette and shapes of its file kept for when it is drawn.
struct ArtKit::Recipe {
    // A unit of drawing work for one sprite; `where` names the source file in error messages. The
    // palette and shapes are shared by all recipes of the file, so they live as long as the last
    // of them.
    json recipe;
    std::string where;
    std::shared_ptr<const json> palette, shapes;
    std::shared_ptr<const AssetCache> cache;  // null: drawn every time
    // Set instead of the above for a kit loaded from its index: the recipe file is parsed only
    // if a sprite is not in the cache. width and height are the size its entry has.
    std::shared_ptr<Deferred> deferred;
    // Left at 0 for a recipe parsed in full, which carries its own "size".
    int width = 0, height = 0;
};

// A recipe file not parsed yet: parsed once, by whichever sprite first needs a recipe.
struct ArtKit::Deferred {
    // Owned copies, because the text handed to loadText is only a view and may be gone by the time
    // a sprite is missing from the cache.
    std::string text, baseDir, where;
    // Drawing threads may find sprites missing at the same moment; one of them parses and the rest
    // wait for it.
    std::once_flag once;
    std::unique_ptr<ArtKit> parsed;  // lazy, without a cache: it holds the recipes

    // The named sprite's recipe, drawn with `cache`.
    std::shared_ptr<Recipe> recipe(const std::string& name,
                                   std::shared_ptr<const AssetCache> cache) {
        std::call_once(once, [&] {
            parsed = std::make_unique<ArtKit>();
            // Lazy mode means that parsing collects the recipes without drawing any. After this
            // block the inner kit is only read, so the lookups below need no lock.
            parsed->setLazy(true);
            parsed->loadText(text, baseDir, where);
        });
        const auto it = parsed->index_.find(name);
        // Null means that the file yields no recipe of that name; paint() turns this into a fault.
        if (it == parsed->index_.end() || !parsed->pending_[it->second]) return nullptr;
        // A copy, so that attaching the cache does not alter the recipe other threads may be
        // reading from the inner kit.
        auto out = std::make_shared<Recipe>(*parsed->pending_[it->second]);
        out->cache = std::move(cache);
        return out;
    }
};

// Produces a finished sprite from a recipe without touching the kit's slots. `known` supplies the
// name and, for a kit loaded from its index, the slice, pivot and rects. `drew` is set only on a
// normal return and says whether pixels were drawn or read back.
Sprite ArtKit::paint(const Recipe& job, const Sprite& known, bool& drew) const {
    if (job.deferred) {
        if (auto stored = job.cache->read(known.name, job.width, job.height)) {
            Sprite out = known;
            out.bitmap = std::move(*stored);
            drew = false;
            return out;
        }
        // The cache had no entry, so the recipe file is parsed after all. The recipe that comes
        // back has no `deferred` of its own, so the recursion goes one level deep; it carries the
        // cache, so the new pixels are stored.
        const std::shared_ptr<Recipe> full = job.deferred->recipe(known.name, job.cache);
        if (!full) throw Fault("no longer in the recipe file");
        return paint(*full, known, drew);
    }
    Painter painter(*job.palette, *job.shapes);
    Sprite out = painter.draw(job.recipe, job.cache.get());
    drew = painter.drew;
    return out;
}

// Fills the kit from the stored index, without parsing the recipe file. Everything is first read
// into locals, so a false return leaves the kit unchanged and the caller can go on with the full
// load.
bool ArtKit::loadIndexed(std::string_view text, const std::string& baseDir,
                         const std::string& where) {
    const std::optional<AssetCache::Entry> entry =
        indexStore(cacheRoot_, cacheReport_, text).readEntry(kIndex);
    if (!entry) return false;
    struct Known {
        Sprite sprite;
        int width, height;
    };
    std::vector<Known> known;
    std::map<std::string, std::vector<TableRow>, std::less<>> tables;
    ColourTable table;
    try {
        const json index = json::parse(entry->bytes.begin(), entry->bytes.end());
        if (index.contains("colour_table")) {
            table = readColourTable(baseDir + "/" + index["colour_table"].get<std::string>());
            // The full load finds the same fault and records it, which this path does not.
            if (!table.fault.empty()) return false;
        }
        // Without a colour table both sides use the version of an empty text, so they agree.
        if (index.at("table").get<std::uint64_t>() != AssetCache::versionOf({table.text}))
            return false;  // the colour table changed: the art did too
        for (const json& e : index.at("sprites")) {
            // The size is needed later to read the sprite's pixels from the cache, when no recipe
            // is at hand to give it.
            Known k{{}, e.at("w").get<int>(), e.at("h").get<int>()};
            k.sprite.name = e.at("name").get<std::string>();
            const json& slice = e.at("slice");
            for (std::size_t i = 0; i < 4; ++i)
                k.sprite.slice[i] = slice.at(i).get<int>();
            k.sprite.pivot = {e.at("pivot").at(0).get<float>(), e.at("pivot").at(1).get<float>()};
            for (const auto& [key, r] : e.at("rects").items())
                k.sprite.rects[key] = Rect{r.at(0).get<float>(), r.at(1).get<float>(),
                                           r.at(2).get<float>(), r.at(3).get<float>()};
            if (index_.contains(k.sprite.name)) return false;  // the full load reports it
            known.push_back(std::move(k));
        }
        for (const auto& [name, rows] : index.at("tables").items())
            tables[name] = rows.get<std::vector<TableRow>>();
    } catch (const std::exception&) {
        return false;  // not an index this code wrote: load the recipe file in full
    }
    // A file without a colour table leaves the colours of an earlier file in place.
    if (table.parsed) colours_ = std::move(table.colours);
    for (auto& [name, rows] : tables)
        tables_[name] = std::move(rows);
    // Built from the same inputs as in the full load, so both find the same pixels.
    const auto cache = artStore(cacheRoot_, cacheReport_, text, table.text);
    cache_ = cache;
    const auto deferred = std::make_shared<Deferred>();
    deferred->text = std::string(text);
    deferred->baseDir = baseDir;
    deferred->where = where;
    // sprites_ and pending_ grow together here, so they must be of equal length beforehand: the
    // number stored in index_ is used for both.
    for (Known& k : known) {
        index_[k.sprite.name] = sprites_.size();
        sprites_.push_back(std::move(k.sprite));
        ++undrawn_;
        pending_.push_back(std::make_shared<Recipe>(
            Recipe{json(), where, nullptr, nullptr, cache, deferred, k.width, k.height}));
    }
    kept_.resize(sprites_.size());
    return true;
}

// Called right after a lazy load without errors, while every new slot still has its recipe in
// pending_. Only sprites from firstSprite on belong to this file. Running just the header step
// yields the size and rects without drawing.
void ArtKit::writeIndex(std::string_view text, const std::string& tableName,
                        const std::string& tableText, const nlohmann::json& tables,
                        std::size_t firstSprite) const {
    json sprites = json::array();
    for (std::size_t i = firstSprite; i < sprites_.size(); ++i) {
        const Recipe& job = *pending_[i];
        Painter painter(*job.palette, *job.shapes);
        Sprite head;
        try {
            head = painter.header(job.recipe);
        } catch (const std::exception&) {
            return;  // reported when it is drawn; this file is always loaded in full
        }
        json rects = json::object();
        for (const auto& [key, r] : head.rects)
            rects[key] = {r.x, r.y, r.w, r.h};
        sprites.push_back({{"name", head.name},
                           {"w", painter.width()},
                           {"h", painter.height()},
                           {"slice", head.slice},
                           {"pivot", {head.pivot.x, head.pivot.y}},
                           {"rects", std::move(rects)}});
    }
    json index = {{"table", AssetCache::versionOf({tableText})},
                  {"sprites", std::move(sprites)},
                  {"tables", tables}};
    // loadIndexed takes the presence of this key as the sign that there is a colour table to read.
    if (!tableName.empty()) index["colour_table"] = tableName;
    const std::string bytes = index.dump();
    // The width and height are 0 because the entry holds JSON, not pixels.
    indexStore(cacheRoot_, cacheReport_, text)
        .writeEntry(kIndex, 0, 0, reinterpret_cast<const std::uint8_t*>(bytes.data()),
                    bytes.size());
}

// Draws one waiting sprite into its slot. drawAll runs this on several threads at once, which
// works because each call touches only its own slot and takes the lock for the shared errors_. It
// leaves undrawn_ alone; callers adjust that count afterwards. Returns false if nothing was
// waiting or the pixels came from the cache.
bool ArtKit::drawPending(std::size_t index) const {
    std::shared_ptr<Recipe> job = pending_[index];
    if (!job) return false;
    Sprite& out = sprites_[index];
    // Starts as true so that a recipe that throws partway counts as drawn, and the scratch memory
    // it used is handed back.
    bool drew = true;
    try {
        out = paint(*job, out, drew);
    } catch (const std::exception& e) {
        std::lock_guard lock(*drawing_);
        errors_.push_back(job->where + ": sprite '" + out.name + "': " + e.what());
        // An empty bitmap marks the failure: find() then returns null for this sprite in a lazy
        // kit.
        out.bitmap = {};
        job = nullptr;
    }
    // A drawn sprite's recipe moves here so that withPixels can repaint it; a failed one leaves
    // null. Clearing the pending slot ensures that a fault is reported once and not on every
    // lookup.
    kept_[index] = std::move(job);
    pending_[index] = nullptr;
    return drew;
}

namespace {

// Tells released pixels from a sprite that has none. releasePixels clears only the bytes and
// leaves width and height, so a 64 by 64 bitmap with fewer than 16384 bytes counts as gone.
bool pixelsGone(const Bitmap& b) {
    return !b.empty() && b.rgba.size() < std::size_t(b.width) * std::size_t(b.height) * 4;
}

}  // namespace

// Does nothing unless the kit is lazy and the sprite has been drawn and can be drawn again.
// Pointers to the sprite stay valid, but its pixels are missing until withPixels brings them back.
void ArtKit::releasePixels(std::string_view name) const {
    const auto it = index_.find(name);
    if (!lazy_ || it == index_.end() || it->second >= kept_.size() || !kept_[it->second]) return;
    sprites_[it->second].bitmap.rgba = {};
}

// Like find(), but also restores released pixels. They come from the cache if stored there, else
// from a new drawing.
const Sprite* ArtKit::withPixels(std::string_view name) const {
    const Sprite* s = find(name);
    if (!s || !pixelsGone(s->bitmap)) return s;
    // find() succeeded, so the name is in index_. Its kept_ entry is set too, because
    // releasePixels skips sprites without one.
    const std::size_t index = index_.find(name)->second;
    Sprite& out = sprites_[index];
    try {
        bool drew = false;
        out.bitmap = paint(*kept_[index], out, drew).bitmap;
    } catch (const std::exception&) {
        raster::releaseScratch();
        return nullptr;  // it drew before from the same recipe; reported then if at all
    }
    raster::releaseScratch();
    return &out;
}

// Draws a waiting sprite on the calling thread at its first lookup. The pointer leads into a
// vector, so loading another file afterwards can invalidate it.
const Sprite* ArtKit::find(std::string_view name) const {
    const auto it = index_.find(name);
    if (it == index_.end()) return nullptr;
    // An eager kit has no pending slots, hence the size check before the access.
    if (it->second < pending_.size() && pending_[it->second]) {
        drawPending(it->second);
        --undrawn_;
        raster::releaseScratch();
    }
    const Sprite& s = sprites_[it->second];
    // In a lazy kit a failed sprite still occupies its slot, so the empty bitmap must be turned
    // into null. Eager loading never adds a failed sprite.
    return lazy_ && s.bitmap.empty() ? nullptr : &s;
}

// Gives the complete list with pixels: first everything waiting is drawn in parallel, then
// released bitmaps are restored one by one. Sprites that failed remain in a lazy kit's list with
// an empty bitmap.
const std::vector<Sprite>& ArtKit::sprites() const {
    std::vector<std::size_t> todo;
    for (std::size_t i = 0; i < pending_.size(); ++i)
        if (pending_[i]) todo.push_back(i);
    drawAll(todo);
    for (const Sprite& s : sprites_)
        if (pixelsGone(s.bitmap)) withPixels(s.name);
    return sprites_;
}

namespace {

// Named so that no sprite's entry can be it.
constexpr std::string_view kFirstShown = "\n first frame";

}  // namespace

// Reads back the names that prepare() stored, each ended by a newline. Without a cache or an entry
// the list is empty.
std::vector<std::string> ArtKit::firstShown() const {
    std::vector<std::string> names;
    const auto entry = cache_ ? cache_->readEntry(kFirstShown) : std::nullopt;
    if (!entry) return names;
    std::string name;
    for (const std::uint8_t c : entry->bytes) {
        if (c != '\n') {
            name += char(c);
        } else if (!name.empty()) {
            // The exchange hands over the name and leaves an empty string to collect the next one.
            // Text after the last newline is dropped.
            names.push_back(std::exchange(name, {}));
        }
    }
    return names;
}

// Draws what an earlier run recorded as shown first. Names the recipe file no longer has are
// passed over by undrawn().
void ArtKit::prepareFirstShown() const {
    drawAll(undrawn(firstShown()));
}

// Turns names into slots still waiting, skipping unknown and finished ones. Repeated names must be
// dropped: two threads would otherwise draw into one slot, and drawAll would subtract it twice
// from undrawn_.
std::vector<std::size_t> ArtKit::undrawn(const std::vector<std::string>& names) const {
    std::vector<std::size_t> todo;
    for (const std::string& name : names)
        if (const auto it = index_.find(name);
            it != index_.end() && it->second < pending_.size() && pending_[it->second] &&
            std::find(todo.begin(), todo.end(), it->second) == todo.end())
            todo.push_back(it->second);
    return todo;
}

void ArtKit::prepare(const std::vector<std::string>& names) const {
    // Only the first call on a kit with a cache records its names. The cache is tested first, so a
    // call made without one does not use up that single chance.
    if (cache_ && !std::exchange(firstRecorded_, true)) {
        std::string list;
        // Names with a newline are left out because the newline separates entries in the stored
        // list.
        for (const std::string& name : names)
            if (index_.contains(name) && name.find('\n') == std::string::npos) list += name + '\n';
        // Written only when it changed: a start that shows what the last one did writes nothing.
        const auto stored = cache_->readEntry(kFirstShown);
        if (!stored || std::string_view(reinterpret_cast<const char*>(stored->bytes.data()),
                                        stored->bytes.size()) != list)
            cache_->writeEntry(kFirstShown, 0, 0,
                               reinterpret_cast<const std::uint8_t*>(list.data()), list.size());
    }
    drawAll(undrawn(names));
}

// Expects distinct slots that are all still pending, as undrawn() and sprites() supply them.
void ArtKit::drawAll(const std::vector<std::size_t>& wanted) const {
    if (wanted.empty()) return;
    // Largest first, so the long jobs (a full-screen backdrop) do not start last and keep
    // every other core waiting.
    const auto area = [&](std::size_t i) {
        // Multiplied as double, so a large size cannot overflow an int.
        if (pending_[i]->deferred) return double(pending_[i]->width) * pending_[i]->height;
        const json& recipe = pending_[i]->recipe;
        const auto size = recipe.find("size");
        // The area only decides the order, so a size that is not a list of two is treated as 0 and
        // drawn late; any fault in it shows up when the sprite is drawn.
        if (size == recipe.end() || !size->is_array() || size->size() != 2) return 0.0;
        const json &w = (*size)[0], &h = (*size)[1];
        return w.is_number() && h.is_number() ? w.get<double>() * h.get<double>() : 0.0;
    };
    std::vector<std::pair<double, std::size_t>> bySize;
    for (std::size_t i : wanted)
        bySize.emplace_back(-area(i), i);
    // Areas are negated, so ascending order puts the largest first: 1024 by 768 becomes -786432
    // and precedes 64 by 64 at -4096. The stable sort keeps equal sizes in the order they were
    // asked for.
    std::stable_sort(bySize.begin(), bySize.end(),
                     [](const auto& l, const auto& r) { return l.first < r.first; });
    std::vector<std::size_t> todo;
    for (const auto& entry : bySize)
        todo.push_back(entry.second);
    // Atomic because several drawing threads may set it at the same time.
    std::atomic<bool> drew{false};
    forEachOnCores(todo.size(), 8, [&](std::size_t i) {
        if (drawPending(todo[i])) drew = true;
    });
    // Subtracted once, after the parallel part. Failed sprites count as well, since they are no
    // longer pending.
    undrawn_ -= todo.size();
    if (!drew) return;  // all read back: no scratch to hand back
    raster::releaseScratch();
#if defined(__GLIBC__)
    // The drawing threads' freed scratch canvases would otherwise stay in the process for good.
    malloc_trim(0);
#endif
}

// Null for an unknown name, which differs from a known table without rows.
const std::vector<TableRow>* ArtKit::table(std::string_view name) const {
    const auto it = tables_.find(name);
    return it == tables_.end() ? nullptr : &it->second;
}

bool ArtKit::load(const std::string& recipePath) {
    const auto text = readTextFile(recipePath);
    if (!text) {
        errors_.push_back(recipePath + ": cannot open the recipe file");
        return false;
    }
    const std::size_t slash = recipePath.find_last_of('/');
    // The colour table is looked up next to the recipe: "art/ui.json" gives "art", and a bare file
    // name gives the current directory.
    const std::string dir = slash == std::string::npos ? "." : recipePath.substr(0, slash);
    return loadText(*text, dir, recipePath);
}

// Reads tables and colours, expands "for_each" rows into one job per sprite, then either stores
// the jobs for later or draws them all. The result is true only if no error was added, yet the
// good sprites of a faulty file are still kept.
bool ArtKit::loadText(std::string_view text, const std::string& baseDir, std::string_view source) {
    const std::string where = source.empty() ? "recipe" : std::string(source);
    if (lazy_ && !cacheRoot_.empty() && loadIndexed(text, baseDir, where)) return true;
    // errors_ collects across all loads, so success is judged by whether it grew during this one.
    const std::size_t errorsBefore = errors_.size();
    const std::size_t spritesBefore = sprites_.size();
    // Returns false so that fatal cases can record and leave in one statement. The colour table
    // case below ignores the result and carries on with the colours it could read.
    const auto fail = [&](const std::string& msg) {
        errors_.push_back(where + ": " + msg);
        return false;
    };
    json doc;
    try {
        doc = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        return fail(std::string("bad JSON: ") + e.what());
    }
    if (!doc.is_object()) return fail("the recipe must be a JSON object");

    // The colour table is read first: "colour" sprites and their tests depend on it.
    std::vector<TableRow> colourRows;
    std::string tableText, tableName;
    if (doc.contains("colour_table")) {
        // Only a table named by the file sets this, so an empty name later tells writeIndex that
        // there is none.
        tableName = doc["colour_table"].get<std::string>();
        const std::string file = baseDir + "/" + tableName;
        ColourTable table = readColourTable(file);
        tableText = std::move(table.text);
        // Copied, not moved, because the rows below are built from the same list.
        if (table.parsed) colours_ = table.colours;
        for (const PaletteColour& pc : table.colours)
            colourRows.push_back(
                {{"colour", toHex(pc.rgb)}, {"name", pc.name}, {"symbol", pc.symbol}});
        if (!table.fault.empty()) fail("colour table " + file + ": " + table.fault);
    }
    // Collects just this file's tables for the index; tables_ may also hold those of files loaded
    // earlier.
    json fileTables = json::object();
    if (doc.contains("tables") && doc["tables"].is_object()) {
        for (const auto& [name, rows] : doc["tables"].items()) {
            std::vector<TableRow>& out = tables_[name];
            // A table of the same name from an earlier file is replaced, not extended.
            out.clear();
            for (const json& row : rows) {
                TableRow r;
                // Rows hold text only, since they are pasted into strings: a JSON 3 becomes "3"
                // and true becomes "true".
                for (const auto& [k, v] : row.items())
                    r[k] = v.is_string() ? v.get<std::string>() : v.dump();
                out.push_back(std::move(r));
            }
            fileTables[name] = out;
        }
    }
    // Parts of the document are moved out, not copied: it is not needed again, and copying a
    // whole recipe file's values costs more than parsing it.
    const auto taken = [&](const char* key) {
        const auto it = doc.find(key);
        // A missing key gives an empty object, so the painter sees an object without names and not
        // a null.
        return std::make_shared<const json>(it == doc.end() ? json::object() : std::move(*it));
    };
    const auto paletteKept = taken("palette");
    const auto shapesKept = taken("shapes");
    const json& palette = *paletteKept;
    const json& shapes = *shapesKept;
    if (!doc.contains("sprites") || !doc["sprites"].is_array()) {
        return fail("\"sprites\" must be a list");
    }

    // Rows of "for_each" sprites are expanded first; then the sprites, which share nothing, are
    // drawn on every core, and joined in recipe order so names and errors come out the same.
    struct Job {
        // The recipe is owned by its job, so drawing threads do not share it.
        json recipe;
        // Starts as the position, such as "#4", and becomes the name once that is known, so errors
        // can name a sprite even without one.
        std::string label;
        std::optional<Sprite> sprite;
        std::string fault;
    };
    std::vector<Job> jobs;
    json& list = doc["sprites"];
    for (std::size_t i = 0; i < list.size(); ++i) {
        json& recipe = list[i];
        const std::string label = "#" + std::to_string(i);
        if (!recipe.is_object()) {
            errors_.push_back(where + ": sprite " + label + ": must be an object");
            // One bad entry is recorded and skipped; the rest of the list still loads.
            continue;
        }
        if (!recipe.contains("for_each")) {
            jobs.push_back({std::move(recipe), label, std::nullopt, {}});
            continue;
        }
        const std::string over = recipe["for_each"].is_string()
                                     ? recipe["for_each"].get<std::string>()
                                     : recipe["for_each"].dump();
        // "colour" always means the colour table's rows, even if the file has a table of that
        // name.
        const std::vector<TableRow>* rows = over == "colour" ? &colourRows : table(over);
        // An empty table is reported, because the entry would otherwise vanish without a trace.
        if (!rows || rows->empty()) {
            errors_.push_back(where + ": sprite " + label + " (" + recipe.value("name", "") +
                              "): no rows to draw for \"for_each\": \"" + over + "\"");
            continue;
        }
        // Each row gets its own copy. For the row {"name": "red"} with k = 0, "tile_$name_{i}"
        // first becomes "tile_$name_0" and then "tile_red_0".
        for (std::size_t k = 0; k < rows->size(); ++k) {
            json copy = recipe;
            copy.erase("for_each");
            substitute(copy, (*rows)[k], int(k));
            jobs.push_back({std::move(copy), label, std::nullopt, {}});
        }
    }
    // Runs on the drawing threads, so a fault goes into the job itself and not into errors_. That
    // needs no lock and keeps the messages in recipe order when the jobs are joined.
    const auto drawJob = [&](Job& job) {
        try {
            if (!job.recipe.contains("name") || !job.recipe["name"].is_string()) {
                throw Fault("missing \"name\"");
            }
            job.label = job.recipe["name"].get<std::string>();
            // One painter per job, since a painter holds the size and scale of the sprite it is
            // drawing.
            Painter painter(palette, shapes);
            job.sprite = painter.draw(job.recipe);
        } catch (const std::exception& e) {
            job.fault = e.what();
        }
    };
    // Nothing is drawn in a lazy load. Only the name is checked now; other faults in a recipe
    // surface when its sprite is first needed.
    if (lazy_) {
        const std::shared_ptr<const AssetCache> cache =
            cacheRoot_.empty() ? nullptr : artStore(cacheRoot_, cacheReport_, text, tableText);
        // Replaces the store of an earlier file, so the recorded first names are kept with the
        // file loaded last.
        cache_ = cache;
        for (Job& job : jobs) {
            if (!job.recipe.contains("name") || !job.recipe["name"].is_string()) {
                errors_.push_back(where + ": sprite '" + job.label + "': missing \"name\"");
                continue;
            }
            // Holds only the name for now; size, slice, pivot and rects are filled in when it is
            // drawn.
            Sprite placeholder;
            placeholder.name = job.recipe["name"].get<std::string>();
            // Checked against every sprite the kit holds, including those of earlier files. The
            // first one keeps the name.
            if (index_.contains(placeholder.name)) {
                errors_.push_back(where + ": sprite '" + placeholder.name +
                                  "': a sprite of this name is already drawn");
                continue;
            }
            index_[placeholder.name] = sprites_.size();
            sprites_.push_back(std::move(placeholder));
            // Resized to match sprites_ and not simply appended to, because sprites from an eager
            // load have no pending or kept slots.
            pending_.resize(sprites_.size());
            kept_.resize(sprites_.size());
            ++undrawn_;
            pending_.back() = std::make_shared<Recipe>(Recipe{
                std::move(job.recipe), where, paletteKept, shapesKept, cache, nullptr, 0, 0});
        }
        // Written only after a load without errors: a start from the index returns true at once
        // and would not repeat any message.
        if (cache && errors_.size() == errorsBefore)
            writeIndex(text, tableName, tableText, fileTables, spritesBefore);
        return errors_.size() == errorsBefore;
    }
    // Waits for all jobs before the kit's lists are changed below, on the calling thread.
    forEachOnCores(jobs.size(), 8, [&](std::size_t i) { drawJob(jobs[i]); });
    raster::releaseScratch();
    for (Job& job : jobs) {
        // Two sprites of one file with the same name are both drawn; the clash is found here, and
        // the one earlier in the recipe stays.
        if (job.fault.empty() && index_.contains(job.sprite->name)) {
            job.fault = "a sprite of this name is already drawn";
        }
        if (!job.fault.empty()) {
            errors_.push_back(where + ": sprite '" + job.label + "': " + job.fault);
            continue;
        }
        index_[job.sprite->name] = sprites_.size();
        sprites_.push_back(std::move(*job.sprite));
    }
    return errors_.size() == errorsBefore;
}

}  // namespace tintaro
