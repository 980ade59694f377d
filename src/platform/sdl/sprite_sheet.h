#pragma once

// The game's sprites: PNG files the build renders from the SVG art (see assets/art/sprites.json),
// read at one density, with the nine-slice insets, pivots and rects the manifest gives them.

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sprites.h"

namespace tintaro {

class SpriteSheet : public SpriteSet {
  public:
    // A line of the promo catalogue the manifest keeps beside the sprites.
    struct Promo {
        std::string name, tagline;
    };

    // Reads the manifest, then every sprite's PNG file from imageRoot/<density>x/<name>.png.
    // A fault (no manifest or bad JSON, a bad entry, a PNG that is missing, damaged or not
    // size × density pixels) is reported in errors() and leaves out only what it names: every
    // other sprite loads. False when anything was left out.
    bool load(const std::string& manifestPath, const std::string& imageRoot, int density);

    const Sprite* find(std::string_view name) const override;
    const std::vector<Sprite>& sprites() const { return sprites_; }
    const std::vector<Promo>& promos() const { return promos_; }
    const std::vector<std::string>& errors() const { return errors_; }

  private:
    std::vector<Sprite> sprites_;
    std::map<std::string, std::size_t, std::less<>> index_;
    std::vector<Promo> promos_;
    std::vector<std::string> errors_;
};

// Pixels per unit for an output of this width: art for 1080-wide screens and smaller is drawn
// from the 1x files, anything wider from the 2x files.
int densityForWidth(int outputWidth);

}  // namespace tintaro
