#include "files/file_reads.h"

#include <gtest/gtest.h>

#include "base/folders.h"
#include "command/commands.h"
#include "files/test_folder.h"

namespace qm {
namespace {
namespace fs = std::filesystem;
using testing::put_text;
using testing::TestFolder;

TEST(ReadFile, WholeFilesAndSystemTexts) {
  TestFolder dir;
  put_text(dir / "empty", "");
  put_text(dir / "data", std::string("a\0b", 3));
  EXPECT_TRUE(cmd::read_file((dir / "empty").native())->empty());
  EXPECT_EQ(*cmd::read_file((dir / "data").native()), (Bytes{'a', 0, 'b'}));
  EXPECT_EQ(cmd::read_file(dir.path().native()).error(), "Is a directory (os error 21)");
  EXPECT_EQ(cmd::read_file((dir / "none").native()).error(), "No such file or directory (os error 2)");
}

TEST(ModelFile, OnlyTheTwoModelNames) {
  for (const char* name : {"Subject_encoder.onnx", "models/subject_encoder.onnx", "", "../subject_decoder.onnx",
                           "subject_decoder.onnx "}) {
    EXPECT_EQ(cmd::model_file(name).error(), "unknown model") << name;
  }
}

TEST(ModelFile, CandidatesInOrderAndTheFirstPresentServed) {
  TestFolder dir;
  const fs::path res = dir / "res", data = dir / "data", dev = dir / "dev";
  const char* name = "subject_encoder.onnx";
  auto all = model_candidates(name, res, data, dev);
  ASSERT_EQ(all, (std::vector<fs::path>{res / "models" / name, data / "models" / name, dev / "models" / name}));
  EXPECT_EQ(model_candidates(name, std::nullopt, data, std::nullopt), std::vector<fs::path>{data / "models" / name});

  // Found nowhere: the last candidate is the one named.
  EXPECT_EQ(read_model(all).error(), "The subject model is missing (" + (dev / "models" / name).native() +
                                         "): No such file or directory (os error 2)");
  put_text(dev / "models" / name, "dev");
  EXPECT_EQ(*read_model(all), (Bytes{'d', 'e', 'v'}));
  put_text(data / "models" / name, "data");
  EXPECT_EQ(*read_model(all), (Bytes{'d', 'a', 't', 'a'}));
  put_text(res / "models" / name, "res");
  EXPECT_EQ(*read_model(all), (Bytes{'r', 'e', 's'}));

  // A candidate that exists but cannot be read ends the search.
  fs::remove(res / "models" / name);
  fs::create_directory(res / "models" / name);
  EXPECT_EQ(read_model(all).error(), "The subject model is missing (" + (res / "models" / name).native() +
                                         "): Is a directory (os error 21)");
  EXPECT_FALSE(read_model({}).ok());
}

TEST(ModelFile, LooksInTheApplicationDataFolder) {
  TestFolder dir;
  testing::ScopedXdgFolders xdg(dir.path());
  const fs::path in_data = app_data_dir() / "models" / "subject_decoder.onnx";
  if (!dev_source_dir()) {
    EXPECT_EQ(cmd::model_file("subject_decoder.onnx").error(),
              "The subject model is missing (" + in_data.native() + "): No such file or directory (os error 2)");
  }
  put_text(in_data, "decoder");
  EXPECT_EQ(*cmd::model_file("subject_decoder.onnx"), (Bytes{'d', 'e', 'c', 'o', 'd', 'e', 'r'}));
}

}  // namespace
}  // namespace qm
