// Writes a scanned page as PNG (libpng), TIFF (libtiff), JPEG (libjpeg), PDF (cairo) or BMP. The
// file appears under its name only when it is complete: it is written to a temporary name and
// renamed.
#pragma once

#include <optional>
#include <string>

#include "tools/quenscan/image.h"

namespace quenscan {

enum class ImageFormat { Png, Tiff, Bmp, Jpeg, Pdf };

// The format a file name asks for by its extension (png, tif, tiff, bmp, jpg, jpeg, pdf, any
// letter case); nullopt when the extension is missing or names none of these.
[[nodiscard]] std::optional<ImageFormat> formatForPath(const std::string& path);
// The format a --format value names (the same names, any letter case).
[[nodiscard]] std::optional<ImageFormat> formatForName(const std::string& name);
[[nodiscard]] bool formatAvailable(ImageFormat format);  // all but BMP need their libraries

// zlib level of PNG files: fast by default, a page of text or a photo compresses well enough.
inline constexpr int kDefaultPngLevel = 1;
// JPEG quality 1 (smallest) .. 100 (best): 90 keeps the small print of a card readable.
inline constexpr int kDefaultJpegQuality = 90;

// Writes the file under a hidden temporary name in the same folder and renames it when it is
// complete; "-" writes to standard output. An interrupt (Ctrl-C) while the file is written
// removes the temporary file.
bool writeImage(const Image& image, const std::string& path, ImageFormat format, std::string& error,
                int pngLevel = kDefaultPngLevel, int jpegQuality = kDefaultJpegQuality);

// Whether a file can be created at `path` (its folder exists and takes a new file): checked
// before a scan so that no page is scanned for nothing. False with a reason in the user's terms.
bool outputWritable(const std::string& path, std::string& error);

// Removes the temporary file of a write that an interrupt stopped; async-signal-safe.
void removeUnfinishedOutput();

// For writers that keep a file open across pages (a multi-page PDF): a hidden temporary file
// made for `path` (empty when none can be made), the permissions of a new file for it before it
// is renamed, and the file an interrupt is to remove until it is renamed or removed.
[[nodiscard]] std::string temporaryOutputName(const std::string& path);
void giveNewFilePermissions(const std::string& staged);
void noteUnfinishedOutput(const std::string& temporary);
void clearUnfinishedOutput();

}  // namespace quenscan
