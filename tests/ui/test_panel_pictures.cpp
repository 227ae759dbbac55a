// Pictures of the panel a person would look at: the panel at scale 1 and 2 with the settings
// of two factory presets, compared with stored reference pictures. Fonts and cairo come from
// pinned Debian packages, so the pictures are stable and the tolerance is small; a layout or
// drawing change shows as a failure with the picture and a map of its differences written
// next to the build. VELMORA_UPDATE_PANEL_REFERENCES=1 writes the pictures as the new
// references instead (look at them before committing).

#include <cstdlib>
#include <filesystem>

#include "PanelFixture.h"
#include "support/Pictures.h"
#include "support/PresetLoader.h"

namespace velmora::uitest {
namespace {

struct PictureCase {
    const char* preset;  // fragment of the preset's URI
    float scale;
    const char* name;
};

void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.name; }

// Channels may differ by this much (antialiasing on another processor's pixman), and at most
// this share of the pixels by more.
constexpr int kChannelTolerance = 24;
constexpr double kDifferingShare = 0.002;

class PanelPictures : public PanelTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(PanelPictures, MatchTheReference)
{
    const PictureCase& c = GetParam();
    const test::Preset* preset = test::bundlePreset(c.preset);
    ASSERT_NE(preset, nullptr) << c.preset;
    openAt(c.scale);
    for (const test::PresetPortValue& value : preset->values)
        for (const PortFacts& facts : kPortFacts)
            if (value.symbol == facts.symbol) host->portEvent(facts.index, value.value);
    host->pump(80);
    const Picture picture = host->capture();
    ASSERT_GT(picture.width, 0);
    EXPECT_TRUE(host->writes().empty());

    const std::filesystem::path reference = std::filesystem::path(VELMORA_UI_REFERENCE_DIR) / (std::string(c.name) + ".png");
    if (const char* update = std::getenv("VELMORA_UPDATE_PANEL_REFERENCES"); update && std::string(update) == "1") {
        std::filesystem::create_directories(reference.parent_path());
        ASSERT_TRUE(writePng(picture, reference.string()));
        std::cout << "wrote " << reference << "\n";
        return;
    }
    const Picture expected = readPng(reference.string());
    ASSERT_GT(expected.width, 0) << "no reference " << reference
                                 << " (VELMORA_UPDATE_PANEL_REFERENCES=1 writes it)";
    const PictureDifference difference = comparePictures(picture, expected, kChannelTolerance);
    const double share = difference.sameSize ? double(difference.differingPixels) / double(picture.pixels.size()) : 1.0;
    if (!difference.sameSize || share > kDifferingShare) {
        const std::filesystem::path out(VELMORA_UI_OUTPUT_DIR);
        std::filesystem::create_directories(out);
        writePng(picture, (out / (std::string(c.name) + ".png")).string());
        writePng(differencePicture(picture, expected, kChannelTolerance), (out / (std::string(c.name) + "-diff.png")).string());
        ADD_FAILURE() << c.name << ": " << picture.width << " x " << picture.height << " against the reference's "
                      << expected.width << " x " << expected.height << ", " << difference.differingPixels
                      << " pixels differ by more than " << kChannelTolerance << " (largest "
                      << difference.largestChannelDifference << "); the picture and its differences are in " << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Presets, PanelPictures,
                         ::testing::Values(PictureCase{"minor-choir", 1.0f, "minor-choir-scale1"},
                                           PictureCase{"minor-choir", 2.0f, "minor-choir-scale2"},
                                           PictureCase{"slapback-harmony", 1.0f, "slapback-harmony-scale1"},
                                           PictureCase{"slapback-harmony", 2.0f, "slapback-harmony-scale2"}),
                         [](const ::testing::TestParamInfo<PictureCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

}  // namespace
}  // namespace velmora::uitest
