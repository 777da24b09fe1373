#include "command/headers.h"

namespace qm {

// Placeholder until the header rules land; every byte command fails cleanly.
Result<std::string> read_header_value(const Request&, std::string_view name) {
  return fail("missing " + std::string(name));
}

Result<std::uint32_t> read_header_u32(const Request&, std::string_view name) {
  return fail("missing " + std::string(name));
}

Result<Bytes> take_upload(Request&, Uploads&) { return fail("expected raw bytes"); }

}  // namespace qm
