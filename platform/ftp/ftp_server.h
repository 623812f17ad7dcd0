// Internal to platform/: the FTP server of the emulated console's FTP module. Loading the module
// ("ps2ftpd", with "-user" USER "-pass" PASSWORD in its argument block) starts a real server on the
// address and port console.ini names (ftp_address, default 127.0.0.1; ftp_port, default 2121, 0 for
// any free port); it serves the console's devices (ftp_tree.h) until the program ends, hands over
// to another image, reopens the console or reboots the I/O processor.
//
// Threads: the sockets run on a thread of the server's own (one Asio event loop), but the console's
// services are single-threaded: the server shares them with the program through the console's lock
// (base/console_lock.h), taken around each group of service calls it makes (one read or write of a
// transfer, one listing, one whole card write).
#pragma once

constexpr const char FTP_MODULE_NAME[] = "ps2ftpd";

// Starts the server (a module load on the program's thread): the login comes from the module's
// argument block; without one nothing listens. A second start while one runs does nothing.
void startFtpServer(const char* args, int argLength);
// Stops the server and its thread, closing every connection; a server cut off mid-upload leaves
// the old file. Called on the program's thread; nothing when no server runs.
void stopFtpServer();
// The port the server listens on; 0 when it does not.
int findFtpServerPort();
