#pragma once
// Camera colour that does not come from the picture's own sensor data: the
// XYZ-to-camera matrices of the models whose files carry none, and the white
// balance a matrix or a recorded neutral implies.
#include <array>
#include <span>
#include <string_view>

namespace qm::raw {

struct ModelMatrix {
  std::array<double, 9> xyz_to_camera{};
  bool generic = false;  // the model is not known: a stand-in matrix
};

// The matrix of a CR2 camera: the first table name found in `model` as a
// whole word (case and Unicode spacing aside), where a following "Mark"
// makes it another model.
ModelMatrix matrix_for_model(std::string_view model);
// The matrix of an RW2 camera: `model` equal to a table name, ignoring case
// and surrounding space.
ModelMatrix panasonic_matrix_for_model(std::string_view model);

// Multipliers from the camera's neutral (its response to white, 3 values
// above 0).
std::array<float, 3> wb_from_neutral(std::span<const double> as_shot_neutral);

// Multipliers that make D65 white neutral for an XYZ-to-camera matrix (9
// values); (1, 1, 1) for any other length.
std::array<float, 3> wb_from_matrix(std::span<const double> colour_matrix);

}  // namespace qm::raw
