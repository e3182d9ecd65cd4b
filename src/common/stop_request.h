#pragma once

namespace tilpaxo {

// A stop asked for from outside the program, by a signal. Marked from a signal handler, so it is
// a lock-free flag and nothing more. Writes that block without pumping the window read it and
// give up, so that a server that takes nothing cannot hold a stop until their own limit.
void MarkStopRequested() noexcept;  // async-signal-safe
bool StopRequested() noexcept;
// Forgets the mark, for runs of the core one after another in one process (tests).
void ClearStopRequested() noexcept;

}  // namespace tilpaxo
