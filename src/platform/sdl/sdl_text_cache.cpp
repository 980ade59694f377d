#include "platform/sdl/sdl_text_cache.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/drawing/line_breaks.h"
#include "platform/scene/components.h"
#include "platform/sdl/sdl_renderer.h"

namespace tintaro::sdl {

namespace {

constexpr std::size_t kTextCacheMax = 512;
// The longest text drawn; the rest is cut off and an ellipsis shown. Laying out wrapped text
// costs more than linear time in its length, so a huge string would stall every frame it shows.
constexpr std::size_t kTextMaxBytes = 1024;

// `s` cut to kTextMaxBytes at a character boundary, with an ellipsis when anything was cut.
std::string drawnText(const std::string& s) {
    if (s.size() <= kTextMaxBytes) return s;
    std::size_t end = kTextMaxBytes;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
        --end;
    return s.substr(0, end) + "\u2026";
}

}  // namespace

TextShadow::TextShadow(int pixelSize) {
    const float o = float(pixelSize) * 0.06f, spread = std::max(1.f, float(pixelSize) * 0.03f);
    int i = 0;
    for (const auto& [sx, sy] : {std::pair{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}) {
        dx[i] = int(std::lround(o + float(sx) * spread));
        dy[i] = int(std::lround(o + float(sy) * spread));
        ++i;
    }
}

SDL_Surface* withShadow(SDL_Surface& text, const TextShadow& shadow, int& left, int& top) {
    // Whatever made the text, its pixels are read in one known format.
    SDL_Surface* src = SDL_ConvertSurfaceFormat(&text, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!src) return nullptr;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // how far the taps reach past the text
    for (int i = 0; i < 4; ++i) {
        x0 = std::min(x0, shadow.dx[i]), x1 = std::max(x1, shadow.dx[i]);
        y0 = std::min(y0, shadow.dy[i]), y1 = std::max(y1, shadow.dy[i]);
    }
    const int w = src->w, h = src->h;
    SDL_Surface* out =
        SDL_CreateRGBSurfaceWithFormat(0, w + x1 - x0, h + y1 - y0, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!out || SDL_LockSurface(src) != 0 || SDL_LockSurface(out) != 0) {
        if (out) SDL_FreeSurface(out);
        SDL_FreeSurface(src);
        return nullptr;
    }
    left = -x0, top = -y0;
    const auto pixel = [&](int x, int y) -> Uint32 {
        if (x < 0 || y < 0 || x >= w || y >= h) return 0;
        return static_cast<const Uint32*>(src->pixels)[std::size_t(y) * (src->pitch / 4) + x];
    };
    for (int oy = 0; oy < out->h; ++oy) {
        auto* row = static_cast<Uint32*>(out->pixels) + std::size_t(oy) * (out->pitch / 4);
        for (int ox = 0; ox < out->w; ++ox) {
            const int x = ox + x0, y = oy + y0;  // in the text
            // Each tap blends black over what lies beneath, as four faint copies would.
            float through = 1;
            for (int i = 0; i < 4; ++i)
                through *= 1 - TextShadow::kTapAlpha *
                                   float(pixel(x - shadow.dx[i], y - shadow.dy[i]) >> 24) / 255;
            const Uint32 p = pixel(x, y);
            const float a = float(p >> 24) / 255;
            const float both = a + (1 - a) * (1 - through);
            if (!(both > 0)) {
                row[ox] = 0;
                continue;
            }
            // Straight alpha: the text's colour in the share of the pixel it covers, over black.
            const float k = a / both;
            const auto channel = [&](int shift) {
                return Uint32(std::lround(float((p >> shift) & 0xff) * k)) << shift;
            };
            row[ox] = Uint32(std::lround(both * 255)) << 24 | channel(16) | channel(8) | channel(0);
        }
    }
    SDL_UnlockSurface(out);
    SDL_UnlockSurface(src);
    SDL_FreeSurface(src);
    return out;
}

std::string TextCache::fontPath(bool bold) const {
    return opt_.fontDir + (bold ? "/DejaVuSans-Bold.ttf" : "/DejaVuSans.ttf");
}

// One face per weight, opened when first needed and resized after: cheaper than a face per
// size while text animates.
TTF_Font* TextCache::font(int pixels, bool bold) {
    if (!std::exchange(fontsTried_, true)) {
        if (TTF_Init() != 0)
            reports_.write(std::string("renderer: no text, SDL_ttf failed: ") + TTF_GetError());
        else
            ttfReady_ = true;
    }
    if (!ttfReady_) return nullptr;
    TTF_Font*& f = fonts_[bold ? 1 : 0];
    int& size = fontSizes_[bold ? 1 : 0];
    if (!f && bold && !opt_.displayFont.empty()) {
        f = TTF_OpenFont(opt_.displayFont.c_str(), pixels);
        if (f)
            size = pixels;
        else
            reports_.once("renderer: no display font " + opt_.displayFont + " (" + TTF_GetError() +
                          "); bold text is set in " + fontPath(true));
    }
    if (!f) {
        const std::string path = fontPath(bold);
        f = TTF_OpenFont(path.c_str(), pixels);
        if (!f) {
            reports_.once("renderer: no font " + path + " (" + TTF_GetError() +
                          "); text of that weight is not drawn");
            return nullptr;
        }
        size = pixels;
    } else if (size != pixels) {
        if (TTF_SetFontSize(f, pixels) != 0) return nullptr;
        size = pixels;
    }
    return f;
}

// SDL_ttf renders the string white; it is made a texture (with its shadow, if it has one) and
// tinted when drawn, so colour and fade animations reuse it.
bool TextCache::render(const std::string& str, const Text& text, int pixelSize, int wrapPx,
                       TextEntry& e) {
    TTF_Font* f = font(pixelSize, text.bold);
    if (!f) return false;
    const SDL_Color white{255, 255, 255, 255};
    int tw = 0, th = 0;
    TTF_SizeUTF8(f, str.c_str(), &tw, &th);
    const bool wrap = str.find('\n') != std::string::npos || (wrapPx > 0 && tw > wrapPx);
    e.wrapped = wrap;
    SDL_Surface* s = nullptr;
    if (wrap) {
        TTF_SetFontWrappedAlign(f, text.align == TextAlign::Left    ? TTF_WRAPPED_ALIGN_LEFT
                                   : text.align == TextAlign::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                                                    : TTF_WRAPPED_ALIGN_CENTER);
        // Our own breaks, evenly spread and with no word left alone, then SDL_ttf lays the
        // lines out as they are (each fits, so it breaks nowhere else).
        std::string lines;
        if (wrapPx > 0) {
            const auto measure = [f](std::string_view piece) {
                int pw = 0, ph = 0;
                TTF_SizeUTF8(f, std::string(piece).c_str(), &pw, &ph);
                return float(pw);
            };
            for (const std::string& line : breakLines(str, float(wrapPx), measure))
                lines += (lines.empty() ? "" : "\n") + line;
        } else {
            lines = str;
        }
        s = TTF_RenderUTF8_Blended_Wrapped(f, lines.c_str(), white,
                                           static_cast<Uint32>(std::max(wrapPx, 0)));
    } else {
        s = TTF_RenderUTF8_Blended(f, str.c_str(), white);
    }
    if (!s) {
        reports_.once(std::string("renderer: text failed: ") + TTF_GetError());
        return false;
    }
    ++stats_.textRenders;
    e.w = s->w, e.h = s->h;
    e.texX = e.texY = 0;
    // A shadow goes into the string's texture, so the text and its shadow cost one quad and
    // each pixel is written once.
    if (text.shadow) {
        int left = 0, top = 0;
        if (SDL_Surface* both = withShadow(*s, TextShadow(pixelSize), left, top)) {
            SDL_FreeSurface(s);
            s = both;
            e.texX = -left, e.texY = -top;
        } else {
            reports_.once(std::string("renderer: text shadow failed: ") + SDL_GetError());
        }
    }
    e.texW = s->w, e.texH = s->h;
    e.texture = SDL_CreateTextureFromSurface(r_, s);
    SDL_FreeSurface(s);
    if (!e.texture) {
        reports_.once(std::string("renderer: text texture failed: ") + SDL_GetError());
        return false;
    }
    SDL_SetTextureBlendMode(e.texture, SDL_BLENDMODE_BLEND);
    return true;
}

const TextEntry* TextCache::rendered(const Text& text, int pixelSize, int wrapPx) {
    const std::string str = drawnText(text.text);
    std::string key = str;
    key.append(1, '\0')
        .append(std::to_string(pixelSize))
        .append(text.bold ? "b" : "r")
        .append(std::to_string(static_cast<int>(text.align)))
        .append("w")
        .append(std::to_string(wrapPx))
        .append(text.shadow ? "s" : "");
    if (auto it = texts_.find(key); it != texts_.end()) {
        it->second.lastUsed = frame_;
        return &it->second;
    }
    TextEntry e;
    e.lastUsed = frame_;
    if (!render(str, text, pixelSize, wrapPx, e)) return nullptr;
    // Strings drawn this frame stay: the frame's batch may still name them.
    if (texts_.size() >= kTextCacheMax) evict(1);
    bytes_ += std::size_t(e.texW) * e.texH * 4;
    return &texts_.emplace(std::move(key), e).first->second;
}

void TextCache::evict(long long keepFrames) {
    for (auto it = texts_.begin(); it != texts_.end();) {
        if (frame_ - it->second.lastUsed >= keepFrames) {
            SDL_DestroyTexture(it->second.texture);
            bytes_ -= std::size_t(it->second.texW) * it->second.texH * 4;
            it = texts_.erase(it);
            batcher_.mustDraw();
        } else {
            ++it;
        }
    }
}

void TextCache::release() {
    for (auto& [key, e] : texts_)
        if (e.texture) SDL_DestroyTexture(e.texture);
    texts_.clear();
    bytes_ = 0;
}

void TextCache::close() {
    release();
    for (TTF_Font*& f : fonts_)
        if (f) TTF_CloseFont(std::exchange(f, nullptr));
    if (std::exchange(ttfReady_, false)) TTF_Quit();
}

}  // namespace tintaro::sdl
