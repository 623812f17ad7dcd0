// The emulated console's FTP server (see ftp_server.h): RFC 959 with the extensions clients send
// (RFC 2389 FEAT/OPTS, RFC 2428 EPSV/EPRT, RFC 3659 SIZE/MDTM/REST/MLST/MLSD), on standalone Asio.
#include "platform/ftp/ftp_server.h"

#include <fcntl.h>

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/console_lock.h"
#include "platform/base/console_state.h"
#include "platform/base/host_basics.h"
#include "platform/base/iop_state.h"
#include "platform/fileio.h"
#include "platform/ftp/ftp_tree.h"
#include "platform/host_only.h"
#include "platform/storage/card_slots.h"

namespace {

using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// Serves FTP from a thread of its own beside the console program. startFtpServer reads the login,
// opens the listening socket and starts the thread; acceptClients then makes one Session for each
// connection it takes on. A session queues the command lines it reads and runs them in order, and
// a transfer or a delayed login answer holds back the lines behind it. Handlers share ownership of
// their session, so it lives while one is pending. Console file calls are wrapped in a
// ConsoleTurn, and the counters in server have no lock because one thread at a time uses them.
constexpr const char* FTP_DEFAULT_ADDRESS = "127.0.0.1";
constexpr int FTP_DEFAULT_PORT = 2121;
constexpr int FTP_DEFAULT_IDLE_SECONDS = 300;
constexpr size_t FTP_LINE_MAX = 1024;              // a command line, its line end included
constexpr int FTP_SESSION_MAX = 64;                // connections served at once
constexpr int FTP_LOGIN_TRIES = 3;                 // failed logins before the connection is closed
constexpr int FTP_LOGIN_DELAY_MS = 1000;           // the wait before a failed login is answered
// Also the room made for each read of an upload.
constexpr int FTP_CHUNK = 1 << 20;                 // bytes a transfer moves per turn of the console
constexpr int FTP_WHOLE_READ_MAX = 4 << 20;        // files up to this size are read in one turn
constexpr size_t FTP_CARD_UPLOAD_MAX = 64u << 20;  // an upload onto a card is held until it is whole
constexpr size_t FTP_SPILL_AT = 1u << 20;          // other uploads go to a scratch file past this size
// A long download keeps its handle for as long as it runs, so this leaves most of the
// FIO_HANDLE_COUNT (32) handles to the program.
constexpr int FTP_HELD_FILES_MAX = 8;              // console handles the server keeps open at once
constexpr int FTP_LEND_MS = 1;
// How long a finished upload waits before it is stored, see storeAfterGrace.
constexpr int FTP_END_GRACE_MS = 30;

// ---- The console lock (see ftp_server.h) ----

std::thread::id serverThreadId;

// The server thread's turn with the console, for the life of the object. On the program's thread
// (a stop in progress, the server thread gone) nothing is taken: the program owns the console.
struct ConsoleTurn {
  // Remembers what the constructor did, so that the destructor ends a turn only where one was
  // taken.
  bool taken = false;
  ConsoleTurn() {
    // serverThreadId is a default id while no server thread runs, which equals no running thread's
    // id.
    if (std::this_thread::get_id() != serverThreadId) return;
    takeConsoleTurn();
    taken = true;
  }
  ~ConsoleTurn() {
    if (taken) endConsoleTurn();
  }
  ConsoleTurn(const ConsoleTurn&) = delete;
  ConsoleTurn& operator=(const ConsoleTurn&) = delete;
};

// Runs change (console calls returning 0 or more, or a failure) on the console's turn as one card
// operation, kept when it worked: its result, or the failure to keep the operation.
template <typename Change>
int runCardOperation(Change change) {
  // Declared first and so destroyed last: the card operation begins and ends inside the same turn.
  ConsoleTurn turn;
  beginCardOperation();
  int result = change();
  // A failed change ends with false, which takes back whatever part of it had been done.
  int ended = endCardOperation(result >= 0);
  // The first failure wins: a change giving 0 whose end gives -5 returns -5, while a change giving
  // -2 returns -2 whatever the end gives.
  return result >= 0 && ended < 0 ? ended : result;
}

struct FtpLogin {
  std::string user;
  std::string password;
};

// sessions, heldFiles and nextSessionId are plain numbers: startFtpServer sets up before the
// thread exists, the handlers use them on that thread, and stopFtpServer destroys the sessions
// after joining it.
struct FtpServerState {
  std::unique_ptr<asio::io_context> io;
  std::unique_ptr<tcp::acceptor> acceptor;
  std::thread thread;
  bool running = false;
  FtpLogin login;
  int port = 0;
  int idleSeconds = FTP_DEFAULT_IDLE_SECONDS;
  // Living Session objects: counted up in the constructor and down in the destructor, and compared
  // with FTP_SESSION_MAX.
  int sessions = 0;
  // Sessions holding a console handle between turns, matched by their heldCounted flags.
  int heldFiles = 0;
  // Not set back when the server starts again, so scratch file names, which carry the id, differ
  // from those of an earlier run in this process.
  unsigned nextSessionId = 1;
  std::string status;
  bool exitHookSet = false;
};

FtpServerState server;

// Compares in time that depends on the given text's length only, never on where it differs.
bool matchesSecret(const std::string& given, const std::string& secret) {
  // A wrong length is recorded here and the loop still runs over the whole of given.
  unsigned difference = given.size() == secret.size() ? 0u : 1u;
  for (size_t i = 0; i < given.size(); ++i) {
    // Wraps round a shorter secret to stay inside it: given "abcd" against "ab" is compared with
    // a, b, a, b, and the length difference already noted makes the result false.
    char expected = secret.empty() ? '\0' : secret[i % secret.size()];
    // Differences are gathered with OR instead of returning at the first one, so the loop's length
    // does not tell where the texts part.
    difference |= static_cast<unsigned char>(given[i] ^ expected);
  }
  return difference == 0;
}

// "-user" USER "-pass" PASSWORD, each ended by a NUL.
bool readLoginArgs(const char* args, int length, FtpLogin* login) {
  std::vector<std::string> texts;
  std::string text;
  for (int i = 0; i < length; ++i) {
    if (args[i] == '\0') {
      // A text counts only once its NUL is seen: "-user\0me\0-pass\0pw" without a last NUL gives
      // three texts, so no password is found and the result is false.
      texts.push_back(text);
      text.clear();
    } else {
      text += args[i];
    }
  }
  // Looks at each neighbouring pair, so the two options may come in either order, and a repeated
  // option takes its later value. Writing i + 1 < size keeps an empty list from wrapping below
  // zero.
  for (size_t i = 0; i + 1 < texts.size(); ++i) {
    if (texts[i] == "-user") login->user = texts[i + 1];
    if (texts[i] == "-pass") login->password = texts[i + 1];
  }
  std::fill(text.begin(), text.end(), '\0');
  for (std::string& t : texts) std::fill(t.begin(), t.end(), '\0');
  return !login->user.empty() && !login->password.empty();
}

std::string formatFactTime(const ConsoleTime& time) {
  char text[32];
  // A field out of range becomes the lowest valid one, so the reply keeps its fixed YYYYMMDDHHMMSS
  // form: year 0, month 0 and day 0 give 19700101.
  int year = time.year < 1970 || time.year > 9999 ? 1970 : time.year;
  int month = time.month < 1 || time.month > 12 ? 1 : time.month;
  int day = time.day < 1 || time.day > 31 ? 1 : time.day;
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", year, month, day, time.hour % 24,
                time.minute % 60, time.second % 60);
  return text;
}

