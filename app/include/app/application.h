// Start and guarded run of the program, shared by main() and the tests.
#pragma once

// Gives the application its look (the Fusion style) and Qt's own texts in
// Italian. Call once the QApplication exists.
void prepareApplication();

// Builds the main window (its constructor runs the whole start-up), shows it
// and runs the event loop. An error that escapes is shown in a critical box
// and the result is then -1; otherwise the event loop's result.
int runMainWindow();
