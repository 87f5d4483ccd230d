// tavrin-relaunch: started by a quitting Tavrin with that process's pidfd as descriptor 3 and
// the program to start (with its arguments) as our arguments. Waits until the old process has
// ended, so the new one does not meet its single-instance guard, then becomes the program.
// Starts no shell and hands the program no descriptor beyond the standard three.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  pollfd oldProcess{3, POLLIN, 0};
  while (poll(&oldProcess, 1, -1) < 0) {
    if (errno != EINTR) return 1;
  }
  close(3);
  execv(argv[1], argv + 1);
  return 127;
}
