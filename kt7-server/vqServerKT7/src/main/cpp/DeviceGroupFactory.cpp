// The shipped program: the first-family USB devices of this machine. No FPGA
// image is carried unless the build was given one (VQ_KT7_FPGA_IMAGE with its
// MD5 digest); without it nothing is programmed and no digest is checked.

#include "DeviceGroupFactory.hpp"

#include "DeviceEncFX2.hpp"
#include "EmbeddedResources.hpp"
#include "VQLogger.hpp"

#ifdef VQ_KT7_FPGA_IMAGE
__asm__(
    ".section .rodata\n.global vqKT7FpgaImage\n.global vqKT7FpgaImageEnd\n.balign 16\nvqKT7FpgaImage:\n"
    ".incbin \"" VQ_KT7_FPGA_IMAGE "\"\nvqKT7FpgaImageEnd:\n.previous\n");
extern "C" const unsigned char vqKT7FpgaImage[];
extern "C" const unsigned char vqKT7FpgaImageEnd[];
#endif

namespace norvex {

namespace {

#ifdef VQ_KT7_FPGA_IMAGE
void registerImage() {
  const char* hex = VQ_KT7_FPGA_IMAGE_MD5;
  MD5::Digest digest{};
  for (std::size_t i = 0; i < digest.size(); ++i) {
    digest[i] = std::uint8_t(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
  }
  registerEmbeddedResource(bitstreamName(), vqKT7FpgaImage, std::uint32_t(vqKT7FpgaImageEnd - vqKT7FpgaImage), digest);
}
#else
void registerImage() {}
#endif

}  // namespace

std::shared_ptr<DeviceGroup> makeKT7DeviceGroup(exception::ExceptionCarrier& carrier) {
  registerImage();
  try {
    return std::make_shared<DeviceGroupEncFX2>(carrier);
  } catch (const VQException& e) {
    VQLOG(error) << "No first-family USB devices: " << e.what();
    return nullptr;
  }
}

}  // namespace norvex
