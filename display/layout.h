// Layout metrics: the five numbers every screen positions its rows and frame with.
#pragma once

extern int layoutHeight;  // lines of the drawing area the layout uses: 448 or 224
extern int charPitch;     // advance of one single-byte character
extern int lineHeight;    // advance of one text line
extern int listRows;      // rows of the list area
extern int topMargin;     // y of the title line

// Recomputes the metrics from the screen mode, the loaded fonts and the two spacing parameters.
void updateLayoutMetrics();
