#pragma once
// The console's "pause": a prompt, then one key.

namespace Platform
{
// Prints the interpreter's prompt and waits for one key press on standard
// input (raw mode on a terminal); returns at end of input as well.
void PauseForKey();
} // namespace Platform
