// The login the console keeps for its FTP server. There is no built-in login: a console without one
// configured starts no FTP server.
#pragma once

// Copies the user name and the password, each ended by a NUL, into the buffers. 0, or negative when
// no login is configured (either part missing or empty) or a part does not fit its buffer.
int readFtpLogin(char* user, int userSize, char* password, int passwordSize);

// What the console's FTP server has to say for the status line once its module was loaded: where it
// listens, or why it cannot. The text's length; 0 when there is nothing to say (no server was started,
// or the console's own network addresses say it).
int readFtpServerStatus(char* text, int size);