// Builds a line in the style of "ls -l", which clients parse by its columns. The year is given for
// recent files too, where ls would show the hour.
std::string formatListLine(const FtpEntry& entry) {
  static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const ConsoleTime& time = entry.modified;
  // Brought into 1 to 12 before it is used as an index into MONTHS.
  int month = time.month < 1 || time.month > 12 ? 1 : time.month;
  int year = time.year < 1970 || time.year > 9999 ? 1970 : time.year;
  char text[128];
  std::snprintf(text, sizeof text, "%s 1 ps2 ps2 %12llu %s %2d  %4d ",
                entry.folder ? "drwxr-xr-x" : "-rw-r--r--", static_cast<unsigned long long>(entry.size),
                MONTHS[month - 1], time.day < 1 || time.day > 31 ? 1 : time.day, year);
  // The name is added outside the fixed buffer, so a long one is not cut off.
  return text + entry.name + "\r\n";
}

// The facts of MLST and MLSD, with one space before the name as RFC 3659 asks: a 5-byte file gives
// "type=file;size=5;modify=20040105000000; NAME". A folder has no size fact.
std::string formatFacts(const FtpEntry& entry) {
  std::string facts = entry.folder ? "type=dir;" : "type=file;";
  if (!entry.folder) facts += "size=" + std::to_string(entry.size) + ";";
  return facts + "modify=" + formatFactTime(entry.modified) + "; " + entry.name;
}

// The reply for a refused console-service call.
std::string describeFailure(int result) {
  // Each text has to start with a three-digit code and a space: storeWhole cuts off those four
  // characters to put its own code in front.
  switch (result) {
    case FIO_ERR_NOSPC:
      return "552 Not enough room on the device.";
    case FIO_ERR_BUSY:
      // A 4xx code tells the client that the same command may work later. commandRetrieve also
      // uses this one when too many downloads hold handles.
      return "450 The device is busy; try again.";
    case FIO_ERR_EXIST:
      return "550 It exists already.";
    case FIO_ERR_NOTEMPTY:
      return "550 The folder is not empty.";
    case FIO_ERR_ROFS:
    case FIO_ERR_ACCESS:
      return "550 Permission denied.";
    default:
      return "550 Not found or not allowed.";
  }
}

// Transfer handlers compare this with their own kind when they run; TRANSFER_NONE tells them that
// the transfer was aborted while they waited.
enum TransferKind { TRANSFER_NONE, TRANSFER_SEND, TRANSFER_RECEIVE };

// One client: its control connection, at most one data connection and at most one transfer. It has
// to be owned by a shared_ptr before start is called, because its handlers take shared_from_this,
// which does not work in the constructor.
class Session : public std::enable_shared_from_this<Session> {
 public:
  explicit Session(tcp::socket socket)
      : control(std::move(socket)),
        io(*server.io),
        idleTimer(io),
        loginTimer(io),
        dataAcceptor(io),
        data(io) {
    id = server.nextSessionId++;
    // Counted here and not in acceptClients, so that the destructor matches it however the session
    // ends.
    ++server.sessions;
    noteConsoleGuests(1);
  }

  // Runs when the last handler lets go of the session: on the server thread, or on the program's
  // thread while stopFtpServer destroys the io_context. In the second case the ConsoleTurn takes
  // nothing.
  ~Session() {
    --server.sessions;
    noteConsoleGuests(-1);
    ConsoleTurn turn;
    releaseHeldFile();
    removeScratch();
  }

  void start() {
    std::error_code error;
    // The client's address, which data connections must come from or go to. The local address
    // below is where passive ports are opened, so the client reaches them the way it reached the
    // control port.
    peer = control.remote_endpoint(error).address();
    local = control.local_endpoint(error).address();
    reply("220 Kelp console FTP server ready.");
    // The first call arms the idle timer, so a client that connects and says nothing is timed out
    // too.
    touch();
    readMore();
  }

 private:
  tcp::socket control;
  // Declared before the timers and the data sockets, which are built on it: members are
  // initialised in the order of their declaration.
  asio::io_context& io;
  asio::steady_timer idleTimer;
  asio::steady_timer loginTimer;
  tcp::acceptor dataAcceptor;
  tcp::socket data;
  // A passive data connection has been accepted but no transfer may have asked for it yet; clients
  // often connect before they send the command.
  bool dataReady = false;
  // PORT or EPRT gave an address in activeEndpoint. The connection is made later, in openData.
  bool activeMode = false;
  tcp::endpoint activeEndpoint;
  asio::ip::address peer;
  asio::ip::address local;
  unsigned id = 0;
  char readBuffer[4096];
  // The bytes of a command line whose line end has not arrived yet.
  std::string partial;
  std::deque<std::string> lines;
  // A command is still going on after runCommand returned (a transfer, or the wait after a failed
  // login). Lines stay queued until finishCommand.
  bool busy = false;
  bool closing = false;
  std::string userGiven;
  bool userSeen = false;
  bool loggedIn = false;
  int failures = 0;
  std::string cwd = "/";
  // Set by REST and used up by the next RETR, STOR or APPE, whether or not that command succeeds.
  long long restOffset = 0;
  // The full path RNFR named, empty when no rename is pending.
  std::string renameFrom;
  // The transfer in progress.
  TransferKind transfer = TRANSFER_NONE;
  std::string filePath;  // the console path of the file
  FtpPlace filePlace;
  int heldFd = -1;  // a console handle kept open between turns
  // Whether heldFd is included in server.heldFiles, so that it is taken off once.
  bool heldCounted = false;
  long long filePosition = 0;
  std::vector<char> buffer;  // what is sent, or the upload held until it is whole
  size_t uploadSize = 0;     // bytes of buffer an upload holds (the rest is room for the next read)
  size_t bufferSent = 0;
  std::string scratchPath;  // an upload spilled into a scratch file
  bool appending = false;
  std::string listing;
  // The front reply is the one being written. It stays in the queue until the write has finished,
  // because Asio reads from it in place.
  std::deque<std::string> outgoing;
  Clock::time_point lastActivity;
  bool idleTimerArmed = false;
  bool closeAfterReplies = false;

  // ---- Control connection ----

  // Replies go out one after another, in order.
  void reply(const std::string& text) {
    outgoing.push_back(text + "\r\n");
    // A size of 1 means nothing was being written. With more in the queue, the running write's
    // handler goes on to this reply, so two writes never overlap on the socket.
    if (outgoing.size() == 1) writeNextReply();
  }

  void writeNextReply() {
    auto self = shared_from_this();
    asio::async_write(control, asio::buffer(outgoing.front()), [self](std::error_code error, size_t) {
      // Removed first, so that the empty test below speaks of the replies still to come.
      self->outgoing.pop_front();
      if (error) return self->shutDown();
      if (!self->outgoing.empty()) return self->writeNextReply();
      if (self->closeAfterReplies) self->shutDown();
    });
  }

