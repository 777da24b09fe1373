#pragma once
// The JSON value of command arguments and answers: objects keep their keys
// in the order written.
#include <nlohmann/json.hpp>

namespace qm {

using Json = nlohmann::ordered_json;

}  // namespace qm
