// The screen: display set-up from the settings and the drawing operations all screens share.
#pragma once

#include "platform/types.h"

constexpr int SCREEN_WIDTH = 640;
constexpr int SCREEN_HEIGHT = 448;
constexpr const char* SCREEN_TITLE = "Kelp v0.52";

// again: 0 at start-up (also initialises the GS), 1 after gsReset when the screen mode changes.
void setupScreen(int again);
void clearScreen(u64 colour);
// Sends the frame, waits for the vertical blank and swaps the frame buffers.
void presentFrame();
void drawBox(int x0, int y0, int x1, int y1, u64 colour);
// An opaque filled rectangle, x1 and y1 exclusive; it hides the texts drawn under it.
void fillArea(int x0, int y0, int x1, int y1, u64 colour);
void drawPanel(int x0, int y0, int x1, int y1, u64 fillColour, u64 lineColour);
// Darkens the list area to 7/8 of each colour.
void dimListArea();
// Darkens the list area in both frame buffers: the frame on show and the one drawn next, under a
// dialog, a menu or the keyboard.
void dimScreen();
void drawHeader(const char* topMessage, const char* bottomMessage);
void showStatusLine(const char* message);