  void replyAndClose(const std::string& text) {
    // Stops the reading and running of commands at once, while the replies already queued, this
    // one last, still go out before the connection is closed.
    closing = true;
    closeAfterReplies = true;
    reply(text);
  }

  // Cancelling the timers and closing the sockets makes the pending handlers run with an error,
  // and so drop their hold on the session. Errors are ignored because a socket may be closed
  // already, which also lets this be called twice.
  void shutDown() {
    closing = true;
    std::error_code error;
    idleTimer.cancel();
    loginTimer.cancel();
    dataAcceptor.close(error);
    data.close(error);
    control.shutdown(tcp::socket::shutdown_both, error);
    control.close(error);
  }

  // Notes activity; the one idle timer, when it fires, waits on while there was some since.
  void touch() {
    // Only the time is noted while the timer is armed; moving the timer for each piece of a
    // transfer would cancel and restart its wait.
    lastActivity = Clock::now();
    if (!idleTimerArmed) armIdleTimer(lastActivity + std::chrono::seconds(server.idleSeconds));
  }

  void armIdleTimer(Clock::time_point when) {
    idleTimerArmed = true;
    idleTimer.expires_at(when);
    auto self = shared_from_this();
    idleTimer.async_wait([self](std::error_code error) {
      self->idleTimerArmed = false;
      if (error || self->closing) return;
      // With 300 seconds allowed, a timer armed at 0 fires at 300. If the last activity was at
      // 200, it is armed again for 500 and the session goes on.
      Clock::time_point due = self->lastActivity + std::chrono::seconds(server.idleSeconds);
      if (due > Clock::now()) return self->armIdleTimer(due);
      self->abortTransfer();
      self->replyAndClose("421 Timed out; closing the connection.");
    });
  }

  // One read is pending at a time, since they share readBuffer. Reading goes on during a transfer,
  // which is how an ABOR or a closed control connection is noticed then.
  void readMore() {
    if (closing) return;
    auto self = shared_from_this();
    control.async_read_some(asio::buffer(readBuffer), [self](std::error_code error, size_t got) {
      if (error) {
        self->abortTransfer();
        self->shutDown();
        return;
      }
      self->takeBytes(got);
    });
  }

  void takeBytes(size_t got) {
    for (size_t i = 0; i < got && !closing; ++i) {
      char c = readBuffer[i];
      if (c == '\n') {
        // A line may end in CR LF or in LF alone.
        if (!partial.empty() && partial.back() == '\r') partial.pop_back();
        lines.push_back(partial);
        partial.clear();
        continue;
      }
      partial += c;
      // partial does not hold the LF yet, so stopping at 1024 here makes 1024 bytes with the LF
      // the longest line accepted.
      if (partial.size() >= FTP_LINE_MAX) {
        abortTransfer();
        replyAndClose("500 Command line too long.");
        return;
      }
    }
    // More than a client could mean to send ahead of the replies: a flood.
    if (lines.size() > 64) {
      // The count is taken before this read's lines are run, so 65 short commands arriving
      // together are refused even when the session was idle.
      abortTransfer();
      replyAndClose("421 Too many commands at once.");
      return;
    }
    runLines();
    readMore();
  }

  // Can be entered again from inside runCommand, when a command fails at once and calls
  // finishCommand. The inner call then works on the same queue, and the outer loop goes on with
  // what it left.
  void runLines() {
    while (!closing && !lines.empty()) {
      std::string line = lines.front();
      // ABOR is heard in the middle of a transfer.
      if (busy) {
        // Looks at the front line only, so an ABOR behind other waiting commands keeps its place
        // in the queue. During the wait after a failed login there is no transfer, and ABOR waits
        // like the rest.
        if (transfer != TRANSFER_NONE && isAbortLine(line)) {
          lines.pop_front();
          abortTransfer();
          reply("426 Transfer aborted.");
          reply("226 Abort done.");
          continue;
        }
        // The line stays in the queue; finishCommand comes back for it.
        return;
      }
      lines.pop_front();
      touch();
      runCommand(line);
    }
  }

  // ABOR, perhaps after the Telnet interrupt and synch bytes clients send before it.
  static bool isAbortLine(std::string line) {
    while (!line.empty() && static_cast<unsigned char>(line[0]) >= 0xF0) line.erase(0, 1);
    // What is left is compared without regard to case: the bytes FF F4 FF F2 followed by "abor"
    // count as ABOR.
    for (char& c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return line == "ABOR";
  }

  void finishCommand() {
    // Cleared before runLines, which would otherwise return at the next waiting line.
    busy = false;
    touch();
    runLines();
  }

  // ---- Commands ----

  void runCommand(const std::string& line) {
    // Splits at the first space only, so names keep theirs: "RETR a b.txt" gives the verb RETR and
    // the argument "a b.txt". Without a space the whole line is the verb.
    size_t space = line.find(' ');
    std::string verb = line.substr(0, space);
    std::string arg = space == std::string::npos ? std::string() : line.substr(space + 1);
    for (char& c : verb) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char c : line) {
      unsigned char byte = static_cast<unsigned char>(c);
      // The argument is repeated in replies and used in paths, where a stray CR would break up a
      // reply line. Bytes from 0x80 up pass, since names may be UTF-8.
      if (byte < 0x20 || byte == 0x7F) {
        reply("501 Control bytes are not allowed.");
        return;
      }
    }
    // RNTO has to follow its RNFR directly: another command between them drops the pending name.
    if (verb != "RNTO") {
      if (verb != "RNFR") renameFrom.clear();
    }
    if (verb == "USER") return commandUser(arg);
    if (verb == "PASS") return commandPass(arg);
    if (verb == "QUIT") return replyAndClose("221 Goodbye.");
    if (verb == "NOOP") return reply("200 OK.");
    if (verb == "SYST") return reply("215 UNIX Type: L8");
    if (verb == "FEAT") {
      // The form of a reply of several lines: "211-" opens it, the feature lines begin with a
      // space, and "211 " closes it.
      return reply(
          "211-Features:\r\n EPSV\r\n PASV\r\n MDTM\r\n SIZE\r\n REST STREAM\r\n UTF8\r\n"
          " MLST type*;size*;modify*;\r\n211 End");
    }
    if (verb == "OPTS") {
      std::string upper = arg;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (upper == "UTF8 ON" || upper == "UTF8") return reply("200 UTF8 is always on.");
      if (upper.rfind("MLST", 0) == 0) return reply("200 MLST OPTS type;size;modify;");
      return reply("501 Option not understood.");
    }
    // The commands above work without a login. A command that reaches the console's files belongs
    // below this line.
    if (!loggedIn) return reply("530 Log in with USER and PASS first.");
    if (verb == "PWD" || verb == "XPWD")
      return reply("257 \"" + quotePath(cwd) + "\" is the current folder.");
    if (verb == "CWD" || verb == "XCWD") return commandCwd(arg);
    if (verb == "CDUP" || verb == "XCUP") return commandCwd("..");
    // The type is acknowledged but not stored: transfers move the file's bytes unchanged, in type
    // A as well.
    if (verb == "TYPE") {
      if (arg == "I" || arg == "A" || arg == "L 8" || arg == "A N" || arg == "i" || arg == "a")
        return reply("200 Type set.");
      return reply("504 Type not supported.");
    }
    if (verb == "MODE") return reply(arg == "S" || arg == "s" ? "200 Mode S." : "504 Only stream mode.");
    if (verb == "STRU")
      return reply(arg == "F" || arg == "f" ? "200 Structure F." : "504 Only file structure.");
    if (verb == "PASV") return commandPassive(false);
    if (verb == "EPSV") return commandPassive(true);
    if (verb == "PORT") return commandPort(arg, false);
    if (verb == "EPRT") return commandPort(arg, true);
    if (verb == "REST") return commandRest(arg);
    // Reached when no transfer is running; runLines answers an ABOR during one.
    if (verb == "ABOR") return reply("226 No transfer to abort.");
    if (verb == "LIST" || verb == "NLST" || verb == "MLSD") return commandList(verb, arg);
    if (verb == "MLST") return commandMlst(arg);
    if (verb == "SIZE" || verb == "MDTM") return commandSizeOrTime(verb, arg);
    if (verb == "RETR") return commandRetrieve(arg);
    if (verb == "STOR") return commandStore(arg, false);
    if (verb == "APPE") return commandStore(arg, true);
    if (verb == "DELE") return commandChange(verb, arg);
    if (verb == "MKD" || verb == "XMKD") return commandChange("MKD", arg);
    if (verb == "RMD" || verb == "XRMD") return commandChange("RMD", arg);
    if (verb == "RNFR") return commandRenameFrom(arg);
    if (verb == "RNTO") return commandRenameTo(arg);
    reply("502 Command not implemented.");
  }

