// The engine's one setting: the sender address of the live run's e-mail report.
#pragma once

#include <string>

namespace quintara {

// The environment variable that overrides the sender address.
inline constexpr const char* kSenderAddressVariable = "QUINTARA_FROM_ADDR";
// The vendor's support mailbox, used when the variable is unset or empty.
inline constexpr const char* kDefaultSenderAddress = "support@quintara.example";

// Reads the setting now, so a host that changes the environment before a run closes is heard.
std::string sender_address();

}  // namespace quintara
