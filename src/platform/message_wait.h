#pragma once

// Runs the calling thread's window messages, sleeping up to ms until one needs
// handling. Returns early when anything is handled, or when another thread
// wakes the loop (the serial port's reader thread does when bytes arrive).
void WaitForWindowMessages(int ms);