  static std::string quotePath(const std::string& path) {
    // FTP doubles a quote inside a quoted path, so a"b is sent as a""b and the client can find the
    // closing quote.
    std::string quoted;
    for (char c : path) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted;
  }

  void commandUser(const std::string& arg) {
    if (loggedIn) return reply("530 Already logged in.");
    userGiven = arg;
    userSeen = true;
    // The same answer for a right and a wrong user name; both are judged in commandPass.
    reply("331 Password, please.");
  }

  void commandPass(const std::string& arg) {
    if (loggedIn) return reply("230 Already logged in.");
    if (!userSeen) return reply("503 USER first.");
    // Both comparisons are made before either result is used, and one reply covers both, so the
    // client is not told which of the two was wrong.
    bool userMatches = matchesSecret(userGiven, server.login.user);
    bool passwordMatches = matchesSecret(arg, server.login.password);
    // Another attempt has to start with USER again.
    userSeen = false;
    if (userMatches && passwordMatches) {
      loggedIn = true;
      return reply("230 Logged in.");
    }
    ++failures;
    // Holds back the commands queued behind this one, so that further guesses wait out the delay
    // as well.
    busy = true;
    loginTimer.expires_after(std::chrono::milliseconds(FTP_LOGIN_DELAY_MS));
    auto self = shared_from_this();
    loginTimer.async_wait([self](std::error_code error) {
      if (error || self->closing) return;
      // With three tries, the first and second failures are answered 530 after a second, and the
      // third closes the connection.
      if (self->failures >= FTP_LOGIN_TRIES) return self->replyAndClose("421 Too many failed logins.");
      self->reply("530 Login incorrect.");
      self->finishCommand();
    });
  }

  // The place a client's path names, or false (and the reply sent).
  bool findPlace(const std::string& arg, std::string* normal, FtpPlace* place) {
    // The argument is first made a full path against cwd, then matched to a place. On failure the
    // reply has been queued already, so callers just return.
    if (!normaliseFtpPath(cwd, arg, normal) || !findFtpPlace(*normal, place)) {
      reply("550 Not found or not allowed.");
      return false;
    }
    return true;
  }
  // The place an argument names and what is there, looked at in one turn with the console: false
  // when the argument was refused (and answered), else the look's result in *result.
  bool statPlace(const std::string& arg, std::string* normal, FtpPlace* place, FtpEntry* entry, int* result) {
    if (!findPlace(arg, normal, place)) return false;
    ConsoleTurn turn;
    *result = statFtpEntry(*place, entry);
    return true;
  }

  void commandCwd(const std::string& arg) {
    std::string normal;
    FtpPlace place;
    FtpEntry entry;
    int result;
    if (!statPlace(arg, &normal, &place, &entry, &result)) return;
    // result is tested first, since entry says something only when the look worked.
    if (result < 0 || !entry.folder) return reply("550 No such folder.");
    // Stored in its normalised form, because later relative paths, CDUP's ".." included, are
    // worked out from it.
    cwd = normal;
    reply("250 Folder changed to " + normal);
  }

  void commandRest(const std::string& arg) {
    // Twelve digits at most, so the conversion cannot overflow a long long and throw.
    if (arg.empty() || arg.size() > 12 || arg.find_first_not_of("0123456789") != std::string::npos)
      return reply("501 REST takes a byte count.");
    restOffset = std::stoll(arg);
    reply("350 Restarting at " + arg + ".");
  }

  void commandSizeOrTime(const std::string& verb, const std::string& arg) {
    std::string normal;
    FtpPlace place;
    FtpEntry entry;
    int result;
    if (!statPlace(arg, &normal, &place, &entry, &result)) return;
    // Folders are refused for MDTM as well as for SIZE.
    if (result < 0 || entry.folder) return reply("550 No such file.");
    reply("213 " + (verb == "SIZE" ? std::to_string(entry.size) : formatFactTime(entry.modified)));
  }

  void commandMlst(const std::string& arg) {
    std::string normal;
    FtpPlace place;
    FtpEntry entry;
    int result;
    if (!statPlace(arg, &normal, &place, &entry, &result)) return;
    if (result < 0) return reply("550 Not found.");
    // MLST gives the full path where a listing gives the bare name.
    entry.name = normal;
    reply("250-Listing " + normal + "\r\n " + formatFacts(entry) + "\r\n250 End");
  }

  void commandChange(const std::string& verb, const std::string& arg) {
    std::string normal;
    FtpPlace place;
    if (!findPlace(arg, &normal, &place)) return;
    // An empty rest names the top of a place, not something inside it, and that cannot be made or
    // removed.
    if (!isFtpPlaceWritable(place) || place.rest.empty()) return reply("550 Permission denied.");
    int result = runCardOperation(
        [&] { return verb == "MKD" ? makeFtpFolder(place) : removeFtpEntry(place, verb == "RMD"); });
    if (result < 0) return reply(describeFailure(result));
    if (verb == "MKD") return reply("257 \"" + quotePath(normal) + "\" made.");
    reply("250 Done.");
  }

  void commandRenameFrom(const std::string& arg) {
    std::string normal;
    FtpPlace place;
    FtpEntry entry;
    int result;
    if (!statPlace(arg, &normal, &place, &entry, &result)) return;
    if (result < 0) return reply("550 Not found.");
    if (!isFtpPlaceWritable(place) || place.rest.empty()) return reply("550 Permission denied.");
    // The full path is kept, so RNTO finds the same entry without depending on cwd.
    renameFrom = normal;
    reply("350 Ready for RNTO.");
  }

