// The entry function's last line of defence: the run's work with every exception caught.
#pragma once

// The result of run(data); 13 (a start-up failure) when an exception escaped it, which is written to the
// debug output ("Tolva::_tWinMain: Runaway Exception: %s" with a standard exception's text).
int vkRunGuarded(int (*run)(void *data), void *data);
