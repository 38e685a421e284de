#pragma once
// Signal handlers the program gives for good. Scanner backends whose page reader runs as a thread
// set signals for the whole process as they would in a reader process of their own, which would
// let a signal end the run without the program's clean-up.

// Gives the signal the handler (or SIG_IGN) and keeps it: a library of this process that asks for
// another action later is answered with the action in force, which stays. A process started by a
// fork sets its own.
void KeepSignalHandler(int signalNumber, void (*handler)(int));
// Gives a kept signal its default action, as its handler does before raising it once more; it
// stays kept, so that no library changes it meanwhile. Safe in a signal handler.
void ResetKeptSignal(int signalNumber);