  void commandRenameTo(const std::string& arg) {
    if (renameFrom.empty()) return reply("503 RNFR first.");
    // Copied and cleared at once, so a failed RNTO needs a new RNFR before the next try.
    std::string from = renameFrom;
    renameFrom.clear();
    std::string normal;
    FtpPlace to;
    FtpPlace source;
    if (!findPlace(arg, &normal, &to) || !findFtpPlace(from, &source)) return;
    int result = runCardOperation([&] { return renameFtpEntry(source, to); });
    if (result < 0) return reply(describeFailure(result));
    reply("250 Renamed.");
  }

  // ---- Data connections ----

  void closeData() {
    // Errors are ignored, since either socket may be closed already. Closing the acceptor also
    // ends a pending accept, whose handler then returns on its error.
    std::error_code error;
    data.shutdown(tcp::socket::shutdown_both, error);
    data.close(error);
    dataAcceptor.close(error);
    dataReady = false;
    activeMode = false;
  }

  void commandPassive(bool extended) {
    // Drops an earlier PASV or PORT offer, so that the newest one counts.
    closeData();
    std::error_code error;
    // Port 0 lets the system choose a free port, which is read back below for the reply.
    tcp::endpoint endpoint(local, 0);
    // The 227 reply has room for four address bytes only, so a session over IPv6 has to use EPSV.
    if (!extended && !local.is_v4()) return reply("522 Use EPSV.");
    dataAcceptor.open(endpoint.protocol(), error);
    if (!error) dataAcceptor.bind(endpoint, error);
    if (!error) dataAcceptor.listen(1, error);
    if (error) return reply("425 Cannot open a data port.");
    unsigned short port = dataAcceptor.local_endpoint(error).port();
    acceptData();
    // EPSV names the port alone; the client uses the address of its control connection.
    if (extended) return reply("229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
    auto bytes = local.to_v4().to_bytes();
    char text[96];
    // The port goes out as two bytes: 50000 becomes 195,80, as 195 * 256 + 80 = 50000.
    std::snprintf(text, sizeof text, "227 Entering Passive Mode (%u,%u,%u,%u,%u,%u).", bytes[0], bytes[1],
                  bytes[2], bytes[3], port >> 8, port & 0xFF);
    reply(text);
  }

  void acceptData() {
    auto self = shared_from_this();
    dataAcceptor.async_accept([self](std::error_code error, tcp::socket socket) {
      if (error) return;
      std::error_code ignored;
      // Only the control connection's own peer may connect.
      if (socket.remote_endpoint(ignored).address() != self->peer) {
        // A stranger's connection is dropped and the port keeps waiting for the real client.
        socket.close(ignored);
        return self->acceptData();
      }
      self->data = std::move(socket);
      // One offer serves one connection, so the port is closed as soon as it has been used.
      self->dataAcceptor.close(ignored);
      self->dataReady = true;
      if (self->onDataReady) {
        // Moved out before the call, because ready may start or end a transfer and so change
        // onDataReady itself.
        auto ready = std::move(self->onDataReady);
        self->onDataReady = nullptr;
        ready();
      }
    });
  }

  // What openData left to do once the passive connection arrives. It holds a shared_ptr to this
  // very session, so it has to be cleared when it will not run, as abortTransfer does.
  std::function<void()> onDataReady;

  void commandPort(const std::string& arg, bool extended) {
    closeData();
    asio::ip::address address;
    unsigned port = 0;
    std::error_code error;
    if (extended) {
      // |1|ADDRESS|PORT| with any delimiter.
      if (arg.size() < 7) return reply("501 Malformed EPRT.");
      char delimiter = arg[0];
      std::vector<std::string> parts;
      size_t at = 1;
      while (at <= arg.size()) {
        size_t next = arg.find(delimiter, at);
        if (next == std::string::npos) break;
        parts.push_back(arg.substr(at, next - at));
        at = next + 1;
      }
      // Five digits at most keep std::stoul from overflowing; the port's range is checked further
      // down.
      if (parts.size() != 3 || parts[2].empty() || parts[2].size() > 5 ||
          parts[2].find_first_not_of("0123456789") != std::string::npos)
        return reply("501 Malformed EPRT.");
      address = asio::ip::make_address(parts[1], error);
      port = static_cast<unsigned>(std::stoul(parts[2]));
    } else {
      unsigned values[6];
      char end = 0;
      // The extra %c catches text after the sixth number: it would make the count 7, and the
      // argument is refused.
      if (std::sscanf(arg.c_str(), "%u,%u,%u,%u,%u,%u%c", &values[0], &values[1], &values[2], &values[3],
                      &values[4], &values[5], &end) != 6)
        return reply("501 Malformed PORT.");
      for (unsigned value : values) {
        if (value > 255) return reply("501 Malformed PORT.");
      }
      asio::ip::address_v4::bytes_type bytes = {
          static_cast<unsigned char>(values[0]), static_cast<unsigned char>(values[1]),
          static_cast<unsigned char>(values[2]), static_cast<unsigned char>(values[3])};
      address = asio::ip::address_v4(bytes);
      // The reverse of the PASV reply: 195 and 80 give 195 << 8 | 80 = 50000.
      port = values[4] << 8 | values[5];
    }
    if (error) return reply("501 Malformed address.");
    // No bounce: data goes only to the client's own address, never to a privileged port.
    asio::ip::address own = peer;
    // A listener on IPv6 may see an IPv4 client as ::ffff:a.b.c.d. It is unwrapped here, or the
    // plain IPv4 address in PORT would not match it.
    if (own.is_v6() && own.to_v6().is_v4_mapped() && address.is_v4())
      own = asio::ip::make_address_v4(asio::ip::v4_mapped, own.to_v6());
    if (address != own || port < 1024 || port > 65535)
      return reply("504 Data connections go only to your own address.");
    activeMode = true;
    activeEndpoint = tcp::endpoint(address, static_cast<unsigned short>(port));
    reply("200 PORT accepted.");
  }

  // Calls then once the data connection is up (or replies 425 and ends the command).
  void openData(std::function<void()> then) {
    // Call beginTransfer first, since a failure here ends the command through failTransfer. An
    // active offer connects now, a passive connection already made is used at once, and otherwise
    // the accept handler calls then later.
    if (activeMode) {
      auto self = shared_from_this();
      data.async_connect(activeEndpoint, [self, then](std::error_code error) {
        // The offer is used up, whether or not the connection worked.
        self->activeMode = false;
        if (error) {
          self->failTransfer("425 Cannot open the data connection.");
          return;
        }
        then();
      });
      return;
    }
    if (dataReady) return then();
    if (!dataAcceptor.is_open()) return failTransfer("425 Use PASV, EPSV, PORT or EPRT first.");
    onDataReady = then;
  }

  // ---- Transfers ----

  void beginTransfer(TransferKind kind) {
    transfer = kind;
    busy = true;
    bufferSent = 0;
  }

  // The caller holds the console's turn. The fields are reset, so a second call does nothing.
  void releaseHeldFile() {
    if (heldFd >= 0) closeFile(heldFd);
    heldFd = -1;
    if (heldCounted) --server.heldFiles;
    heldCounted = false;
  }

  void removeScratch() {
    // The caller holds the console's turn. storeWhole clears scratchPath after its rename, so a
    // stored upload has nothing to remove here.
    if (!scratchPath.empty()) (void)removeFile(scratchPath.c_str());
    scratchPath.clear();
  }

  void endTransfer() {
    {
      // The braces end the turn before the rest, which needs no console.
      ConsoleTurn turn;
      releaseHeldFile();
      removeScratch();
    }
    transfer = TRANSFER_NONE;
    buffer.clear();
    // clear alone keeps the memory, which after an upload to a card can be more than 64 MiB.
    buffer.shrink_to_fit();
    uploadSize = 0;
    listing.clear();
    // In stream mode the closed connection is what tells the client that a download has ended.
    closeData();
    restOffset = 0;
  }

  void failTransfer(const std::string& text) {
    endTransfer();
    reply(text);
    finishCommand();
  }

  void completeTransfer(const std::string& text) {
    // The data connection is closed before the final reply is queued, and the next command starts
    // after that.
    endTransfer();
    reply(text);
    finishCommand();
  }

  void abortTransfer() {
    // busy without a transfer is the wait after a failed login; it is ended here too.
    if (transfer == TRANSFER_NONE && !busy) return;
    // Otherwise a data connection arriving later would start the aborted transfer.
    onDataReady = nullptr;
    endTransfer();
    // No reply is sent here, since the callers have different things to say.
    busy = false;
  }

  void commandList(const std::string& verb, const std::string& rawArg) {
    std::string arg = rawArg;
    // Options some clients give LIST ("-a", "-la"): not a path.
    if (!arg.empty() && arg[0] == '-') {
      // Drops the first word of options: "-la" leaves an empty path and "-la docs" leaves "docs".
      size_t space = arg.find(' ');
      arg = space == std::string::npos ? std::string() : arg.substr(space + 1);
    }
    std::string normal;
    FtpPlace place;
    if (!findPlace(arg, &normal, &place)) return;
    std::vector<FtpEntry> entries;
    int result;
    FtpEntry self;
    {
      // The look and the listing share one turn, so the program cannot change the folder between
      // them.
      ConsoleTurn turn;
      result = statFtpEntry(place, &self);
      if (result >= 0 && self.folder) result = listFtpFolder(place, &entries);
    }
    if (result < 0) return reply(describeFailure(result));
    if (!self.folder) {
      if (verb == "MLSD") return reply("501 Not a folder.");
      // A path to a file lists that one file under its last name: "/a/b.txt" is shown as "b.txt".
      std::string name = normal.substr(normal.rfind('/') + 1);
      self.name = name;
      entries = {self};
    }
    std::string text;
    for (const FtpEntry& entry : entries) {
      if (verb == "LIST")
        text += formatListLine(entry);
      else if (verb == "NLST")
        text += entry.name + "\r\n";
      else
        text += formatFacts(entry) + "\r\n";
    }
    beginTransfer(TRANSFER_SEND);
    buffer.assign(text.begin(), text.end());
    reply("150 Here comes the listing.");
    auto session = shared_from_this();
    // The whole listing is in buffer, so there is nothing more to read. For an empty folder the
    // data connection is opened and closed without a byte.
    openData([session] { session->sendBuffer(false); });
  }

  void commandRetrieve(const std::string& arg) {
    std::string normal;
    FtpPlace place;
    if (!findPlace(arg, &normal, &place)) return;
    long long offset = restOffset;
    // Used up here, so a refused RETR does not pass its offset on to the next command.
    restOffset = 0;
    std::string path;
    int result;
    {
      ConsoleTurn turn;
      result = findFtpFilePath(place, &path);
      int fd = result < 0 ? result : openFile(path.c_str(), FIO_O_RDONLY);
      result = fd;
      if (fd >= 0) {
        int size = seekFile(fd, 0, FIO_SEEK_END);
        // An offset equal to the size is accepted and sends nothing: the client already has the
        // whole file.
        if (size < 0 || offset > size) {
          result = size < 0 ? size : FIO_ERR_INVAL;
          closeFile(fd);
        } else if (size - offset <= FTP_WHOLE_READ_MAX) {
          // Read whole at once: what is sent is the file of one moment, and no handle is held.
          buffer.resize(static_cast<size_t>(size - offset));
          seekFile(fd, static_cast<int>(offset), FIO_SEEK_SET);
          int got = buffer.empty() ? 0 : readFile(fd, buffer.data(), static_cast<int>(buffer.size()));
          closeFile(fd);
          if (got < 0)
            result = got;
          else
            buffer.resize(static_cast<size_t>(got));
        } else if (server.heldFiles >= FTP_HELD_FILES_MAX) {
          closeFile(fd);
          // Answered with 450, so the client can try again once another download has ended.
          result = FIO_ERR_BUSY;
        } else {
          seekFile(fd, static_cast<int>(offset), FIO_SEEK_SET);
          heldFd = fd;
          // Goes together with the count below; releaseHeldFile takes both back.
          heldCounted = true;
          ++server.heldFiles;
        }
      }
    }
    if (result < 0) {
      buffer.clear();
      return reply(result == FIO_ERR_BUSY ? describeFailure(result) : "550 Cannot read the file.");
    }
    beginTransfer(TRANSFER_SEND);
    reply("150 Sending " + normal + ".");
    auto session = shared_from_this();
    // A held handle means that buffer is still empty and has to be filled before the first send.
    openData([session] { session->sendBuffer(session->heldFd >= 0); });
  }

  // Sends buffer; with more, reads the next chunk from the held file when it has gone.
  void sendBuffer(bool more) {
    if (more) {
      // Taken for one chunk and given back before the sending, so a slow client does not keep the
      // program from its console.
      ConsoleTurn turn;
      buffer.resize(FTP_CHUNK);
      int got = readFile(heldFd, buffer.data(), FTP_CHUNK);
      if (got < 0) {
        buffer.clear();
        // Put off until this function has returned, because endTransfer takes a turn of its own
        // and this one is still held.
        return failTransferLater("451 Reading the file failed.");
      }
      buffer.resize(static_cast<size_t>(got));
      // The end is known by a read of 0 bytes, not by a short one: a 5 MiB file takes five full
      // chunks and a sixth read that finds nothing.
      if (got == 0) more = false;
    }
    if (buffer.empty()) return completeTransfer("226 Transfer complete.");
    auto self = shared_from_this();
    // buffer has to stay unchanged until the handler runs, so the next chunk is read from there.
    asio::async_write(data, asio::buffer(buffer), [self, more](std::error_code error, size_t) {
      if (self->transfer != TRANSFER_SEND) return;  // aborted
      if (error) return self->failTransfer("426 Connection closed; transfer aborted.");
      self->touch();
      if (!more) return self->completeTransfer("226 Transfer complete.");
      self->sendBuffer(true);
    });
  }

  void failTransferLater(const std::string& text) {
    auto self = shared_from_this();
    asio::post(io, [self, text] { self->failTransfer(text); });
  }

  void commandStore(const std::string& arg, bool append) {
    std::string normal;
    FtpPlace place;
    if (!findPlace(arg, &normal, &place)) return;
    if (!isFtpPlaceWritable(place) || place.rest.empty()) return reply("550 Permission denied.");
    long long offset = restOffset;
    restOffset = 0;
    appending = append;
    filePlace = place;
    buffer.clear();
    uploadSize = 0;
    int result;
    {
      ConsoleTurn turn;
      result = findFtpFilePath(place, &filePath);
      FtpEntry entry;
      int found = result < 0 ? result : statFtpEntry(place, &entry);
      // A file that is not found is no failure here, since the upload makes it; a folder of that
      // name is.
      if (result >= 0 && found >= 0 && entry.folder) result = FIO_ERR_ISDIR;
      // APPE is handled as a restart at the file's end, or at 0 when there is no file yet, and
      // replaces an offset given by REST.
      if (result >= 0 && append) offset = found >= 0 ? static_cast<long long>(entry.size) : 0;
      // For a file of 100 bytes an offset of 100 is accepted and 101 is refused, since the upload
      // would leave a gap.
      if (result >= 0 && offset > 0 && (found < 0 || offset > static_cast<long long>(entry.size)))
        result = FIO_ERR_INVAL;
      // Refused before any byte is taken: a card's folder must be there; anywhere else the scratch
      // file is made at once.
      if (result >= 0 && place.kind == FTP_PLACE_CARD) {
        FtpPlace parent = place;
        size_t slash = parent.rest.rfind('/');
        // The folder the file goes into: "a/b.txt" gives "a", and "b.txt" gives the empty path,
        // the top of the place.
        parent.rest = slash == std::string::npos ? std::string() : parent.rest.substr(0, slash);
        FtpEntry folderEntry;
        int parentFound = statFtpEntry(parent, &folderEntry);
        if (parentFound < 0 || !folderEntry.folder) result = FIO_ERR_NOENT;
      } else if (result >= 0) {
        result = makeScratch();
      }
      // What stays of the old file comes first: held for a card, copied for the rest.
      if (result >= 0 && offset > 0) result = keepFilePrefix(offset);
    }
    if (result < 0) {
      // No transfer has begun, but the scratch file or the held bytes may exist already, and this
      // clears them.
      endTransfer();
      return reply(result == FIO_ERR_INVAL ? "554 Cannot restart there." : describeFailure(result));
    }
    beginTransfer(TRANSFER_RECEIVE);
    reply("150 Ready for " + normal + ".");
    auto session = shared_from_this();
    openData([session] { session->receiveMore(); });
  }

  // The first offset bytes of the old file, kept: in the buffer for a card (and while small), else
  // copied into the scratch file. Under the console's lock.
  int keepFilePrefix(long long offset) {
    int fd = openFile(filePath.c_str(), FIO_O_RDONLY);
    if (fd < 0) return fd;
    int result = 0;
    if (filePlace.kind == FTP_PLACE_CARD || offset <= static_cast<long long>(FTP_SPILL_AT)) {
      buffer.resize(static_cast<size_t>(offset));
      // The kept bytes count as received, so the upload is read in right behind them and both are
      // written together.
      uploadSize = static_cast<size_t>(offset);
      int got = readFile(fd, buffer.data(), static_cast<int>(offset));
      // A short read is a failure as well, since the new bytes would land at the wrong offset.
      if (got != offset) result = got < 0 ? got : FIO_ERR_IO;
    } else {
      // Written from the start: makeScratch has just made the file empty.
      int out = openFile(scratchPath.c_str(), FIO_O_WRONLY);
      result = out;
      if (out >= 0) {
        if (copyFileData(fd, out, static_cast<int>(offset)) != offset) result = FIO_ERR_NOSPC;
        closeFile(out);
      }
    }
    closeFile(fd);
    return result;
  }

  // An empty scratch file beside the target, which replaces it once the upload is whole. No handle
  // stays open between turns: each spill opens it again.
  int makeScratch() {
    size_t slash = filePath.rfind('/');
    // In the target's own folder, because renameFile works within one device. Session 7 storing
    // "mass:/a/b.bin" uses "mass:/a/.kelp-ftp-7.part"; a session has one transfer at a time, so
    // the id is enough to tell the files apart.
    scratchPath = filePath.substr(0, slash + 1) + ".kelp-ftp-" + std::to_string(id) + ".part";
    int fd = openFile(scratchPath.c_str(), FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC);
    if (fd < 0) {
      // Nothing was made, so removeScratch must have nothing to remove.
      scratchPath.clear();
      return fd;
    }
    return closeFile(fd);
  }

  // Reads straight into the held upload: the buffer only grows (a read never pays for clearing it).
  void receiveMore() {
    // Makes room for one more chunk behind the bytes held. After a spill uploadSize is 0 and the
    // old room is used again.
    if (buffer.size() < uploadSize + FTP_CHUNK) buffer.resize(uploadSize + FTP_CHUNK);
    auto self = shared_from_this();
    data.async_read_some(asio::buffer(buffer.data() + uploadSize, FTP_CHUNK),
                         [self](std::error_code error, size_t got) {
                           if (self->transfer != TRANSFER_RECEIVE) return;  // aborted
                           self->uploadSize += got;
                           // In stream mode the client marks the end of the file by closing the
                           // data connection.
                           if (error == asio::error::eof) return self->storeAfterGrace();
                           // Cut off: nothing of the upload is kept, the old file stays.
                           if (error) return self->failTransfer("426 Connection lost; nothing was stored.");
                           self->touch();
                           if (self->filePlace.kind == FTP_PLACE_CARD) {
                             // A card upload stays in memory so that storeWhole can write it as
                             // one card operation. Exactly 64 MiB is still accepted.
                             if (self->uploadSize > FTP_CARD_UPLOAD_MAX)
                               return self->failTransfer("552 Too large for a card.");
                           } else if (self->uploadSize >= FTP_SPILL_AT) {
                             int result = self->spillBuffer();
                             if (result < 0) return self->failTransfer(describeFailure(result));
                           }
                           self->receiveMore();
                         });
  }

  // The data connection ended: a whole upload, unless the client is gone altogether (a client killed
  // mid-upload closes both its connections; the control one a moment later, perhaps).
  void storeAfterGrace() {
    // The login timer is free for this: transfers need a login, and no login wait can follow one.
    loginTimer.expires_after(std::chrono::milliseconds(FTP_END_GRACE_MS));
    auto self = shared_from_this();
    // The error is not looked at: when shutDown cancels the timer, the transfer still has to be
    // ended here.
    loginTimer.async_wait([self](std::error_code) {
      // A closed control connection has by then aborted the transfer through readMore, so nothing
      // is stored.
      if (self->transfer != TRANSFER_RECEIVE) return;
      if (self->closing) return self->failTransfer("426 Connection lost; nothing was stored.");
      self->storeWhole();
    });
  }

  // Appends what is held to the scratch file.
  int spillBuffer() {
    ConsoleTurn turn;
    if (uploadSize == 0) return 0;
    int fd = openFile(scratchPath.c_str(), FIO_O_WRONLY | FIO_O_APPEND);
    if (fd < 0) return fd;
    // Outside a card at most 2 MiB are held (up to 1 MiB before a read and 1 MiB from it), which
    // fits an int.
    int written = writeFile(fd, buffer.data(), static_cast<int>(uploadSize));
    int closed = closeFile(fd);
    // On failure uploadSize stays as it is; the callers then end the transfer, which drops the
    // bytes and the scratch file.
    if (written != static_cast<int>(uploadSize)) return FIO_ERR_NOSPC;
    uploadSize = 0;
    return closed;
  }

  // The upload is whole: it replaces the file in one step, or nothing changes.
  void storeWhole() {
    int result = 0;
    if (filePlace.kind != FTP_PLACE_CARD) {
      // Writes the rest that never reached FTP_SPILL_AT. It has a turn of its own, which ends
      // before the rename takes one.
      result = spillBuffer();
      if (result >= 0) {
        ConsoleTurn turn;
        result = renameFile(scratchPath.c_str(), filePath.c_str());
        // The scratch file now has the target's name, so there is nothing left for endTransfer to
        // remove.
        if (result >= 0) scratchPath.clear();
      }
    } else {
      // A card: the whole file written and closed as one card operation.
      result = runCardOperation([&] {
        // Opening empties the old file, but a failure further down makes runCardOperation take the
        // whole operation back, and the old contents return with it.
        int fd = openFile(filePath.c_str(), FIO_O_WRONLY | FIO_O_CREAT | FIO_O_TRUNC);
        if (fd < 0) return fd;
        // An empty upload skips the write and still makes an empty file.
        int written = uploadSize == 0 ? 0 : writeFile(fd, buffer.data(), static_cast<int>(uploadSize));
        int closed = closeFile(fd);
        return written != static_cast<int>(uploadSize) ? FIO_ERR_NOSPC : closed;
      });
    }
    // Other failures get the code 451 in place of their own: a busy device is answered "451
    // Storing failed: The device is busy; try again."
    if (result < 0)
      return failTransfer(result == FIO_ERR_NOSPC
                              ? describeFailure(result)
                              : "451 Storing failed: " + describeFailure(result).substr(4));
    completeTransfer("226 Stored.");
  }
};

void acceptClients() {
  server.acceptor->async_accept([](std::error_code error, tcp::socket socket) {
    if (error) {
      // A cancelled accept means the server is stopping; after other errors the next client is
      // still waited for.
      if (error != asio::error::operation_aborted && server.acceptor->is_open()) acceptClients();
      return;
    }
    if (server.sessions >= FTP_SESSION_MAX) {
      const char* text = "421 Too many connections; try later.\r\n";
      std::error_code ignored;
      // Written directly, as no Session exists to queue the reply.
      asio::write(socket, asio::buffer(text, std::strlen(text)), ignored);
      socket.close(ignored);
    } else {
      // The shared_ptr is made first and start called on it; the handlers start sets up then keep
      // the session alive.
      std::make_shared<Session>(std::move(socket))->start();
    }
    acceptClients();
  });
}

void stopFtpServerAtExit() {
  stopFtpServer();
}

}  // namespace

