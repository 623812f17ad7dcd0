/*
 * Passes one mutex between the program's thread and guest threads. The program's flag stays set
 * while the lock is lent, so it means ownership in principle, not that the mutex is locked at that
 * moment.
 */
#include "platform/base/console_lock.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace {

constexpr int LEND_MS = 1;

std::mutex consoleLock;
bool programHoldsConsole = false;  // touched by the program's thread only
int lendingBlocked = 0;            // card operations open (the program's thread)
std::atomic<int> turnWaiters{0};
std::atomic<int> guests{0};

bool mayLend() {
  return programHoldsConsole && lendingBlocked == 0;
}

}  // namespace

void holdConsoleForProgram() {
  // Locking a std::mutex twice from one thread is undefined, so a repeated hold must end here.
  if (programHoldsConsole) return;
  consoleLock.lock();
  programHoldsConsole = true;
}

void releaseConsoleFromProgram() {
  if (!programHoldsConsole) return;
  programHoldsConsole = false;
  consoleLock.unlock();
}

void takeConsoleTurn() {
  // Counted before blocking, so that lendConsoleBriefly sees a waiter even when no guest is noted.
  ++turnWaiters;
  consoleLock.lock();
  --turnWaiters;
}

void endConsoleTurn() {
  consoleLock.unlock();
}

void noteConsoleGuests(int change) {
  guests += change;
}

void blockConsoleLending() {
  ++lendingBlocked;
}

void allowConsoleLending() {
  if (lendingBlocked > 0) --lendingBlocked;
}

void sleepLendingConsole(std::chrono::steady_clock::time_point until) {
  if (!mayLend()) {
    std::this_thread::sleep_until(until);
    return;
  }
  consoleLock.unlock();
  std::this_thread::sleep_until(until);
  consoleLock.lock();
}

void lendConsoleBriefly() {
  if (!mayLend()) return;
  if (guests.load() == 0 && turnWaiters.load() == 0) return;
  consoleLock.unlock();
  // The pause gives a waiter time to wake; relocking at once could shut it out again.
  std::this_thread::sleep_for(std::chrono::milliseconds(LEND_MS));
  consoleLock.lock();
}
