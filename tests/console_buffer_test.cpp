// The console's buffer: a terminal gets every write at once; a file or a pipe
// gets the same bytes in few large writes, in order, once flushed.
#include "platform/console_buffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace velmo::platform {
namespace {

// Filled by record() and cleared at the start of each case, so the sizes and indexes below count
// the writes of one case.
std::vector<std::string> g_writes;

// Copies the bytes into one string per call, so the size of each write and the joined text can
// both be compared later.
void record(const char* bytes, std::size_t n) {
    g_writes.emplace_back(bytes, n);
}

TEST(ConsoleBuffer, TerminalSeesEveryWriteAtOnceOthersGetLargeWritesInOrder) {
    // Too large to wait in the buffer: the "ab" before it goes out first to keep the order, then
    // this in one write, and just "c" is left for the flush.
    const std::string big(ConsoleBuffer::kSize + 10, 'x');
    // Leaves 3 bytes free, so the 4 bytes of "abcd" do not fit. This piece goes out alone, and
    // "abcd" and "e" leave together as the 5 bytes of the flush.
    const std::string fills(ConsoleBuffer::kSize - 3, 'y');
    const struct {
        const char* what;
        bool live;
        std::vector<std::string> pieces;
        std::vector<std::size_t> before_flush;  // sizes written before the flush
        std::vector<std::size_t> after_flush;
    } cases[] = {
        {"terminal", true, {"  Adding: ", "imploding", "\b\b42"}, {10, 9, 4}, {}},
        {"pipe", false, {"  Adding: ", "imploding", "\b\b42"}, {}, {23}},
        {"pipe, a write that does not fit", false, {fills, "abcd", "e"}, {fills.size()}, {5}},
        {"pipe, a write larger than the buffer", false, {"ab", big, "c"}, {2, big.size()}, {1}},
        {"pipe, nothing written", false, {}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_writes.clear();
        auto buffer = std::make_unique<ConsoleBuffer>(c.live, record);
        std::string all;
        for (const std::string& p : c.pieces) {
            buffer->write(p.data(), p.size());
            all += p;
        }
        std::vector<std::size_t> sizes;
        for (const std::string& w : g_writes) sizes.push_back(w.size());
        EXPECT_EQ(sizes, c.before_flush);
        buffer->flush();
        buffer->flush();  // nothing more
        sizes.clear();
        std::string out;
        for (const std::string& w : g_writes) out += w;
        // Starts after the writes already compared, so what remains came from the two flushes.
        for (std::size_t i = c.before_flush.size(); i < g_writes.size(); ++i)
            sizes.push_back(g_writes[i].size());
        EXPECT_EQ(sizes, c.after_flush);
        EXPECT_EQ(out, all);
    }
}

}  // namespace
}  // namespace velmo::platform
