/*
 * Saves Picture pixels as PNG files through cairo, loads them back, and measures or paints how two
 * pictures differ. A pixel is a 0xRRGGBB word in memory, which is also how cairo lays out an RGB24
 * pixel, so rows are copied without conversion. Counting and painting share one measure, the
 * largest gap in a single colour channel, so for pictures of equal size and the same tolerance the
 * pixels counted as differing are the ones painted magenta.
 */
#include "Pictures.h"

#include <algorithm>
#include <cairo.h>
#include <cstdlib>

namespace velmora::uitest {

namespace {

int channel(std::uint32_t pixel, int shift) { return static_cast<int>((pixel >> shift) & 0xffu); }

// The shifts 0, 8 and 16 pick blue, green and red; the top byte never counts. For 0x102030 against
// 0x10252e the gaps are 2, 5 and 0, so the result is 5.
int largestDifference(std::uint32_t a, std::uint32_t b)
{
    int largest = 0;
    for (int shift : {0, 8, 16}) largest = std::max(largest, std::abs(channel(a, shift) - channel(b, shift)));
    return largest;
}

}  // namespace

bool writePng(const Picture& picture, const std::string& path)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width, picture.height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return false;
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < picture.height; ++y) {
        // The stride is in bytes and may exceed four times the width, so the row offset is worked
        // out on the byte pointer before the cast.
        auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride));
        std::copy_n(picture.pixels.begin() + static_cast<long>(y) * picture.width, picture.width, row);
    }
    // Cairo has to be told that the pixels were changed behind its back before it uses the surface
    // again.
    cairo_surface_mark_dirty(surface);
    const bool written = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

Picture readPng(const std::string& path)
{
    Picture picture;
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    // On a failed read the picture keeps its size of 0 x 0; the error surface may still be passed
    // to destroy below.
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        cairo_surface_flush(surface);
        picture.width = cairo_image_surface_get_width(surface);
        picture.height = cairo_image_surface_get_height(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        picture.pixels.resize(static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height));
        for (int y = 0; y < picture.height; ++y) {
            const auto* row =
                reinterpret_cast<const std::uint32_t*>(data + static_cast<size_t>(y) * static_cast<size_t>(stride));
            // The top byte is alpha or undefined, depending on the PNG, so it is masked off.
            for (int x = 0; x < picture.width; ++x)
                picture.pixels[static_cast<size_t>(y) * static_cast<size_t>(picture.width) + static_cast<size_t>(x)] =
                    row[x] & 0xffffffu;
        }
    }
    cairo_surface_destroy(surface);
    return picture;
}

PictureDifference comparePictures(const Picture& actual, const Picture& reference, int channelTolerance)
{
    PictureDifference difference;
    difference.sameSize = actual.width == reference.width && actual.height == reference.height;
    // The counts stay zero here, so callers must look at sameSize before they trust
    // differingPixels.
    if (!difference.sameSize) return difference;
    for (size_t i = 0; i < actual.pixels.size(); ++i) {
        const int d = largestDifference(actual.pixels[i], reference.pixels[i]);
        difference.largestChannelDifference = std::max(difference.largestChannelDifference, d);
        if (d > channelTolerance) ++difference.differingPixels;
    }
    return difference;
}

Picture differencePicture(const Picture& actual, const Picture& reference, int channelTolerance)
{
    Picture out = reference;
    if (actual.width != reference.width || actual.height != reference.height) return actual;
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        const std::uint32_t p = reference.pixels[i];
        // Dimming to a third turns 0xffffff into 0x555555, so full magenta stands out even on a
        // bright reference.
        out.pixels[i] = largestDifference(actual.pixels[i], p) > channelTolerance
                            ? 0xff00ffu
                            : static_cast<std::uint32_t>(((channel(p, 16) / 3) << 16) | ((channel(p, 8) / 3) << 8) |
                                                         (channel(p, 0) / 3));
    }
    return out;
}

}  // namespace velmora::uitest
