// The standard descriptors' guard and the SIGPIPE setting.
#include "standard_streams.h"

#include <cstdio>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <initializer_list>
#endif

void keepStandardDescriptorsOpen() {
#ifndef _WIN32
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open() returns the lowest closed descriptor: this one, the lower ones being open now.
    const int standIn = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
    if (standIn != -1 && standIn != fd) close(standIn);
  }
#endif
}

void reportBrokenPipesAsWriteErrors() {
#ifndef _WIN32
  std::signal(SIGPIPE, SIG_IGN);
#endif
}

void bufferStandardStreamsOnWindows() {
#ifdef _WIN32
  // Larger than any line the programs write, so that a line is never split into two writes.
  constexpr size_t kLineBuffer = 4096;
  std::setvbuf(stderr, nullptr, _IOFBF, kLineBuffer);
  std::setvbuf(stdout, nullptr, _IOFBF, kLineBuffer);
#endif
}
