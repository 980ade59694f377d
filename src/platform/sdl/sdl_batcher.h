#pragma once

// Puts the frame's geometry on the target: cut to the clip and the masks, consecutive quads of
// one texture, blending and clip in one submission, and, when asked, a frame that looks as the
// last one drawn not drawn at all.

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/sdl/sdl_draw_common.h"

namespace tintaro {

struct RenderStats;

namespace sdl {

// A mask turned on screen: what lies outside its rectangle (in the mask's own units) is cut
// off the geometry drawn beneath it.
struct TurnedMask {
    Affine toLocal;  // pixels to the mask's units
    Box box;
};

// A rectangle in pixels, for what a shape may touch.
struct ShapeBounds {
    float x0, y0, x1, y1;
};

class Batcher {
  public:
    Batcher(SDL_Renderer* r, bool skipUnchanged, RenderStats& stats, Reports& reports)
        : r_(r), skipUnchanged_(skipUnchanged), stats_(stats), reports_(reports) {}

    // Where geometry goes: the axis-aligned clip and the turned masks over it.
    SDL_Rect clip = kNoClip;
    std::vector<TurnedMask> turned;
    // While a mask's edge is faded: geometry is cut to the band between these rows (pixels)
    // and its alpha ramps from full at `opaqueAt` to none at `clearAt`.
    struct Ramp {
        float opaqueAt, clearAt;
    };
    std::optional<Ramp> ramp;
    // Sums the area each submission and clear covers into the stats (pixelsDrawn,
    // pixelsCleared, fillByPart), for benchmarks.
    bool countFill = false;
    // With countFill: what the geometry given now is part of, for fillByPart.
    std::string part;
    // With skipUnchanged: what an opaque rectangle drawn later covers is cut out of what is
    // drawn before it, on whole pixels. Not for SDL's software renderer, whose copies of part
    // of a texture do not sample it as the whole copy does.
    bool hideCovered = false;
    // With skipUnchanged: the last frame drawn is kept in a texture and the next drawn there
    // only where it differs, when it differs little.
    bool keepFrames = true;

    // A frame of w×h pixels over `background`.
    void begin(SDL_Color background, int w, int h);
    // Ends the frame; whether it drew anything (with skipUnchanged, not when it looks as the
    // last one).
    bool end();

    // A quad through the clip and the turned masks. Opaque quads (an opaque sprite or a plain
    // rect, untinted by alpha) are copied without blending, which costs the software renderer
    // far less.
    void quad(SDL_Texture* tex, const Corner (&c)[4], SDL_Color col, bool opaque) {
        shape(tex, c, 4, col, opaque);
    }
    // A convex polygon through the clip and the turned masks.
    void shape(SDL_Texture* tex, const Corner* c, std::size_t count, SDL_Color col, bool opaque);
    // Sends what is batched on (before the target changes).
    void flush();

    // With skipUnchanged: what is given while on changes from frame to frame (particles in
    // flight), so it is drawn over the kept frame each time instead of kept, with whatever is
    // drawn after it over its pixels.
    void live(bool on);
    // The next frame is drawn whatever it looks (a texture it may name was destroyed).
    void mustDraw() { mustDraw_ = true; }
    // Forgets everything batched and held, before textures go.
    void drop();

  private:
    // Consecutive quads of one texture, blending and clip go to SDL in one submission.
    struct Batch {
        SDL_Texture* tex = nullptr;
        SDL_BlendMode mode = SDL_BLENDMODE_NONE;
        SDL_Rect clip = kNoClip;
        std::vector<SDL_Vertex> vertices;
        std::vector<int> indices;
        double area = 0;    // pixels covered, with countFill
        bool live = false;  // given while live(true)
        // With skipUnchanged: where each shape's vertices lie (its indices are a fan over them).
        struct Shape {
            int first, count;
        };
        std::vector<Shape> shapes;
    };
    // An opaque rectangle of the held frame, and which shape of which batch it is.
    struct Cover {
        float x0, y0, x1, y1;
        std::size_t batch, shape;
    };

    // One shape of a held frame as the kept frame compares it: everything that decides its
    // pixels, and the pixels it may touch.
    struct Item {
        std::uint64_t look;
        int x0, y0, x1, y1;
    };
    // A rectangle of the target drawn anew (pixels, end exclusive).
    struct Area {
        int x0, y0, x1, y1;
    };

    void submit(const Batch& batch);
    void settleTail();
    void listItems();
    double changedAreas();
    bool drawKept(double changed);
    void drawInto(const std::vector<Area>& areas);
    bool keepable();
    std::uint64_t clearLook() const;
    void cutCovered();
    double areaIn(const SDL_Rect& within, float x0, float y0, float x1, float y1) const;
    std::uint64_t lookOfHeld() const;
    bool finishHeld();
    void clearTarget();
    void clearNow();
    double areaOnTarget();

    SDL_Renderer* r_;
    bool skipUnchanged_;
    RenderStats& stats_;
    Reports& reports_;

    int outW_ = 0, outH_ = 0;
    // The frame is cleared before its first draw, unless that draw hides the whole target.
    bool cleared_ = false;
    // Until then: how far from the left edge opaque pictures of the target's full height, drawn
    // first, cover it (pixels; negative while none).
    float coveredTo_ = -1;
    SDL_Color background_{0, 0, 0, 255};
    Batch batch_;
    std::vector<Corner> cut_, scratch_, onTarget_;
    double drawn_ = 0, clearedArea_ = 0;  // this frame's fill so far, with countFill
    std::unordered_map<std::string, double> byPart_;
    // With skipUnchanged: the frame's batches, kept until its end, and what the last frame
    // drawn looked like. Textures are told apart by address, so once one is destroyed (its
    // address may come back for another picture) the next frame is drawn whatever it looks.
    std::vector<Batch> held_;
    std::vector<Cover> covers_;
    std::vector<SDL_Vertex> keptVertices_;
    std::vector<int> keptIndices_;
    std::vector<Batch::Shape> keptShapes_;
    bool clearHeld_ = false;
    std::uint64_t lastLook_ = 0;
    bool mustDraw_ = true;
    // With skipUnchanged, where the renderer draws into textures: the last frame drawn is kept
    // in one, so a frame that differs from it in a few places is drawn there only and the
    // whole copied to the target, one opaque copy instead of every layer again.
    SDL_Texture* kept_ = nullptr;
    std::optional<bool> keepable_;  // whether the renderer draws into textures
    bool keptValid_ = false;        // kept_ holds the last frame drawn
    bool lastSmall_ = false;        // the last frame drawn changed little
    std::uint64_t lastClear_ = 0;
    std::vector<Item> items_, lastItems_;
    std::vector<Area> areas_;
    std::vector<std::uint8_t> tiles_, matched_;
    std::vector<std::pair<std::uint64_t, int>> lastByLook_;
    std::vector<int> someIndices_;
    bool live_ = false;
    std::optional<std::size_t> liveFrom_;  // the held batch the live tail starts at
    std::vector<ShapeBounds> tailBounds_;
    std::vector<Batch> before_, tail_;
    std::size_t keptEnd() const {
        return liveFrom_ ? std::min(*liveFrom_, held_.size()) : held_.size();
    }
};

}  // namespace sdl
}  // namespace tintaro
