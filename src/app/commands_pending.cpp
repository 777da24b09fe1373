// Commands whose bodies have not landed yet answer a plain message. Each
// module deletes its entries here when it defines the real body.
#include "command/commands.h"

namespace qm::cmd {
namespace {
Error pending(const char* name) {
  return fail(std::string("The command ") + name + " is not available yet.");
}
}  // namespace


}  // namespace qm::cmd
