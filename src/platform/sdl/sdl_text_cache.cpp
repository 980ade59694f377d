#include "platform/sdl/sdl_text_cache.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/drawing/line_breaks.h"
#include "platform/drawing/text_runs.h"
#include "platform/scene/components.h"
#include "platform/sdl/sdl_renderer.h"
#include "platform/services/language.h"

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

TextCache::TextCache(SDL_Renderer* r, const RendererOptions& options, RenderStats& stats,
                     Reports& reports, Batcher& batcher)
    : r_(r),
      opt_(options),
      stats_(stats),
      reports_(reports),
      batcher_(batcher),
      fonts_(options.fontDir, options.fallbackFont, reports) {}

void TextCache::startFrame(long long frame) {
    frame_ = frame;
    if (currentLanguage() != language_) setLanguage(currentLanguage());
}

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

void TextCache::setLanguage(const std::string& language) {
    language_ = language;
    fonts_.setLanguage(language);
    release();
    batcher_.mustDraw();
}

// The lines laid out as SDL_ttf lays out wrapped text (the same width, line distance and
// alignment), each line set in its faces and directions by the font chain.
SDL_Surface* TextCache::surface(const std::string& str, const Text& text, int pixelSize, int wrapPx,
                                bool rtl, bool& wrapped) {
    int missing = 0;
    const bool bold = text.bold;
    const int tw = fonts_.measure(str.substr(0, str.find('\n')), bold, pixelSize);
    wrapped = str.find('\n') != std::string::npos || (wrapPx > 0 && tw > wrapPx);
    if (!wrapped) {
        SDL_Surface* s = fonts_.renderLine(str, bold, pixelSize, &missing);
        stats_.missingGlyphs += missing;
        return s;
    }
    // Our own breaks, evenly spread and with no word left alone.
    std::vector<std::string> lines;
    if (wrapPx > 0) {
        const auto measure = [&](std::string_view piece) {
            return float(fonts_.measure(piece, bold, pixelSize));
        };
        lines = breakLines(str, float(wrapPx), measure);
    } else {
        std::size_t from = 0;
        while (from <= str.size()) {
            const std::size_t nl = std::min(str.find('\n', from), str.size());
            lines.push_back(str.substr(from, nl - from));
            from = nl + 1;
        }
    }
    const FontChain::Metrics m = fonts_.metrics(str, bold, pixelSize);
    struct Line {
        SDL_Surface* s;
        int baseline;
    };
    std::vector<Line> drawn;
    int widest = 0;
    for (const std::string& line : lines) {
        int baseline = m.ascent;
        SDL_Surface* s =
            line.empty() ? nullptr : fonts_.renderLine(line, bold, pixelSize, &missing, &baseline);
        drawn.push_back({s, baseline});
        if (s) widest = std::max(widest, s->w);
    }
    stats_.missingGlyphs += missing;
    // A paragraph that reads right to left starts its lines at the right.
    TextAlign align = text.align;
    if (rtl && align != TextAlign::Center)
        align = align == TextAlign::Left ? TextAlign::Right : TextAlign::Left;
    const int n = int(lines.size());
    // A word wider than the width is not cut: the picture grows to it (and the renderer sets the
    // text smaller until it fits).
    const int width =
        wrapPx > 0 && (n > 1 || align != TextAlign::Left) ? std::max(wrapPx, widest) : widest;
    const int height = std::max(m.height, m.skip) + m.skip * (n - 1);
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, std::max(width, 1), std::max(height, 1),
                                                      32, kPixelFormat);
    if (out) {
        SDL_FillRect(out, nullptr, SDL_MapRGBA(out->format, 255, 255, 255, 0));
        for (int i = 0; i < n; ++i) {
            SDL_Surface* s = drawn[std::size_t(i)].s;
            if (!s) continue;
            const int x = align == TextAlign::Right    ? width - s->w
                          : align == TextAlign::Center ? width / 2 - s->w / 2
                                                       : 0;
            composeWhite(s, out, x, i * m.skip + m.ascent - drawn[std::size_t(i)].baseline);
        }
    }
    for (const Line& l : drawn)
        if (l.s) SDL_FreeSurface(l.s);
    return out;
}

// The string is rendered white; it is made a texture (with its shadow, if it has one) and tinted
// when drawn, so colour and fade animations reuse it.
bool TextCache::render(const std::string& str, const Text& text, int pixelSize, int wrapPx,
                       TextEntry& e) {
    SDL_Surface* s = surface(str, text, pixelSize, wrapPx, e.rtl, e.wrapped);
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
    e.rtl = readsRightToLeft(decodeUtf8(str));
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
    fonts_.close();
}

}  // namespace tintaro::sdl
