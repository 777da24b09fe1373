// Commands whose bodies have not landed yet answer a plain message. Each
// module deletes its entries here when it defines the real body.
#include "command/commands.h"

namespace qm::cmd {
namespace {
Error pending(const char* name) {
  return fail(std::string("The command ") + name + " is not available yet.");
}
}  // namespace

Result<Json> scan(const std::vector<std::string>&, bool) { return pending("scan"); }
Result<Bytes> thumbnail(const std::string&, std::uint32_t) { return pending("thumbnail"); }
Result<Bytes> load_raw(const std::string&, std::uint32_t) { return pending("load_raw"); }
Result<Bytes> load_pixels(const std::string&) { return pending("load_pixels"); }
Result<Bytes> read_file(const std::string&) { return pending("read_file"); }
Result<Bytes> model_file(const std::string&) { return pending("model_file"); }
Result<Json> write_file(Request&, Uploads&) { return pending("write_file"); }
Result<Json> write_tiff(Request&, Uploads&) { return pending("write_tiff"); }
Result<Json> write_export(Request&, Uploads&) { return pending("write_export"); }
Result<Json> load_catalog() { return pending("load_catalog"); }
Result<Json> save_catalog(const std::string&) { return pending("save_catalog"); }
Result<Bytes> matte_get(const std::string&) { return pending("matte_get"); }
Result<Json> matte_put(Request&, Uploads&) { return pending("matte_put"); }
Result<Json> open_url(const std::string&) { return pending("open_url"); }
Result<Json> forget_copies(const std::vector<std::string>&) { return pending("forget_copies"); }

}  // namespace qm::cmd
