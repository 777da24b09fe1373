/*
 * Reads one named argument out of a request's JSON payload as a C++ value, or produces an error
 * text that names the key and the command. The public readers rest on lookup, which yields a
 * pointer into the request's own JSON; they then test the JSON type and copy the value out. The
 * path readers call the text readers and add a NUL test. Nothing is converted between types, so
 * the string "5" is refused where a number is wanted.
 */
#include "app/arguments.h"

#include <algorithm>
#include <limits>

namespace qm {
namespace {

std::string invalid(const Request& request, const char* key, const std::string& reason) {
  return "invalid args `" + std::string(key) + "` for command `" + request.command + "`: " + reason;
}

// How the JSON reader names a value it did not expect.
std::string describe(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::string: return "string " + v.dump();
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case Json::value_t::number_float: {
      std::string text = v.dump();
      // A whole float must not read like an integer in the message: a dump of "2" would become
      // "2.0", while "1e30" and "1.5" stay as they are.
      if (text.find_first_of(".eE") == std::string::npos) text += ".0";
      return "floating point `" + text + "`";
    }
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "a value";
  }
}

std::string wrong_type(const Json& v, const char* expected) {
  return "invalid type: " + describe(v) + ", expected " + expected;
}

Result<const Json*> lookup(const Request& request, const char* key) {
  // A bytes payload has no keys, so it gets its own message. The test must come before the
  // std::get below, which throws when the variant holds another alternative.
  if (std::holds_alternative<Bytes>(request.payload)) {
    return fail(invalid(request, key,
                        "command " + request.command + " expected a value for key " + key +
                            " but the IPC call used a bytes payload"));
  }
  const Json& args = std::get<Json>(request.payload);
  const Json* found = nullptr;
  // A payload that is an array, a number or null falls through to the missing-key message. A key
  // that is present with the value null is found, and it is up to the caller to refuse it.
  if (args.is_object()) {
    if (auto it = args.find(key); it != args.end()) found = &*it;
  }
  if (!found) {
    return fail(invalid(request, key, "command " + request.command + " missing required key " + key));
  }
  // Points into request.payload, so it is good only while the request lives and is not changed.
  return found;
}

}  // namespace

Result<std::string> arg_text(const Request& request, const char* key) {
  auto v = lookup(request, key);
  if (!v) return std::move(v).take_error();
  if (!(*v)->is_string()) return fail(invalid(request, key, wrong_type(**v, "a string")));
  return (*v)->get<std::string>();
}

Result<std::vector<std::string>> arg_text_list(const Request& request, const char* key) {
  auto v = lookup(request, key);
  if (!v) return std::move(v).take_error();
  if (!(*v)->is_array()) return fail(invalid(request, key, wrong_type(**v, "a sequence")));
  std::vector<std::string> out;
  out.reserve((*v)->size());
  // The first item that is no string ends the read, and the message describes that item without
  // its position: ["a", 3] reports "integer `3`". An empty array gives an empty list.
  for (const Json& item : **v) {
    if (!item.is_string()) return fail(invalid(request, key, wrong_type(item, "a string")));
    out.push_back(item.get<std::string>());
  }
  return out;
}

namespace {

bool holds_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

std::string nul_in(const Request& request, const char* key) {
  return invalid(request, key, std::string(key) + " holds a NUL character");
}

}  // namespace

Result<std::string> arg_path(const Request& request, const char* key) {
  auto text = arg_text(request, key);
  if (text && holds_nul(*text)) return fail(nul_in(request, key));
  return text;
}

Result<std::vector<std::string>> arg_path_list(const Request& request, const char* key) {
  auto list = arg_text_list(request, key);
  // One path with a NUL refuses the whole list. An error from arg_text_list skips this test and is
  // returned unchanged.
  if (list && std::any_of(list->begin(), list->end(), holds_nul)) return fail(nul_in(request, key));
  return list;
}

Result<bool> arg_bool(const Request& request, const char* key) {
  auto v = lookup(request, key);
  if (!v) return std::move(v).take_error();
  if (!(*v)->is_boolean()) return fail(invalid(request, key, wrong_type(**v, "a boolean")));
  return (*v)->get<bool>();
}

Result<std::uint32_t> arg_u32(const Request& request, const char* key) {
  auto v = lookup(request, key);
  if (!v) return std::move(v).take_error();
  const Json& j = **v;
  // True for signed and unsigned integers but not for floats, so 3.0 goes to the type error at the
  // end even though its value would fit.
  if (j.is_number_integer()) {
    // The reader keeps non-negative numbers unsigned, but values built in
    // code may be signed; both are judged by their value.
    const bool in_range = j.is_number_unsigned() ? j.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
                                                 : j.get<std::int64_t>() >= 0 &&
                                                       j.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
    // 4294967295 passes; 4294967296 and -1 stop here as a bad value rather than a bad type.
    if (!in_range) return fail(invalid(request, key, "invalid value: integer `" + j.dump() + "`, expected u32"));
    return static_cast<std::uint32_t>(j.is_number_unsigned() ? j.get<std::uint64_t>() : j.get<std::int64_t>());
  }
  return fail(invalid(request, key, wrong_type(j, "u32")));
}

// The one reader without a type test: a key holding null succeeds and yields a JSON null.
Result<Json> arg_json(const Request& request, const char* key) {
  auto v = lookup(request, key);
  if (!v) return std::move(v).take_error();
  return **v;
}

}  // namespace qm
