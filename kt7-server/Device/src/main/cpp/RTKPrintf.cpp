// The print channel of the instrument's real-time CPU: batches of ready lines
// or a printf-style format followed by its arguments, rebuilt here and sent
// as text to the log and to CPUS/<n>/OUTPUT. Formats from the device go
// through Boost.Format only, one directive at a time.

#include "DeviceState.hpp"
#include "LittleEndian.hpp"
#include "ReturnParam.hpp"
#include "VQLogger.hpp"

#include <boost/format.hpp>

#include <cstring>

namespace norvex {

namespace {

// Rebuilds the printed text from a stream of coded messages with a small state machine held in
// RTKPrintfState. Mode 0 waits for a start, mode 1 takes the announced number of ready lines, and
// mode 2 takes the arguments of a format. Each argument replaces one directive in state.text, and
// the finished text goes to the log and to the output endpoint. An unexpected code or a failed
// step in modes 1 and 2 returns the channel to mode 0, so the next start is accepted.
constexpr std::uint32_t kLines = 0x10000020;
constexpr std::uint32_t kLine = 0x10000021;
constexpr std::uint32_t kFormat = 0x10000030;
// The three argument codes must stay consecutive, because the handler accepts them as the range
// from kDouble to kString.
constexpr std::uint32_t kDouble = 0x10000031;
constexpr std::uint32_t kInteger = 0x10000032;
constexpr std::uint32_t kString = 0x10000033;

// Letters that end a directive and consume an argument. "%" and "n" also end one but consume
// nothing, so they are tested separately.
const char kConversions[] = "cdefgiopsuxEFGX";

// The device packs text in words with their bytes reversed.
std::string unpackText(const std::uint8_t* words, std::uint32_t available, std::uint32_t length) {
  std::string text;
  text.reserve(length);
  for (std::uint32_t i = 0; i < length; ++i) {
    const std::uint32_t word = i / 4 * 4;
    // Mirrors the position within each group of four: characters 0 to 3 come from bytes 3, 2, 1,
    // 0, and character 4 from byte 7. The position can thus lie past the payload even when length
    // fits, and such a character becomes NUL.
    const std::uint32_t at = word + 3 - i % 4;
    text.push_back(at < available ? char(words[at]) : '\0');
  }
  return text;
}

VQ_STATUS RTKPrintfOutput(RTKPrintfState& state, vqDevice* dev, const std::string& text) {
  VQLOG(debug) << "STDOUT: \"" << text << "\"";
  // A negative endpoint number means there is no node to send to; the text is then only logged.
  if (state.outputEP < 0) return VQ_SUCCESS;
  return ReturnParamValueByteArray(dev->rdFifo_i, 0, record::kNoSession, std::uint32_t(state.outputEP), 0,
                                   reinterpret_cast<const std::uint8_t*>(text.data()), std::uint32_t(text.size()));
}

// The result is checked against the argument count the device announces. "%d of %5.2f%%" counts 2,
// and a directive left open at the end counts nothing.
int RTKPrintfCountConversions(const std::string& text) {
  int count = 0;
  bool inside = false;
  for (char c : text) {
    if (!inside) {
      inside = c == '%';
      continue;
    }
    // strchr also finds the terminating NUL of kConversions, so a NUL in the text has to be
    // excluded.
    if (std::strchr(kConversions, c) != nullptr && c != '\0') {
      ++count;
      inside = false;
    } else if (c == '%' || c == 'n') {
      inside = false;
    }
  }
  return count;
}

// The text after the last conversion as printf writes it: a directive
// closed by "%" is one "%", one closed by "n" writes nothing.
void unescapeRest(std::string& text, std::size_t from) {
  std::size_t pos = text.find('%', from);
  while (pos != std::string::npos) {
    std::size_t end = pos + 1;
    while (end < text.size() && text[end] != '%' && text[end] != 'n' && std::strchr(kConversions, text[end]) == nullptr)
      ++end;
    if (end >= text.size()) return;
    if (text[end] == '%') {
      text.replace(pos, end - pos + 1, "%");
      // Steps over the "%" just written, so that "%%d" ends as "%d" and is not taken for a new
      // directive.
      ++pos;
    } else if (text[end] == 'n') {
      text.erase(pos, end - pos + 1);
    } else {
      pos = end + 1;
    }
    pos = text.find('%', pos);
  }
}

VQ_STATUS RTKPrintfFormatError(RTKPrintfState& state, vqDevice* dev, const std::string& directive) {
  VQLOG(error) << "format error in printf";
  VQLOG(debug) << "error in string \"" << state.text << "\" at \"" << directive << "\"";
  // The status of this output is dropped on purpose of the return below: the caller must see a
  // failure to leave mode 2.
  RTKPrintfOutput(state, dev, "[vqRTKPrintf format error]");
  return VQ_LENGTH;
}

VQ_STATUS RTKPrintfArgument(RTKPrintfState& state, vqDevice* dev, std::uint32_t code, const std::uint8_t* payload,
                            std::uint32_t length) {
  std::string& text = state.text;
  // Resumes behind the last inserted argument. With "x=%d y=%s" and the integer 5, the text
  // becomes "x=5 y=%s" and scanned becomes 3. Inserted text is not scanned again, so a "%" inside
  // a string argument stays as it is.
  std::size_t pos = state.scanned;
  while (pos < text.size()) {
    if (text[pos] != '%') {
      ++pos;
      continue;
    }
    std::size_t end = pos + 1;
    while (end < text.size() && text[end] != '%' && text[end] != 'n' && std::strchr(kConversions, text[end]) == nullptr)
      ++end;
    if (end >= text.size()) break;
    const char letter = text[end];
    if (letter == '%') {
      text.replace(pos, end - pos + 1, "%");
      ++pos;
      continue;
    }
    if (letter == 'n') {
      text.erase(pos, end - pos + 1);
      continue;
    }
    const std::string directive = text.substr(pos, end - pos + 1);
    std::string result;
    try {
      if (std::strchr("eEfFgG", letter) != nullptr) {
        if (code != kDouble || length < 8) return VQ_LENGTH;
        // The high word comes first: 1.0 arrives as 0x3FF00000 followed by 0.
        const std::uint64_t bits = std::uint64_t(le::getU32(payload)) << 32 | le::getU32(payload + 4);
        double value;
        std::memcpy(&value, &bits, 8);
        result = (boost::format(directive) % value).str();
      } else if (letter == 's') {
        // The order of the tests matters: length - 4 is unsigned and would wrap for a shorter
        // payload.
        if (code != kString || length < 4 || length - 4 < le::getU32(payload)) return VQ_LENGTH;
        result = (boost::format(directive) % unpackText(payload + 4, length - 4, le::getU32(payload))).str();
      } else {
        if (code != kInteger || length < 4) return VQ_LENGTH;
        const std::uint32_t word = le::getU32(payload);
        // Signedness follows the directive: the word 0xFFFFFFFF prints as -1 with "%d" and as
        // 4294967295 with "%u".
        if (letter == 'd' || letter == 'i') {
          result = (boost::format(directive) % std::int32_t(word)).str();
        } else {
          result = (boost::format(directive) % word).str();
        }
      }
    } catch (const boost::io::format_error&) {
      return RTKPrintfFormatError(state, dev, directive);
    }
    text.replace(pos, directive.size(), result);
    state.scanned = pos + result.size();
    // After the last argument the channel is idle again, and only the text behind it still needs
    // its "%%" and "%n" resolved.
    if (--state.remaining <= 0) {
      state.mode = 0;
      unescapeRest(text, state.scanned);
      return RTKPrintfOutput(state, dev, text);
    }
    return VQ_SUCCESS;
  }
  return VQ_SUCCESS;
}

VQ_STATUS RTKPrintfLine(RTKPrintfState& state, vqDevice* dev, const std::uint8_t* payload, std::uint32_t length) {
  if (length < 4 || length - 4 < le::getU32(payload)) return VQ_LENGTH;
  // Counted before the output, so the last announced line frees the channel whatever the output
  // returns.
  if (--state.remaining <= 0) state.mode = 0;
  return RTKPrintfOutput(state, dev, unpackText(payload + 4, length - 4, le::getU32(payload)));
}

VQ_STATUS RTKPrintfSetFormat(RTKPrintfState& state, vqDevice* dev, const std::uint8_t* payload, std::uint32_t length) {
  // The payload is the argument count, the text length and then the packed text. The first test
  // keeps length - 8 from wrapping.
  if (length <= 7 || length - 8 < le::getU32(payload + 4)) return VQ_LENGTH;
  state.text = unpackText(payload + 8, length - 8, le::getU32(payload + 4));
  state.scanned = 0;
  const std::uint32_t arguments = le::getU32(payload);
  if (std::uint32_t(RTKPrintfCountConversions(state.text)) != arguments) return VQ_LENGTH;
  if (arguments == 0) {
    // No argument will follow: the text is complete now, and waiting for one
    // would lose it and refuse the next print.
    unescapeRest(state.text, 0);
    return RTKPrintfOutput(state, dev, state.text);
  }
  // Set after all checks, so a refused format leaves the channel in mode 0.
  state.mode = 2;
  state.remaining = std::int32_t(arguments);
  return VQ_SUCCESS;
}

}  // namespace

VQ_STATUS RTKPrintfHandleMessage(RTKPrintfState& state, vqDevice* dev, std::uint32_t address, const std::uint8_t* block,
                                 std::uint32_t length) {
  if (length <= 7) return VQ_LENGTH;
  // Messages for another address are not an error and leave the state untouched.
  if (le::getU32(block) != address) return VQ_SUCCESS;
  const std::uint32_t code = le::getU32(block + 4);
  const std::uint8_t* payload = block + 8;
  const std::uint32_t n = length - 8;
  VQ_STATUS status = VQ_SUCCESS;
  switch (state.mode) {
    case 0:
      if (code == kLines) {
        if (n < 4) return VQ_LENGTH;
        const std::uint32_t lines = le::getU32(payload);
        if (lines != 0) {
          state.mode = 1;
          // remaining is signed, so a huge count is capped: 0xFFFFFFFF would become -1 and end the
          // batch after one line.
          state.remaining = std::int32_t(std::min<std::uint32_t>(lines, 0x7FFFFFFF));
        }
        return VQ_SUCCESS;
      }
      if (code == kFormat) return RTKPrintfSetFormat(state, dev, payload, n);
      return VQ_LENGTH;
    case 1:
      // The unexpected message is dropped even if it would be a valid start; only the one after it
      // is judged in mode 0.
      if (code != kLine) {
        state.mode = 0;
        return VQ_LENGTH;
      }
      status = RTKPrintfLine(state, dev, payload, n);
      if (status != VQ_SUCCESS) state.mode = 0;
      return status;
    default:
      if (code < kDouble || code > kString) {
        state.mode = 0;
        return VQ_LENGTH;
      }
      status = RTKPrintfArgument(state, dev, code, payload, n);
      if (status != VQ_SUCCESS) state.mode = 0;
      return status;
  }
}

}  // namespace norvex
