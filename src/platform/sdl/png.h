#pragma once

// PNG files for bitmaps (screenshots, the art gallery); SDL2_image does the encoding.

#include <string>

#include "platform/drawing/bitmap.h"

namespace tintaro {

bool savePng(const Bitmap& bitmap, const std::string& path, std::string* error);
// Any format SDL2_image reads, converted to straight RGBA8.
bool loadPng(const std::string& path, Bitmap* out, std::string* error);

}  // namespace tintaro
