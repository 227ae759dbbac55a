// Automation files: times in every written form to exact samples, and every bad line
// reported with its place and values.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "Automation.h"
#include "RenderError.h"

namespace {

using render::ControlPort;
using render::ControlPorts;

// One accepted spelling and its sample. The rate matters to seconds, milliseconds and m:ss:
// 1:02.500 at 48000 is 62.5 * 48000 = 3000000. A bare number is already a sample index.
struct TimeCase {
    const char* text;
    unsigned rate;
    unsigned long long frame;
};

// Times between two samples are in here with values whose truncation differs from their
// rounding, so that a parser that truncates fails.
const TimeCase kTimes[] = {
    {"0", 48000, 0},
    {"12345", 48000, 12345},
    {"12345.000", 48000, 12345},      // a sample index may carry a zero fraction
    {"2.5s", 48000, 120000},
    {".5s", 48000, 24000},
    {"3s", 44100, 132300},
    {"1500ms", 48000, 72000},
    {"0:00.5", 48000, 24000},
    {"1:02.500", 48000, 3000000},
    {"10:00", 44100, 26460000},
    {"0.7ms", 44100, 31},             // 30.87 samples
    {"1.7ms", 44100, 75},             // 74.97 samples
    {"0.5ms", 44100, 22},             // 22.05 samples
    {"0.03125ms", 48000, 2},          // 1.5 samples exactly: a half goes to the later sample
    {"0.01041666ms", 48000, 0},       // 0.49999968 samples
    {"0.0000208333s", 48000, 1},      // 0.9999984 samples
    {"0.1s", 44100, 4410},            // no binary rounding on the way: 0.1 is exact here
    {"1:00.0000208334", 8000, 480000},
};

TEST(AutomationTime, WrittenFormsGiveTheNearestSample)
{
    for (const TimeCase& c : kTimes) {
        // A value that no row expects, so a call that reports success without setting the frame
        // fails even where 0 is right.
        unsigned long long frame = ~0ull;
        std::string reason;
        EXPECT_TRUE(render::frameOfTime(c.text, c.rate, frame, reason)) << c.text << ": " << reason;
        EXPECT_EQ(frame, c.frame) << c.text << " at " << c.rate << " Hz";
    }
}

struct BadTime {
    const char* text;
    const char* reason;  // a part of the message
};

// A bare 1.5 is a sample index with a real fraction and is refused, while 12345.000 above passes.
// Two kinds of overflow are here: 99999999999999999999 does not fit 64 bits as written;
// 9999999999999999s does, but times 48000 it is about 4.8e20, past the limit of about 1.8e19.
const BadTime kBadTimes[] = {
    {"", "is not a time"},
    {"-5", "is not a time"},
    {"+5", "is not a time"},
    {"1.5", "falls between samples"},
    {"1.5x", "'1.5x' is not a time"},
    {"1e3", "is not a time"},
    {"s", "is not a time"},
    {"ms", "is not a time"},
    {"2.5 s", "is not a time"},
    {"1:2", "is not a time"},
    {"1:60", "m:ss takes 00 to 59 seconds"},
    {"1::00", "is not a time"},
    {"99999999999999999999", "is too large"},
    {"9999999999999999s", "is too large"},
};

TEST(AutomationTime, OtherTextIsRefusedWithItsReason)
{
    for (const BadTime& c : kBadTimes) {
        unsigned long long frame = 0;
        std::string reason;
        EXPECT_FALSE(render::frameOfTime(c.text, 48000, frame, reason)) << c.text;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.text << ": " << reason;
    }
}

// The port numbers have gaps, so a position in the list cannot pass for a port number. key and
// scale take whole numbers and label some of them; dry has no labels.
ControlPorts fixturePorts()
{
    return ControlPorts({
        {3, "key", "Key", 0, 11, 0, true, false, {{0, "C"}, {1, "C\xE2\x99\xAF/D\xE2\x99\xAD"}, {9, "A"}}},
        {4, "scale", "Scale", 0, 8, 0, true, false, {{0, "Major"}, {2, "Harmonic minor"}}},
        {12, "dry", "Dry level", -60, 12, 0, false, false, {}},
    });
}

class AutomationFile : public ::testing::Test {
protected:
    std::string write(const std::string& text)
    {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is handed out.
        std::ofstream(path_) << text;
        return path_;
    }
    // A test that wrote nothing has no file here; remove then fails and its result is ignored.
    void TearDown() override { std::remove(path_.c_str()); }

private:
    // One file per test and process: CTest runs the tests of this fixture side by side.
    std::string path_ = ::testing::TempDir() + "velmora-automation-" +
                        ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
                        std::to_string(::getpid()) + ".txt";
};

TEST_F(AutomationFile, ChangesComeInTimeOrderAndKeepFileOrderAtOneSample)
{
    // A # right after a letter belongs to the value: C# gives 1, where cutting the line at the
    // first # would give 0 for C. Quotes around a label, runs of spaces and a carriage return must
    // not change the value either.
    const std::string path = write(
        "# time symbol value\n"
        "\n"
        "2s dry -20   # later\n"
        "\t100  key  A\n"
        "100 key 0\n"
        "1500ms dry -6\n"
        "3s key \"A\"\n"
        "3s scale Harmonic   minor \r\n"
        "4s key C# # C sharp, not C\n"
        "5s dry -12\t# after a tab\n");
    // At rate 1000 one millisecond is one sample, so 1500ms is frame 1500 and 2s is frame 2000.
    const std::vector<render::ControlChange> changes = render::readAutomation(path, fixturePorts(), 1000);
    ASSERT_EQ(changes.size(), 8u);
    // Frame 1500 comes ahead of 2000 although the file has them the other way round. At 100 and at
    // 3000 the order of the file stays, so key gets 9 and then 0.
    const std::pair<unsigned long long, float> expected[] = {
        {100, 9.0f}, {100, 0.0f}, {1500, -6.0f}, {2000, -20.0f}, {3000, 9.0f}, {3000, 2.0f}, {4000, 1.0f},
        {5000, -12.0f}};
    for (size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].frame, expected[i].first) << i;
        EXPECT_EQ(changes[i].value, expected[i].second) << i;
    }
    EXPECT_EQ(changes[0].port, 3u);
    EXPECT_EQ(changes[2].port, 12u);
}

