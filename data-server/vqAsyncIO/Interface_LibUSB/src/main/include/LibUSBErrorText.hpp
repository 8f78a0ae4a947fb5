#pragma once
// Texts of the libusb error codes and transfer states, as they appear in the
// messages of failed USB operations.

#include <string>

namespace norvex {

std::string getLibusbErrorText(int errorCode);
std::string getLibusbTransferStatusText(int status);

}  // namespace norvex
