// The panel in a real host: jalv.gtk3 on a JACK server of its own (dummy backend) under the
// test's private X server. jalv must embed this panel, not its generic one; the values jalv
// sets from its command line must show in the panel exactly as the test host draws them; and
// a click in the panel must reach the plugin: with the dry signal and every voice off the
// output of a metronome's beeps is silent, and a click on voice 1's switch makes it sing.

#include "PanelFixture.h"

#include <csignal>
#include <fcntl.h>
#include <sndfile.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <X11/extensions/XRes.h>

#include "support/Pictures.h"
#include "support/XInput.h"

namespace velmora::uitest {
namespace {

// A program run for the test, its output in a file, ended (SIGTERM, then SIGKILL) when the test ends.
class Child {
public:
    Child(const std::vector<std::string>& arguments, const std::string& output)
    {
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int none = open("/dev/null", O_RDONLY);
            dup2(none, 0);
            dup2(out, 1);
            dup2(out, 2);
            std::vector<char*> argv;
            for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Child()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        // A JACK server needs a moment to leave the machine's table of servers.
        for (int i = 0; i < 250; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    bool running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

// The largest magnitude of the samples of a sound file; -1 when it cannot be read.
float peakOf(const std::string& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return -1.0f;
    std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    float peak = 0.0f;
    for (float x : samples) peak = std::max(peak, std::abs(x));
    return info.frames > 0 ? peak : -1.0f;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool onPath(const char* program)
{
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The X client that created `window` (its resource base), 0 when none is found.
XID ownerOf(Display* display, Window window)
{
    int count = 0;
    XResClient* clients = nullptr;
    XID owner = 0;
    if (!XResQueryClients(display, &count, &clients)) return 0;
    for (int i = 0; i < count; ++i)
        if ((window & ~clients[i].resource_mask) == clients[i].resource_base) owner = clients[i].resource_base;
    XFree(clients);
    return owner;
}

template <typename Condition> bool waitFor(Condition condition, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 20) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

class PanelInJalv : public PanelTest {
protected:
    void SetUp() override
    {
#ifdef VELMORA_CROSS_BUILD
        GTEST_SKIP() << "jalv of this machine cannot load the panel of another processor: checked on the native build";
#endif
#ifdef VELMORA_SANITIZED_BUILD
        GTEST_SKIP() << "jalv and GTK are not built with the sanitizers: checked on the plain build";
#endif
        PanelTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        for (const char* program : {"jalv.gtk3", "jackd", "jack_wait", "jack_metro", "jack_rec", "jack_connect"})
            if (!onPath(program)) GTEST_SKIP() << program << " is not installed (scripts/install-deps.sh)";
        char pattern[] = "/tmp/velmora-jalv-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        work = pattern;
        server = "velmora-panel-" + std::to_string(getpid());
        // jalv finds the plugin in the built bundle's folder, and nowhere else.
        const std::string bundle = VELMORA_BUNDLE_DIR;
        setenv("LV2_PATH", bundle.substr(0, bundle.rfind('/')).c_str(), 1);
        setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        // JACK keeps a table of at most eight servers per machine; on a machine shared with other
        // JACK servers it may be full for a moment, so a full table is waited out a little.
        const std::string wait = "jack_wait -s " + server + " -w -t 10 >/dev/null 2>&1";
        bool started = false;
        for (int attempt = 0; attempt < 3 && !started; ++attempt) {
            jackd = std::make_unique<Child>(
                std::vector<std::string>{"jackd", "-n", server, "-d", "dummy", "-r", "48000", "-p", "256"},
                work + "/jackd.log");
            started = std::system(wait.c_str()) == 0;
            if (started || readFile(work + "/jackd.log").find("Too many servers") == std::string::npos) break;
            jackd.reset();
            std::this_thread::sleep_for(std::chrono::seconds(3));
        }
        ASSERT_TRUE(started) << "the JACK server did not start: " << readFile(work + "/jackd.log");
    }

    void TearDown() override
    {
        jalv.reset();
        jackd.reset();
        if (!work.empty()) std::system(("rm -rf " + work).c_str());
        PanelTest::TearDown();
    }

    // Starts jalv.gtk3 with `settings` (SYMBOL=VALUE) and waits for the panel's window in it.
    Window startJalv(const std::vector<std::string>& settings)
    {
        // Line-buffered, so that what jalv prints reaches the log at once.
        std::vector<std::string> arguments{"stdbuf", "-oL", "jalv.gtk3", "--jack-name", kClient};
        for (const std::string& s : settings) {
            arguments.push_back("-c");
            arguments.push_back(s);
        }
        arguments.push_back(VELMORA_URI);
        jalv = std::make_unique<Child>(arguments, work + "/jalv.log");
        Window panel = 0;
        Display* display = host->display();
        waitFor([&] {
            panel = findEmbeddedWindow(display, kWindowName);
            int width = 0, height = 0;
            windowSize(display, panel, width, height);
            return (panel != 0 && width > 1) || !jalv->running();
        }, 15000);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));  // jalv's first idle calls draw it
        return panel;
    }

    std::string jalvLog() { return readFile(work + "/jalv.log"); }

    // Records a second of the plugin's left output and returns its peak.
    float recordedPeak(const std::string& name)
    {
        const std::string file = work + "/" + name + ".wav";
        const std::string command = "jack_rec -f " + file + " -d 1 " + kClient + ":out_left >" + work + "/" + name +
                                    ".log 2>&1";
        if (std::system(command.c_str()) != 0) return -1.0f;
        return peakOf(file);
    }

    static constexpr const char* kWindowName = "Velmora";  // jalv names its window after the plugin
    static constexpr const char* kClient = "velmora-panel";
    std::string work;
    std::string server;
    std::unique_ptr<Child> jackd;
    std::unique_ptr<Child> jalv;
};

TEST_F(PanelInJalv, EmbedsThePanelShowsJalvsValuesAndPassesAClickToThePlugin)
{
    const std::vector<std::string> settings{"key=4", "scale=4", "wet2=3", "just=1", "on1=0",
                                            "on2=0",   "on3=0",   "on4=0",  "dry=-60"};
    const Window panel = startJalv(settings);
    ASSERT_NE(panel, 0u) << "no window named " << kWindowName << " appeared; jalv says:\n" << jalvLog();
    Display* display = host->display();
    EXPECT_NE(jalvLog().find(host->uiUri()), std::string::npos) << "jalv did not take this panel:\n" << jalvLog();
    // Embedded: the panel's own window (of the panel's connection to the X server, not
    // jalv's) sits inside jalv's top-level window, not on the root window.
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(display, panel, &root, &parent, &children, &count));
    if (children) XFree(children);
    EXPECT_NE(parent, root);
    const Window topLevel = findNamedWindow(display, root, kWindowName);
    EXPECT_NE(ownerOf(display, panel), ownerOf(display, topLevel)) << "the window found is jalv's, not the panel's";

    // What jalv set shows exactly as the test host draws the same values at the same size.
    int width = 0, height = 0;
    windowSize(display, panel, width, height);
    const Picture inJalv = capture(display, panel);
    openAt(1.0f);
    host->resizeTo(width, height);
    for (const std::string& s : settings) {
        const std::string symbol = s.substr(0, s.find('='));
        for (const PortFacts& facts : kPortFacts)
            if (symbol == facts.symbol) host->portEvent(facts.index, std::stof(s.substr(s.find('=') + 1)));
    }
    host->pump(80);
    const Picture expected = host->capture();
    const PictureDifference difference = comparePictures(inJalv, expected, 0);
    EXPECT_TRUE(difference.sameSize && difference.differingPixels == 0)
        << difference.differingPixels << " pixels differ between the panel in jalv and in the test host";
    if (HasFailure()) {
        writePng(inJalv, work + "/../velmora-jalv-panel.png");
        writePng(expected, work + "/../velmora-jalv-expected.png");
    }
    host->close();

    // Beeps into the plugin: silence out, until a click switches voice 1 on.
    Child metronome({"jack_metro", "-n", "metro", "-b", "240", "-f", "220", "-A", "0.5", "-D", "150"}, work + "/metro.log");
    const std::string connect = std::string("jack_connect metro:240_bpm ") + kClient + ":in";
    ASSERT_TRUE(waitFor([&] { return std::system((connect + " >/dev/null 2>&1").c_str()) == 0; }, 5000));
    EXPECT_EQ(recordedPeak("before"), 0.0f) << "the output is not silent with the dry signal and every voice off";
    const std::vector<ui::HitBox> all = ui::panelHitBoxes(width, height, 1.0);
    const ui::HitBox* on1 = findBox(all, kPortFacts[6].index, ui::HitKind::Toggle);
    ASSERT_NE(on1, nullptr);
    ASSERT_STREQ(kPortFacts[6].symbol, "on1");
    fakeMotion(display, panel, static_cast<int>(on1->rect.centerX()), static_cast<int>(on1->rect.centerY()));
    fakeButton(display, 1, true);
    fakeButton(display, 1, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(recordedPeak("after"), 0.01f) << "voice 1 does not sing after the click on its switch";
    EXPECT_TRUE(jalv->running());
}

}  // namespace
}  // namespace velmora::uitest