TEST_F(AutomationFile, EveryBadLineIsReportedWithItsPlaceAndValues)
{
    // The first line is good and must not be reported, so the places start at 2. In the last line
    // everything after the symbol counts as the value, since labels may hold spaces.
    const std::string path = write(
        "10 dry -3\n"
        "7 dry\n"
        "1.5x dry -3\n"
        "20 bogus 1\n"
        "30 dry 99\n"
        "40 key H\n"
        "50 key 2.5\n"
        "60 dry -3 extra\n");
    try {
        render::readAutomation(path, fixturePorts(), 48000);
        FAIL() << "a file with bad lines was accepted";
    } catch (const render::RenderError& error) {
        const std::string message = error.what();
        const char* expected[] = {
            ":2: expected 'TIME SYMBOL VALUE', got '7 dry'",
            ":3: time '1.5x' is not a time",
            ":4: unknown control symbol 'bogus'",
            ":5: value 99 for dry is out of range; its range is -60 to 12",
            ":6: value 'H' for key is neither a number nor one of its labels: C, C\xE2\x99\xAF/D\xE2\x99\xAD, A",
            ":7: value 2.5 for key is not a whole number",
            ":8: value '-3 extra' for dry is not a number",
        };
        size_t lines = 0;
        // Counts line breaks plus one: the start at 0 stands for the first line, and a line break
        // at the very end of the message would count as an eighth.
        for (size_t at = 0; at != std::string::npos; at = message.find('\n', at + 1)) ++lines;
        EXPECT_EQ(lines, std::size(expected)) << message;
        for (const char* part : expected)
            EXPECT_NE(message.find(path + part), std::string::npos) << "missing " << part << " in\n" << message;
    }
}

TEST_F(AutomationFile, AMissingFileIsNamed)
{
    try {
        render::readAutomation("no-such-automation.txt", fixturePorts(), 48000);
        FAIL();
    } catch (const render::RenderError& error) {
        // The end of the message is the system's own text for a missing file. The name is
        // relative, so no such file may lie in the working directory.
        EXPECT_STREQ(error.what(), "cannot read automation file no-such-automation.txt: No such file or directory");
    }
}

}  // namespace
