/*
 * Turns SIGINT and SIGTERM into a byte on a pipe. The handler records the first signal and writes
 * the byte; a detached thread waiting on the pipe then ends the process with 128 plus that signal.
 * While a Cooperation is alive, the thread first waits up to kGraceMs, or until a second signal,
 * so the command can see received() and stop by itself.
 */
#include "CliSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace cli::Signals {

namespace {

constexpr int kGraceMs = 5000;   // for a command to wind up after a signal

std::atomic<int> g_signal{0};
std::atomic<int> g_cooperating{0};
int g_pipe[2] = {-1, -1};

extern "C" void onSignal(int sig)
{
    const int saved = errno;
    int none = 0;
    // Only the first signal is kept: a later one finds the value non-zero and leaves it as it is.
    g_signal.compare_exchange_strong(none, sig);
    const char c = char(sig);
    // The write end is non-blocking, so a full pipe drops the byte rather than blocking inside the
    // handler.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &c, 1);
    errno = saved;
}

[[noreturn]] void end(int sig)
{
    static const char text[] = "interrupted\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
    ::_exit(128 + sig);
}

// Waits for one byte, retrying when poll is interrupted. -1 waits without limit; the result is
// false on timeout or error.
bool readOne(int timeoutMs)
{
    pollfd p{g_pipe[0], POLLIN, 0};
    for (;;) {
        const int r = ::poll(&p, 1, timeoutMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        char c;
        return ::read(g_pipe[0], &c, 1) == 1;
    }
}

void watch()
{
    for (;;) {
        if (!readOne(-1))
            continue;
        const int sig = g_signal.load();
        if (g_cooperating.load() > 0)
            readOne(kGraceMs);   // a second signal, or time up
        end(sig);
    }
}

} // namespace

void install()
{
    if (g_pipe[0] < 0) {
        // The pipe and its thread are made only once; a later install() just puts the handlers
        // back.
        if (::pipe2(g_pipe, O_CLOEXEC) != 0)
            return;
        ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
        std::thread(watch).detach();
    }
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

int received()
{
    return g_signal.load();
}

int exitCode()
{
    return 128 + received();
}

Cooperation::Cooperation()
{
    ++g_cooperating;
}

Cooperation::~Cooperation()
{
    --g_cooperating;
}

} // namespace cli::Signals
