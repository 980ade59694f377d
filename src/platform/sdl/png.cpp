/*
 * Moves a Bitmap to or from an image file by way of a temporary SDL surface; a failure returns
 * false and sets *error only if the caller gave one.
 */
#include "platform/sdl/png.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

namespace tintaro {

bool savePng(const Bitmap& bitmap, const std::string& path, std::string* error) {
    if (bitmap.empty()) {
        if (error) *error = "empty bitmap";
        return false;
    }
    // SDL only reads the pixels here, so the const_cast never leads to a write.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
        const_cast<std::uint8_t*>(bitmap.rgba.data()), bitmap.width, bitmap.height, 32,
        bitmap.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface) {
        if (error) *error = SDL_GetError();
        return false;
    }
    const bool ok = IMG_SavePNG(surface, path.c_str()) == 0;
    if (!ok && error) *error = path + ": " + IMG_GetError();
    // The surface borrowed the bitmap's pixels, so freeing it leaves them in place.
    SDL_FreeSurface(surface);
    return ok;
}

bool loadPng(const std::string& path, Bitmap* out, std::string* error) {
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded) {
        if (error) *error = path + ": " + IMG_GetError();
        return false;
    }
    // Whatever layout the file had becomes R, G, B, A bytes, the order savePng hands to SDL.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!rgba) {
        if (error) *error = SDL_GetError();
        return false;
    }
    *out = Bitmap(rgba->w, rgba->h);
    SDL_LockSurface(rgba);
    // Copied row by row because SDL may pad a surface's rows: pitch can exceed w * 4, while the
    // bitmap's rows are packed.
    for (int y = 0; y < rgba->h; ++y) {
        std::memcpy(&out->rgba[std::size_t(y) * rgba->w * 4],
                    static_cast<const std::uint8_t*>(rgba->pixels) + std::size_t(y) * rgba->pitch,
                    std::size_t(rgba->w) * 4);
    }
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return true;
}

}  // namespace tintaro
