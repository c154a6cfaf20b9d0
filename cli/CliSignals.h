#pragma once

// Ctrl-C and SIGTERM belong to the command line. Firebird's in-process
// engine would otherwise take them and shut its connections under a
// running command, which then fails message after message. A handler of
// our own notes the signal; a watching thread ends a command that does not
// stop by itself.
namespace cli::Signals {

// Installs the handlers: first thing in main, and again once the engine
// has attached a store (it puts its own in place then).
void install();
// 0, or the signal that asked the run to end.
int received();
// 130 for SIGINT, 143 for SIGTERM.
int exitCode();

// While one is alive, a signal lets the command stop by itself: it looks
// at received() and winds up (rolls back, says so). A command still
// running a few seconds later, or a second signal, ends the process.
// Without one, a signal ends the process at once.
class Cooperation
{
public:
    Cooperation();
    ~Cooperation();
    Cooperation(const Cooperation &) = delete;
    Cooperation &operator=(const Cooperation &) = delete;
};

} // namespace cli::Signals
