// Internal to platform/: the console's lock, for a server that serves the console's devices from a
// thread of its own (the FTP module). The console's services are single-threaded: the program's
// thread holds the lock all the time it runs once a server started, and lends it only while it waits
// for a vertical blank (the window's frame pacing; a headless run lends it a moment each frame while
// guests are connected), never inside a card operation of its own. The server's thread takes it
// around each group of service calls it makes, so every service call of either side is made under
// the lock and the program's screens never see a service change under them in the middle of a step.
#pragma once

#include <chrono>

// The program's thread: from a server's start, and back when it stops.
void holdConsoleForProgram();
void releaseConsoleFromProgram();

// A guest's thread: a turn with the console, waited for.
void takeConsoleTurn();
void endConsoleTurn();
// Guests connected now (a headless program lends the console only while there are some).
void noteConsoleGuests(int change);

// Card operations keep the console: nothing is lent between their begin and their end.
void blockConsoleLending();
void allowConsoleLending();

// The program's waits: sleeps until the time with the console lent, and lends it for a moment when
// the host does not pace frames.
void sleepLendingConsole(std::chrono::steady_clock::time_point until);
void lendConsoleBriefly();
