// Start-up benchmark probe: reports the time from launch to the first paint
// of the main window, then ends the event loop.
#pragma once

// Watches every event of the application; the first Paint event that reaches
// a widget of a QMainWindow prints "<milliseconds> <cpu milliseconds>" on
// stdout and quits: the time since launch, and the processor time the
// process has used so far (which other programs running at once hardly
// change).
// Launch time: $VAKI_BENCH_T0_NS (CLOCK_REALTIME nanoseconds, taken by the
// launcher right before it starts the program) when set, else the process
// start time of /proc/self/stat (10 ms resolution). With
// $VAKI_BENCH_EXIT_AT_PAINT set the process ends at once after printing, so
// that an instruction counter sees only the work up to the first paint. With
// $VAKI_BENCH_GRAB set to a file name the window, once painted, is saved
// there as a PNG before the program quits.
void reportFirstMainWindowPaint();
