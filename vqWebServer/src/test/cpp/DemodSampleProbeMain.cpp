// The newest sample of a demodulator as a client of the C API reads it:
// prints "X <x> <time stamp>" of vqAPIGetDemodSample, one line per read (the
// client library logs to the same stream), for the browser
// checks to compare with what a page shows.
// Usage: vqDemodSampleProbe <data server port> <sample path> [reads]

#include "vqAPI.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <data server port> <sample path> [reads]\n", argv[0]);
    return 2;
  }
  const long port = std::strtol(argv[1], nullptr, 10);
  const long reads = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 1;
  if (port <= 0 || port > 65535 || reads <= 0) {
    std::fprintf(stderr, "bad port or count\n");
    return 2;
  }
  VQConnectionProxy* conn = nullptr;
  if (vqAPIInit(&conn) != VQ_RESULT_SUCCESS) return 1;
  int status = 0;
  if (vqAPIConnectEx(conn, "127.0.0.1", static_cast<uint16_t>(port), VQ_API_VERSION_5, nullptr) != VQ_RESULT_SUCCESS) {
    std::fprintf(stderr, "no connection to port %ld\n", port);
    status = 1;
  }
  for (long i = 0; status == 0 && i < reads; ++i) {
    VQDemodSample sample{};
    const VQResult_enum result = vqAPIGetDemodSample(conn, argv[2], &sample);
    if (result != VQ_RESULT_SUCCESS) {
      std::fprintf(stderr, "vqAPIGetDemodSample of %s: result %d\n", argv[2], static_cast<int>(result));
      status = 1;
      break;
    }
    std::printf("X %.17g %llu\n", sample.x, static_cast<unsigned long long>(sample.timeStamp));
    std::fflush(stdout);
    if (i + 1 < reads) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  vqAPIDestroy(conn);
  return status;
}
