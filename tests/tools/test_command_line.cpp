// velmora-render's arguments: the actions, the documented bounds of --block, and mistakes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandLine.h"
#include "RenderError.h"

namespace {

// Runs the parser on words as main would get them, program name first. The strings belong to this
// call and are gone on return, so the options must hold copies of what they keep.
render::Options parse(std::vector<std::string> words)
{
    words.insert(words.begin(), "velmora-render");
    std::vector<char*> argv;
    // Taken after the insertion above, which may move the strings, and by reference, as pointers
    // into a loop copy would dangle.
    for (std::string& word : words) argv.push_back(word.data());
    return render::parseArguments(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, ARenderTakesTwoFilesAndItsOptionsInAnyOrder)
{
    const render::Options options =
        parse({"--set", "key=A", "in.wav", "--keep-length", "--block", "128", "out.flac", "--set", "on4=on", "--bits", "16"});
    EXPECT_EQ(options.action, render::Options::Action::kRender);
    EXPECT_EQ(options.input, "in.wav");
    EXPECT_EQ(options.output, "out.flac");
    EXPECT_EQ(options.settings, (std::vector<std::string> {"key=A", "on4=on"}));
    EXPECT_EQ(options.block, 128u);
    EXPECT_TRUE(options.keepLength);
    EXPECT_EQ(options.bits, "16");
    // Without options the defaults show: the length is not kept and a block is 512.
    EXPECT_FALSE(parse({"in.wav", "out.wav"}).keepLength);
    EXPECT_EQ(parse({"in.wav", "out.wav"}).block, 512u);
}

TEST(CommandLine, BlockTakesOneToTheDocumentedLargest)
{
    // Written out as a number so that a change of the constant shows up here. The refused values
    // below include both neighbours of the range, 0 and 16777217.
    EXPECT_EQ(render::kLargestBlock, 16777216u);
    EXPECT_EQ(parse({"a", "b", "--block", "1"}).block, 1u);
    EXPECT_EQ(parse({"a", "b", "--block", "16777216"}).block, 16777216u);
    for (const char* bad : {"0", "16777217", "-1", "+5", "12x", "", "1.5", "99999999999999999999"})
        EXPECT_THROW(parse({"a", "b", "--block", bad}), render::UsageError) << bad;
}

TEST(CommandLine, ListsAndTextsNeedNoFiles)
{
    using Action = render::Options::Action;
    EXPECT_EQ(parse({"--list-controls"}).action, Action::kListControls);
    EXPECT_EQ(parse({"--list-presets", "--bundle", "x.lv2"}).action, Action::kListPresets);
    EXPECT_EQ(parse({"--list-presets", "--bundle", "x.lv2"}).bundle, "x.lv2");
    EXPECT_EQ(parse({"--version"}).action, Action::kVersion);
    EXPECT_EQ(parse({"-h"}).action, Action::kHelp);
    // A listing action refuses a file name instead of ignoring it.
    EXPECT_THROW(parse({"--list-controls", "in.wav"}), render::UsageError);
}

TEST(CommandLine, MistakesAreUsageErrors)
{
    // No file, one file, three files, an unknown option, and two options whose value is missing.
    const std::vector<std::vector<std::string>> mistakes = {
        {}, {"in.wav"}, {"a", "b", "c"}, {"a", "b", "--fast"}, {"a", "b", "--set"}, {"a", "b", "--block"},
    };
    for (const auto& words : mistakes) {
        try {
            parse(words);
            ADD_FAILURE() << words.size() << " words accepted";
        } catch (const render::UsageError& error) {
            EXPECT_EQ(error.exitStatus, 2);
            EXPECT_NE(std::string(error.what()).find("(see velmora-render --help)"), std::string::npos);
        }
    }
}

}  // namespace
