#include "core/platform/sessionbus.h"

#include <cstdlib>
#include <string>
#include <string_view>

#include <unistd.h>

namespace tavolin {

namespace {

constexpr char kAddressName[] = "DBUS_SESSION_BUS_ADDRESS";
bool addressIsOurs = false;

}  // namespace

void DoWithoutSessionBusAutolaunch() {
  if (std::getenv(kAddressName) != nullptr) return;  // the session names its bus
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Without a runtime folder there is no per-user bus: a path that is none.
  const std::string folder = runtime != nullptr && runtime[0] == '/' ? runtime : "/nonexistent";
  const std::string address = "unix:path=" + folder + "/bus";
  if (::setenv(kAddressName, address.c_str(), 1) == 0) addressIsOurs = true;
}

bool SessionBusAddressIsOurs() { return addressIsOurs; }

std::vector<char*> LaunchEnvironment() {
  std::vector<char*> env;
  const std::string prefix = std::string(kAddressName) + "=";
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (addressIsOurs && std::string_view(*entry).starts_with(prefix)) continue;
    env.push_back(*entry);
  }
  env.push_back(nullptr);
  return env;
}

}  // namespace tavolin
