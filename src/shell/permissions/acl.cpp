#include "shell/permissions/acl.h"

namespace tovrin::permissions {

std::optional<std::string> refusal(const CallSite&, std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace tovrin::permissions
