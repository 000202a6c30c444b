#pragma once
// The soft limit on open descriptors. The program raises it to the hard limit
// at start, as programs that hold many descriptors do (the process walk keeps
// one per process), and every program it starts gets the limit it was given
// back: many programs still expect descriptors below 1024 (select()).
namespace tovrin::open_file_limit {

// Raises the soft limit to the hard one. The first call remembers the limit
// as it was: make it at start, before any other thread runs.
void raise_to_hard();

// Puts back the limit the program was given (none before raise_to_hard).
// Async-signal-safe: for a child between fork and exec, and for the program
// right before it executes itself anew.
void restore_given();

}  // namespace tovrin::open_file_limit