void startFtpServer(const char* args, int argLength) {
  // A second start is ignored and the running server keeps its login and port.
  if (server.running) return;
  FtpLogin login;
  server.status.clear();
  // Without both a user and a password no server is started, and the status stays empty.
  if (args == nullptr || !readLoginArgs(args, argLength, &login)) return;
  std::string addressText = readConsoleSetting("ftp_address");
  if (addressText.empty()) addressText = FTP_DEFAULT_ADDRESS;
  long long port = readConsoleNumber("ftp_port", FTP_DEFAULT_PORT);
  long long idle = readConsoleNumber("ftp_idle_seconds", FTP_DEFAULT_IDLE_SECONDS);
  // A value outside 1 to 86400 seconds gives the default of 300, not the nearest limit.
  server.idleSeconds = idle < 1 || idle > 86400 ? FTP_DEFAULT_IDLE_SECONDS : static_cast<int>(idle);
  std::string where = addressText + " port " + std::to_string(port);
  std::error_code error;
  asio::ip::address address = asio::ip::make_address(addressText, error);
  // Tested while port is still a long long, since the cast to 16 bits would turn 65557 into 21.
  if (error || port < 0 || port > 65535) {
    server.status = "FTP cannot listen on " + where + ": not an address and port";
    std::fprintf(stderr, "kelp: %s\n", server.status.c_str());
    return;
  }
  server.io = std::make_unique<asio::io_context>(1);
  server.acceptor = std::make_unique<tcp::acceptor>(*server.io);
  tcp::endpoint endpoint(address, static_cast<unsigned short>(port));
  server.acceptor->open(endpoint.protocol(), error);
  // Lets the server listen again on the same port soon after a stop, while old connections linger
  // in the system.
  if (!error) server.acceptor->set_option(tcp::acceptor::reuse_address(true), error);
  if (!error) server.acceptor->bind(endpoint, error);
  if (!error) server.acceptor->listen(asio::socket_base::max_listen_connections, error);
  if (error) {
    server.status = "FTP cannot listen on " + where + ": " + error.message();
    std::fprintf(stderr, "kelp: %s\n", server.status.c_str());
    // The acceptor goes before the io_context it is built on. server.status keeps the reason for
    // readFtpServerStatus.
    server.acceptor.reset();
    server.io.reset();
    return;
  }
  // Not handed to programs started from this one.
  ::fcntl(server.acceptor->native_handle(), F_SETFD, FD_CLOEXEC);
  // Read back from the socket, because a configured port of 0 lets the system choose.
  server.port = server.acceptor->local_endpoint(error).port();
  server.status = "FTP: " + addressText + " port " + std::to_string(server.port);
  server.login = login;
  server.running = true;
  server.sessions = 0;
  server.heldFiles = 0;
  if (!server.exitHookSet) {
    server.exitHookSet = true;
    // Registered once for the process, however often the server is started. Stopping at exit joins
    // the thread, since destroying a std::thread that is still joinable would end the process.
    std::atexit(stopFtpServerAtExit);
  }
  // Paired with releaseConsoleFromProgram in stopFtpServer.
  holdConsoleForProgram();
  // Has to come before run, which returns at once when no work is pending.
  acceptClients();
  server.thread = std::thread([] {
    // Set on the new thread before any handler runs, as ConsoleTurn compares against it.
    serverThreadId = std::this_thread::get_id();
    server.io->run();
  });
}

