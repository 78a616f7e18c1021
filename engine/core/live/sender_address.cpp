/*
 * Looks the variable up on each call and returns its own copy of the text.
 */
#include "live/sender_address.hpp"

#include <cstdlib>

namespace quintara {

std::string sender_address() {
  const char* configured = std::getenv(kSenderAddressVariable);
  return configured != nullptr && *configured != '\0' ? configured : kDefaultSenderAddress;
}

}  // namespace quintara
