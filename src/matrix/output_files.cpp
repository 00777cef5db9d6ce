// Temporary names and the write probe.
#include "output_files.h"

#include "matrix_error.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

std::string temporaryName(const std::string& target) {
  static std::atomic<unsigned> counter{0};
  return target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
}

void checkFilesCanBeCreated(const std::string& dir, const std::string& what) {
  const std::string probe = temporaryName((std::filesystem::path(dir) / ".write-test").string());
  errno = 0;
  std::ofstream out(probe);
  const int reason = errno;
  const bool writable = static_cast<bool>(out);
  out.close();
  std::remove(probe.c_str());
  if (!writable)
    throw MatrixError("cannot create files in the " + what + " \"" + dir + "\": " +
                      std::strerror(reason != 0 ? reason : EIO));
}
