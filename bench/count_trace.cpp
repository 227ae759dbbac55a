// velmora_count_trace: counts the instructions in an emulator's execution log as it is written.
// qemu-user run with `-singlestep -d nochain,exec -D LOG` writes one line per executed guest
// instruction,
//
//   Trace 0: 0x7f57d0000100 [0000000001009331/000000550283ce80/00000001/00000201] symbol
//
// the guest address being the second field in the brackets. The log of a run is gigabytes,
// so it is read from a pipe (LOG may be a named pipe) and only counts are kept.
//
//   velmora_count_trace LOG OUT [LOW-HIGH ...]
//
// OUT gets the total and, for the instructions inside the given address ranges (hexadecimal,
// HIGH excluded: the code of the objects whose functions are to be told apart), the count of
// each address (`self ADDRESS COUNT`). An instruction outside them (the C library, the loader)
// is counted for the last address executed inside them (`called ADDRESS COUNT`): its call
// site, since such code is reached by calls from there.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr int kPipeBytes = 1 << 20;

struct Range {
    std::uint64_t low;
    std::uint64_t high;
};

bool parseHex(const char*& p, const char* end, std::uint64_t& value)
{
    value = 0;
    const char* start = p;
    for (; p < end; ++p) {
        const char c = *p;
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            break;
        }
        value = value << 4 | digit;
    }
    return p > start;
}

// The guest address of one log line, or false for a line that is not an execution record.
bool addressOf(const char* line, const char* end, std::uint64_t& address)
{
    if (end - line < 6 || std::memcmp(line, "Trace ", 6) != 0) return false;
    const char* p = static_cast<const char*>(std::memchr(line, '[', static_cast<std::size_t>(end - line)));
    if (p == nullptr) return false;
    p = static_cast<const char*>(std::memchr(p, '/', static_cast<std::size_t>(end - p)));
    if (p == nullptr) return false;
    ++p;
    return parseHex(p, end, address) && p < end && *p == '/';
}

void writeCounts(std::FILE* out, const char* kind, const std::unordered_map<std::uint64_t, std::uint64_t>& counts)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> sorted(counts.begin(), counts.end());
    std::sort(sorted.begin(), sorted.end());
    for (const auto& [address, count] : sorted) {
        std::fprintf(out, "%s %#llx %llu\n", kind, static_cast<unsigned long long>(address),
                     static_cast<unsigned long long>(count));
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: velmora_count_trace LOG OUT [LOW-HIGH ...]\n");
        return 2;
    }
    std::vector<Range> ranges;
    for (int a = 3; a < argc; ++a) {
        Range r{};
        const char* p = argv[a];
        const char* end = p + std::strlen(p);
        if (std::strncmp(p, "0x", 2) == 0) p += 2;
        if (!parseHex(p, end, r.low) || p == end || *p != '-') {
            std::fprintf(stderr, "velmora_count_trace: bad range '%s'\n", argv[a]);
            return 2;
        }
        ++p;
        if (std::strncmp(p, "0x", 2) == 0) p += 2;
        if (!parseHex(p, end, r.high) || p != end) {
            std::fprintf(stderr, "velmora_count_trace: bad range '%s'\n", argv[a]);
            return 2;
        }
        ranges.push_back(r);
    }
    const int log = open(argv[1], O_RDONLY);
    if (log < 0) {
        std::perror(argv[1]);
        return 1;
    }
    // The emulator writes each line with a call of its own. A large pipe, read in large
    // pieces after letting it fill, spares both sides a wake-up per line.
    fcntl(log, F_SETPIPE_SZ, kPipeBytes);

    std::unordered_map<std::uint64_t, std::uint64_t> self;
    std::unordered_map<std::uint64_t, std::uint64_t> called;
    self.reserve(1 << 16);
    called.reserve(1 << 12);
    std::uint64_t total = 0;
    std::uint64_t otherLines = 0;
    std::uint64_t lastInside = 0;
    std::vector<char> buffer(1 << 20);
    std::size_t held = 0;
    for (;;) {
        const ssize_t got = read(log, buffer.data() + held, buffer.size() - held);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            std::perror(argv[1]);
            return 1;
        }
        const bool atEnd = got == 0;
        held += static_cast<std::size_t>(got);
        const char* p = buffer.data();
        const char* end = buffer.data() + held;
        for (;;) {
            const char* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
            if (newline == nullptr) {
                if (!atEnd || p == end) break;
                newline = end;  // a last line without its end
            }
            std::uint64_t address = 0;
            if (addressOf(p, newline, address)) {
                ++total;
                bool inside = false;
                for (const Range& r : ranges) inside = inside || (address >= r.low && address < r.high);
                if (inside) {
                    ++self[address];
                    lastInside = address;
                } else if (lastInside != 0) {
                    ++called[lastInside];
                }
            } else if (newline > p) {
                ++otherLines;
            }
            p = newline == end ? end : newline + 1;
        }
        held = static_cast<std::size_t>(end - p);
        std::memmove(buffer.data(), p, held);
        if (atEnd) break;
        if (static_cast<std::size_t>(got) < kPipeBytes / 4) usleep(2000);
        if (held == buffer.size()) {
            std::fprintf(stderr, "velmora_count_trace: a log line longer than %zu bytes\n", buffer.size());
            return 1;
        }
    }
    close(log);
    if (total == 0) {
        std::fprintf(stderr, "velmora_count_trace: no execution records in %s\n", argv[1]);
        return 1;
    }

    std::FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) {
        std::perror(argv[2]);
        return 1;
    }
    std::fprintf(out, "total %llu\n", static_cast<unsigned long long>(total));
    if (otherLines != 0) std::fprintf(out, "other_lines %llu\n", static_cast<unsigned long long>(otherLines));
    writeCounts(out, "self", self);
    writeCounts(out, "called", called);
    return std::fclose(out) == 0 ? 0 : 1;
}
