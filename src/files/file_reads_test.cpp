/*
 * Checks the whole-file reads and the search for model files, mostly by the exact error text that
 * reaches the caller. Files are planted in a temporary folder and read back through the commands,
 * or through read_whole_file, model_candidates and read_model where a test needs its own limit or
 * folders. The search tests add files step by step, so their order matters.
 */
#include "files/file_reads.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>


#include "base/folders.h"
#include "command/commands.h"
#include "base/file_io.h"
#include "testkit/temp_folder.h"

namespace qm {
namespace {
namespace fs = std::filesystem;
using testing::put_text;
using testing::TestFolder;

TEST(ReadFile, WholeFilesAndSystemTexts) {
  TestFolder dir;
  put_text(dir / "empty", "");
  // The length is given because a plain C string would end at the NUL and leave one byte.
  put_text(dir / "data", std::string("a\0b", 3));
  EXPECT_TRUE(cmd::read_file((dir / "empty").native())->empty());
  EXPECT_EQ(*cmd::read_file((dir / "data").native()), (Bytes{'a', 0, 'b'}));
  EXPECT_EQ(cmd::read_file(dir.path().native()).error(), "Is a directory (os error 21)");
  EXPECT_EQ(cmd::read_file((dir / "none").native()).error(), "No such file or directory (os error 2)");
}

TEST(ReadFile, OnlyRegularFilesAreRead) {
  TestFolder dir;
  // A pipe named like a photo once held the read until a writer came, and
  // /dev/zero was read until memory ran out.
  const fs::path fifo = dir / "photo.jpg";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ::alarm(20);  // a regression ends the test here instead of hanging the suite
  // The three would fail in different ways if read: the pipe waits, the first device never ends,
  // and the second looks like an empty file.
  for (const std::string& path : {fifo.native(), std::string("/dev/zero"), std::string("/dev/null")}) {
    auto r = cmd::read_file(path);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error(), "not a regular file") << path;
  }
  ::alarm(0);
}

TEST(ReadFile, ReadsAreBoundedByTheCallersLimit) {
  TestFolder dir;
  put_text(dir / "four", "1234");
  // The limit is inclusive: four bytes pass a limit of 4 and are refused at 3.
  EXPECT_EQ(read_whole_file(dir / "four", 4)->size(), 4u);
  auto over = read_whole_file(dir / "four", 3);
  ASSERT_FALSE(over);
  EXPECT_NE(over.error().find("too large"), std::string::npos) << over.error();
  // The commands' own bound: a sparse file one byte past it costs no disk.
  const fs::path big = dir / "big.jpg";
  put_text(big, "");
  // Growing the file leaves a hole of 1,073,741,825 bytes, one more than 2^30.
  fs::resize_file(big, kWholeFileLimit + 1);
  auto refused = cmd::read_file(big.native());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "The file is too large to read here (more than 1024 MiB).");
}

TEST(ModelFile, OnlyTheTwoModelNames) {
  // Names are compared as whole strings, so a capital letter, a folder in front or a trailing
  // space is enough for a refusal.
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
  // Absent folders are dropped, so the list holds one path and no empty ones.
  EXPECT_EQ(model_candidates(name, std::nullopt, data, std::nullopt), std::vector<fs::path>{data / "models" / name});

  // Found nowhere: the last candidate is the one named.
  EXPECT_EQ(read_model(all).error(), "The subject model is missing (" + (dev / "models" / name).native() +
                                         "): No such file or directory (os error 2)");
  // Planted from the last candidate to the first, so each new file must take over from the one
  // served before.
  put_text(dev / "models" / name, "dev");
  EXPECT_EQ(*read_model(all), (Bytes{'d', 'e', 'v'}));
  put_text(data / "models" / name, "data");
  EXPECT_EQ(*read_model(all), (Bytes{'d', 'a', 't', 'a'}));
  put_text(res / "models" / name, "res");
  EXPECT_EQ(*read_model(all), (Bytes{'r', 'e', 's'}));

  // A candidate that exists but cannot be read ends the search.
  fs::remove(res / "models" / name);
  fs::create_directory(res / "models" / name);
  // The data and development folders still hold readable files, so naming this path shows that the
  // search did not fall back to them.
  EXPECT_EQ(read_model(all).error(), "The subject model is missing (" + (res / "models" / name).native() +
                                         "): Is a directory (os error 21)");
  EXPECT_FALSE(read_model({}).ok());
}

TEST(ModelFile, LooksInTheApplicationDataFolder) {
  TestFolder dir;
  testing::ScopedXdgFolders xdg(dir.path());
  const fs::path in_data = app_data_dir() / "models" / "subject_decoder.onnx";
  // Without a development folder the data folder is the last candidate, and so the one named in
  // the error. With one configured, the message would name that instead.
  if (!dev_source_dir()) {
    EXPECT_EQ(cmd::model_file("subject_decoder.onnx").error(),
              "The subject model is missing (" + in_data.native() + "): No such file or directory (os error 2)");
  }
  // The data folder ranks before the development folder, so from here on it does not matter
  // whether one is configured.
  put_text(in_data, "decoder");
  EXPECT_EQ(*cmd::model_file("subject_decoder.onnx"), (Bytes{'d', 'e', 'c', 'o', 'd', 'e', 'r'}));
}

}  // namespace
}  // namespace qm
