// Start-up benchmark probe: reports the time from launch to the first paint
// of the main window, then ends the event loop.
#pragma once

// Watches every event of the application; the first Paint event that reaches
// a widget of a QMainWindow prints "<milliseconds>" on stdout and quits.
// Launch time: $VAKI_BENCH_T0_NS (CLOCK_REALTIME nanoseconds, taken by the
// launcher right before it starts the program) when set, else the process
// start time of /proc/self/stat (10 ms resolution).
void reportFirstMainWindowPaint();
