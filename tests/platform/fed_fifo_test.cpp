#include "tests/platform/fed_fifo.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/platform/fixture_tree.hpp"

namespace com::kestro::testing {
namespace {

using namespace std::chrono_literals;

// SIGPIPE's default action for the test's length, whatever the process inherited, so that a SIGPIPE
// raised by the writer would end the process here too; the inherited disposition comes back after.
class DefaultSigpipe {
  public:
    DefaultSigpipe() {
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ::sigemptyset(&fallback.sa_mask);
        ::sigaction(SIGPIPE, &fallback, &inherited_);
    }
    ~DefaultSigpipe() { ::sigaction(SIGPIPE, &inherited_, nullptr); }
    DefaultSigpipe(const DefaultSigpipe&) = delete;
    DefaultSigpipe& operator=(const DefaultSigpipe&) = delete;

  private:
    struct sigaction inherited_ {};
};

bool sigpipeBlockedHere() {
    sigset_t mask;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return ::sigismember(&mask, SIGPIPE) == 1;
}

// A reader that opens the FIFO and closes it at once, over and over, sooner or later closes it between
// the writer's open and its write. The writer's write then fails with EPIPE and the process lives on,
// its SIGPIPE disposition and this thread's signal mask as they were.
TEST(FedFifoTest, AReaderThatClosesAtOnceBreaksWritesWithoutEndingTheProcess) {
    const DefaultSigpipe defaultAction;
    const FixtureTree tree;
    const FedFifo fifo(tree.root() / "fifo", std::string(64, 'x'));

    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (fifo.brokenWrites() == 0 && std::chrono::steady_clock::now() < deadline) {
        const int fd = ::open(fifo.path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }

    EXPECT_GT(fifo.brokenWrites(), 0u) << "no write met a closed reader within 30 s";
    struct sigaction now {};
    ::sigaction(SIGPIPE, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
    EXPECT_FALSE(sigpipeBlockedHere());
}

}  // namespace
}  // namespace com::kestro::testing
