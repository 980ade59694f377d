/*
 * Turns bitmaps into PNG bytes or files, and image files back into bitmaps, by way of SDL surfaces
 * with four bytes a pixel in R, G, B, A order. Saving encodes the whole picture into a string and
 * only then hands it to replaceFile, so a failed encode never reaches the file. Loading converts
 * whatever was decoded to that same layout before copying it out.
 */
#include "platform/sdl/png.h"

#include <SDL.h>
#include <SDL_image.h>

#include <cstring>

#include "platform/services/files.h"

namespace tintaro {

namespace {

// An SDL stream that appends what it is given to a string: the encoder writes the whole picture
// to memory, and the file is then written as the stored files are.
SDL_RWops* appendingTo(std::string& out) {
    SDL_RWops* rw = SDL_AllocRW();
    if (!rw) return nullptr;
    rw->type = SDL_RWOPS_UNKNOWN;
    rw->hidden.unknown.data1 = &out;
    rw->size = [](SDL_RWops* c) {
        return static_cast<Sint64>(static_cast<std::string*>(c->hidden.unknown.data1)->size());
    };
    rw->seek = [](SDL_RWops* c, Sint64 offset, int whence) -> Sint64 {
        // Only asking where it stands: the encoder never goes back.
        if (offset != 0 || whence == RW_SEEK_SET) return SDL_SetError("cannot seek");
        // Writes only append, so the string's length is also the current position.
        return static_cast<Sint64>(static_cast<std::string*>(c->hidden.unknown.data1)->size());
    };
    rw->read = [](SDL_RWops*, void*, size_t, size_t) -> size_t { return 0; };
    rw->write = [](SDL_RWops* c, const void* p, size_t size, size_t n) -> size_t {
        static_cast<std::string*>(c->hidden.unknown.data1)
            ->append(static_cast<const char*>(p), size * n);
        // The count is in objects, not bytes: 4 objects of 8 bytes append 32 bytes and give 4.
        return n;
    };
    // Frees the stream alone; the string belongs to the caller.
    rw->close = [](SDL_RWops* c) {
        SDL_FreeRW(c);
        return 0;
    };
    return rw;
}

}  // namespace

bool encodePng(const Bitmap& bitmap, std::string* png, std::string* error) {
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
    std::string out;
    SDL_RWops* rw = appendingTo(out);
    // The 1 has the save close the stream, which frees it, so rw must not be used afterwards.
    const bool ok = rw && IMG_SavePNG_RW(surface, rw, 1) == 0 && !out.empty();
    if (!ok && error) *error = std::string("cannot encode the picture: ") + IMG_GetError();
    SDL_FreeSurface(surface);
    // Assigned only on success: a failed encode leaves the caller's string as it was.
    if (ok) *png = std::move(out);
    return ok;
}

bool savePng(const Bitmap& bitmap, const std::string& path, std::string* error, std::string* note) {
    std::string png;
    return encodePng(bitmap, &png, error) &&
           replaceFile(path, png, error, FileSystem::real(), note);
}

bool loadPng(const std::string& path, Bitmap* out, std::string* error) {
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded) {
        if (error) *error = path + ": " + IMG_GetError();
        return false;
    }
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(loaded);
    if (!rgba) {
        if (error) *error = SDL_GetError();
        return false;
    }
    *out = Bitmap(rgba->w, rgba->h);
    SDL_LockSurface(rgba);
    for (int y = 0; y < rgba->h; ++y) {
        // Copied row by row because a surface may pad its rows: 3 pixels fill 12 bytes, but pitch
        // could be 16, while the bitmap's rows are packed.
        std::memcpy(&out->rgba[std::size_t(y) * rgba->w * 4],
                    static_cast<const std::uint8_t*>(rgba->pixels) + std::size_t(y) * rgba->pitch,
                    std::size_t(rgba->w) * 4);
    }
    SDL_UnlockSurface(rgba);
    SDL_FreeSurface(rgba);
    return true;
}

}  // namespace tintaro
