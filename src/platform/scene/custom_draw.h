#pragma once

// A component that draws itself. The renderer knows images, text, masks and particles; anything
// else (a look only one game has) is drawn by the component through this hook, at its place in
// the draw order, with the primitives of a DrawSurface.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/base/math.h"

namespace tintaro {

class Node;
class Image;
class ParticleSystem;

// A texture to draw from, as the surface made it. An empty handle draws plain colour.
struct SurfaceTexture {
    const void* handle = nullptr;
    int width = 0, height = 0;  // pixels
    bool exists = false;        // a sprite of that name was found
    // Every pixel drawn is fully covered: true for an opaque sprite and for the plain rectangle
    // that stands in for a missing one.
    bool opaque = false;
};

// Corners of a rectangle in a node's own units, y up.
struct LocalBox {
    float x0, y0, x1, y1;
};

// Texture coordinates across a box: v0 at its top edge (y1), v1 at its bottom (y0).
struct TexRect {
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    bool whole() const { return u0 == 0 && v0 == 0 && u1 == 1 && v1 == 1; }
};

// A point of a polygon in pixels, with its texture coordinate.
struct SurfaceVertex {
    float x, y, u, v;
};

enum class Blending {
    // Copied without blending while its colour is fully opaque and nothing fades it (what it
    // covers must then be fully covered): far cheaper to fill on the CPU.
    CopyWhenOpaque,
    Blend,
};

// What a custom draw draws with. Everything goes through the clip and masks of its place, and
// is batched with the rest of the frame.
class DrawSurface {
  public:
    // The engine's time of the frame.
    virtual double time() const = 0;
    // World units to pixels.
    virtual const Affine& worldToPixels() const = 0;
    // Whether pixels are filled on the CPU, where blending and resampling cost per pixel, so a
    // look may draw its opaque parts apart from the rest and from fitted copies.
    virtual bool software() const = 0;

    // The named sprite's texture; a missing sprite is reported once.
    virtual SurfaceTexture sprite(std::string_view name) = 0;
    // The texture to draw `from` of `texture` into box `b` (through t, upright): on the CPU a
    // copy at the size the box covers, made once, which is copied rather than resampled; else,
    // or when that cannot be, the texture itself. An opaque texture's tint goes into the copy
    // and `tint` becomes white. The copy covers the box with TexRect{}.
    virtual SurfaceTexture fitted(const SurfaceTexture& texture, const Affine& t, LocalBox b,
                                  Color& tint, TexRect from = {}) = 0;

    // A convex polygon, corners in pixels.
    virtual void polygon(const SurfaceTexture& texture, const SurfaceVertex* corners,
                         std::size_t count, Color color, Blending blending) = 0;
    // A box in local units through t (local to pixels); upright, it goes on whole pixels.
    virtual void box(const SurfaceTexture& texture, const Affine& t, LocalBox b, TexRect uv,
                     Color color, Blending blending) = 0;
    // The same, cut off above `top` with the texture cut to match; nothing when the box is
    // empty.
    virtual void boxBelow(const SurfaceTexture& texture, const Affine& t, LocalBox b, TexRect uv,
                          Color color, float top, Blending blending) = 0;

    // A node's image as the renderer draws it; with `as`, that sprite whole in its place.
    virtual void image(const Node& node, const Image& image, const Affine& t, float opacity,
                       const std::string* as = nullptr) = 0;
    // A particle system's particles as the renderer draws them, moved by `shift` world units.
    virtual void particles(const ParticleSystem& particles, float opacity, Vec2 shift) = 0;

    // Values a custom draw leaves for one drawn later in the same frame, by key; a new frame
    // starts with none.
    virtual void note(const void* key, float value) = 0;
    virtual std::optional<float> noted(const void* key) const = 0;

    virtual ~DrawSurface() = default;
};

// Where a custom draw is drawn.
struct DrawPlace {
    const Node& node;
    Affine toWorld;   // the node's units to world units
    Affine toPixels;  // the node's units to pixels
    float opacity;    // of the node's canvas groups
};

// The hook of a component that draws itself in place of what its class would draw: its
// customDraw() returns itself when it implements this, or a member that does (which keeps the
// component's class to one base, cheaper for every component lookup to cast).
class CustomDraw {
  public:
    virtual void draw(DrawSurface& surface, const DrawPlace& at) const = 0;

    // How the renderer draws a child of the node: a look may draw the children's images
    // itself, and hide what they hold.
    struct ChildDrawing {
        bool images = true;    // its own images
        bool children = true;  // its children
    };
    virtual ChildDrawing childDrawing(const Node& child, double now) const {
        (void)child, (void)now;
        return {};
    }

    virtual ~CustomDraw() = default;
};

// A node's rectangle in its own units (it must have a size).
LocalBox localRect(const Node& n);

}  // namespace tintaro
