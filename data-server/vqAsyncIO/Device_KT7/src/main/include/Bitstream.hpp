#pragma once
// An FPGA configuration image in the .bit layout: a preamble, then fields
// introduced by the key letters 'a' (design), 'b' (part), 'c' (date),
// 'd' (time), each with a big-endian 16-bit length, and 'e' (configuration
// data) with a 32-bit length. configure() checks the image against the FPGA
// type it was made for and keeps the configuration data with the bits of
// every byte reversed, the order in which the USB controller shifts them out.

#include <cstdint>
#include <string>
#include <vector>

namespace norvex {

struct Bitstream {
  bool valid_i = false;
  // The type code the image must match (2: "3sd3400", 1: "3sd1800").
  std::uint32_t fpgaType_i = 0;
  std::vector<std::uint8_t> data_i;

  // Throws VQBitstreamException on a malformed or unsuitable image; the
  // bitstream then keeps its previous state.
  void configure(const std::uint8_t* image, std::uint32_t length);
  // Reads a whole file and configures from it (VQIOFileException when it
  // cannot be read).
  void configureFromFile(const std::string& path);
};

// The registry key of the FPGA image the server carries.
std::string bitstreamName();

}  // namespace norvex
