#pragma once

// The game's sprites: PNG files the build renders from the SVG art (see assets/art/sprites.json),
// read at one density, with the nine-slice insets, pivots and rects the manifest gives them.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drawing/sprites.h"

namespace tintaro {

// Reads its PNG files from find(), which a const sheet may call: one thread at a time.
class SpriteSheet : public SpriteSet {
  public:
    // A line of the promo catalogue the manifest keeps beside the sprites.
    struct Promo {
        std::string name, tagline;
    };

    // Reads the manifest; each sprite's PNG file, imageRoot/<density>x/<name>.png, is read when
    // the sprite is first found, so a start pays only for the art it shows. A fault of the
    // manifest or of an entry is reported in errors() and leaves out only what it names; false
    // when anything was left out.
    bool load(const std::string& manifestPath, const std::string& imageRoot, int density);
    // Hears of a fault found later: a PNG that is missing, damaged or not size × density
    // pixels. That sprite is then left out (find gives null) and the fault is in errors() too.
    void setReport(std::function<void(const std::string&)> report) { report_ = std::move(report); }

    const Sprite* find(std::string_view name) const override;
    // Every sprite that loads, in manifest order (each PNG not read yet is read now).
    std::vector<const Sprite*> all() const;
    const std::vector<Promo>& promos() const { return promos_; }
    const std::vector<std::string>& errors() const { return errors_; }

  private:
    enum class State : char { Unread, Read, Faulty };
    const Sprite* read(std::size_t index) const;

    std::string folder_;
    mutable std::vector<Sprite> sprites_;
    mutable std::vector<State> states_;
    std::map<std::string, std::size_t, std::less<>> index_;
    std::vector<Promo> promos_;
    mutable std::vector<std::string> errors_;
    std::function<void(const std::string&)> report_;
    std::string manifest_;
};

// Pixels per unit for an output of this width: art for 1080-wide screens and smaller is drawn
// from the 1x files, anything wider from the 2x files. (2x art on 1080-wide screens too would be
// crisper, but it reads four times the pixels at start: 1.9 times the start of a bare window
// against 1.4.)
int densityForWidth(int outputWidth);

}  // namespace tintaro
