// PNG files of panel pictures, and the comparison of a picture with a stored reference.
#pragma once

#include <string>

#include "PanelHost.h"

namespace velmora::uitest {

bool writePng(const Picture& picture, const std::string& path);
// An empty picture when the file cannot be read.
Picture readPng(const std::string& path);

struct PictureDifference {
    bool sameSize = false;
    long differingPixels = 0;  // pixels with a channel more than the tolerance apart
    int largestChannelDifference = 0;
};

PictureDifference comparePictures(const Picture& actual, const Picture& reference, int channelTolerance);
// A picture of the differences: the reference dimmed, differing pixels in magenta.
Picture differencePicture(const Picture& actual, const Picture& reference, int channelTolerance);

}  // namespace velmora::uitest
