#pragma once

// PNG files for bitmaps (screenshots, the art gallery); SDL2_image does the encoding.

#include <string>

#include "platform/drawing/bitmap.h"

namespace tintaro {

bool encodePng(const Bitmap& bitmap, std::string* png, std::string* error);
// Encodes and writes the file as every stored file is written (see replaceFile): nothing
// planted at the name is followed or opened, and a failed write leaves nothing of the picture.
// `note` gets what was cleared on the way.
bool savePng(const Bitmap& bitmap, const std::string& path, std::string* error,
             std::string* note = nullptr);
// Any format SDL2_image reads, converted to straight RGBA8.
bool loadPng(const std::string& path, Bitmap* out, std::string* error);

}  // namespace tintaro
