// The start of the toolkit: the settings it reads from the environment that could crash it or
// leave the program without a window are handed to it only when sane, and a toolkit that cannot
// start (no display, no such platform) ends the program with one line and status 1.
#pragma once

#include <cstdio>
#include <string_view>

// Whether a value of QT_SCALE_FACTOR is a number Qt reads (white space around it allowed) that is
// finite and between 0.1 and 10.
bool AfxIsSaneScaleFactor(std::string_view value);
// Whether a value of QT_SCREEN_SCALE_FACTORS ("factor;..." or "screen=factor;...") has only sane
// factors.
bool AfxIsSaneScreenScaleFactors(std::string_view value);
// Whether a value of QT_FONT_DPI is a whole number from 24 to 960.
bool AfxIsSaneFontDpi(std::string_view value);

// Removes each of those settings whose value is not sane from the environment, with a line on
// `err` naming it.
void AfxSanitizeToolkitEnvironment(std::FILE* err);

// Watches the toolkit's messages from here on: while the toolkit starts (until
// AfxToolkitStarted) they are held back, and shown once it has started; a fatal one, at any time,
// ends the process with one line on stderr that gives its reason, and exit status 1, instead of
// the toolkit's abort.
void AfxWatchToolkitStart();
void AfxToolkitStarted();