void stopFtpServer() {
  if (!server.running) return;
  server.running = false;
  // run returns after the handler it is in; the handlers still waiting are not called.
  server.io->stop();
  // Comes before the join: a handler waiting for its turn with the console has to get it, or the
  // thread would not end.
  releaseConsoleFromProgram();
  server.thread.join();
  // A later thread may be given the same id, so it is cleared once the server thread is gone.
  serverThreadId = std::thread::id();
  // The sessions end here, on the program's thread, which now owns the console alone: each gives
  // back its handle and removes its scratch file.
  server.acceptor.reset();
  // Destroying the context destroys its waiting handlers, and with them their hold on the
  // sessions.
  server.io.reset();
  std::fill(server.login.password.begin(), server.login.password.end(), '\0');
  server.login = FtpLogin();
  server.port = 0;
}

int findFtpServerPort() {
  // The port really listened on, also when the setting was 0; 0 means not running.
  return server.running ? server.port : 0;
}

int readFtpServerStatus(char* text, int size) {
  if (text == nullptr || size <= 0) return 0;
  int length = std::snprintf(text, static_cast<size_t>(size), "%s", server.status.c_str());
  // snprintf gives the full length even when it cut the text: a status of 40 characters with a
  // size of 16 stores 15 and a NUL, and 15 is returned.
  return length < 0 ? 0 : std::min(length, size - 1);
}
