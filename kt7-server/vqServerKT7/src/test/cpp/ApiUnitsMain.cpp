// Test helper: libvqAPI on one of its two ways to the older server (the
// first-generation backend "vqAPI_vqServer1", or "default": the session
// backend at level 1) against a running server whose simulated instrument
// has the unit groups. Each step prints one line the test checks; a failing
// step prints why and sets the exit status.
//
//   vqServerKT7_api_units <port> <device path> <backend> <demodulator> <register of PIDS/0/P>
//
// Steps: the demodulator's SAMPLE subscribed and polled with vqAPIPollDataEx
// until more than 420 samples crossed a wrap of the device's 48-bit time
// stamp (the instrument counts its rounds in the DIO bits: no count may be
// missing, time stamps must rise); PIDS/0/P set to 1.5 and the register read
// back through the RAW nodes.

#include "vqAPI.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int status = 0;

void failed(const std::string& what, VQResult_enum result) {
  std::printf("FAILED %s: 0x%04X\n", what.c_str(), unsigned(result));
  status = 1;
}

bool call(const std::string& what, VQResult_enum result) {
  if (result != VQ_RESULT_SUCCESS) failed(what, result);
  return result == VQ_RESULT_SUCCESS;
}

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void demodulatorStream(VQConnectionProxy* conn, VQEvent* event, const std::string& demod) {
  const std::string sample = demod + "/sample";
  if (!call("set rate", vqAPISetValueD(conn, (demod + "/rate").c_str(), 1000)) ||
      !call("subscribe", vqAPISubscribe(conn, sample.c_str()))) {
    return;
  }
  constexpr std::uint64_t kWrap = 1ull << 48;
  std::uint64_t samples = 0;
  std::uint64_t gaps = 0;
  std::uint64_t disorder = 0;
  std::uint64_t firstTime = 0;
  std::uint64_t lastTime = 0;
  std::uint32_t lastCount = 0;
  const auto start = std::chrono::steady_clock::now();
  while (seconds(start) < 15.0 && !(samples > 420 && lastTime / kWrap > firstTime / kWrap)) {
    if (!call("poll", vqAPIPollDataEx(conn, event, 200))) break;
    if (event->valueType != VQ_VALUE_TYPE_DEMOD_SAMPLE) continue;
    for (std::uint32_t i = 0; i < event->count; ++i) {
      const VQDemodSample& s = event->value.demodSample[i];
      if (samples == 0) {
        firstTime = s.timeStamp;
      } else {
        if (s.bits != lastCount + 1) ++gaps;
        if (s.timeStamp <= lastTime) ++disorder;
      }
      lastCount = s.bits;
      lastTime = s.timeStamp;
      ++samples;
    }
  }
  call("unsubscribe", vqAPIUnSubscribe(conn, sample.c_str()));
  call("set rate 0", vqAPISetValueD(conn, (demod + "/rate").c_str(), 0));
  const std::uint64_t wraps = lastTime / kWrap - firstTime / kWrap;
  std::printf("demod samples %llu gaps %llu disorder %llu wraps %llu\n", (unsigned long long)samples,
              (unsigned long long)gaps, (unsigned long long)disorder, (unsigned long long)wraps);
  if (samples <= 420 || gaps != 0 || disorder != 0 || wraps == 0) status = 1;
}

// The register's four bytes as the device answers a read of the raw read
// address; 0 when no answer came.
std::uint32_t rawWord(VQConnectionProxy* conn, VQEvent* event, const std::string& dev, std::uint32_t address) {
  const std::string data = dev + "/raw/read/data";
  if (!call("subscribe raw data", vqAPISubscribe(conn, data.c_str())) ||
      !call("raw address", vqAPISetValueI(conn, (dev + "/raw/read/address").c_str(), address)) ||
      !call("raw request", vqAPISetValueI(conn, (dev + "/raw/read/request").c_str(), 4))) {
    return 0;
  }
  std::uint32_t word = 0;
  const auto start = std::chrono::steady_clock::now();
  while (word == 0 && seconds(start) < 5.0) {
    if (!call("poll raw data", vqAPIPollDataEx(conn, event, 200))) break;
    if (event->valueType != VQ_VALUE_TYPE_BYTE_ARRAY || event->count != 1) continue;
    if (event->value.byteArray->length >= 4) std::memcpy(&word, event->value.byteArray->bytes, 4);
  }
  call("unsubscribe raw data", vqAPIUnSubscribe(conn, data.c_str()));
  return word;
}

void pidThroughRaw(VQConnectionProxy* conn, VQEvent* event, const std::string& dev, std::uint32_t address) {
  double p = 1.5;
  if (!call("set P", vqAPISyncSetValueD(conn, (dev + "/pids/0/p").c_str(), &p))) return;
  std::printf("pid p word 0x%08X\n", unsigned(rawWord(conn, event, dev, address)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: vqServerKT7_api_units <port> <device path> <backend> <demodulator> <P register>\n");
    return 2;
  }
  const auto port = static_cast<uint16_t>(std::atoi(argv[1]));
  const std::string dev = argv[2];
  const char* backend = std::strcmp(argv[3], "default") == 0 ? nullptr : argv[3];
  const std::string demod = dev + "/demods/" + argv[4];
  const auto address = std::uint32_t(std::strtoul(argv[5], nullptr, 0));
  VQConnectionProxy* conn = nullptr;
  if (vqAPIInit(&conn) != VQ_RESULT_SUCCESS) return 3;
  if (!call("connect", vqAPIConnectEx(conn, "127.0.0.1", port, VQ_API_VERSION_1, backend))) {
    vqAPIDestroy(conn);
    return 4;
  }
  VQEvent* event = vqAPIAllocateEventEx();
  demodulatorStream(conn, event, demod);
  pidThroughRaw(conn, event, dev, address);
  vqAPIDeallocateEventEx(event);
  vqAPIDisconnect(conn);
  vqAPIDestroy(conn);
  return status;
}
