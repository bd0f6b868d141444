// The bundled example script on the bundled sample DICOM files, through the real launcher.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "sandbox.h"

namespace {

class Example : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(std::string(EXAMPLE_DIR) + "/Landmark_detect.py",
                               sandbox_.Folder() + "/Landmark_detect.py");
  }
  Sandbox sandbox_;
};

TEST_F(Example, ListsTheSampleFilesAndReturnsZero) {
  const std::string samples = sandbox_.Scratch() + "/samples";
  const std::string command = std::string("'") + PYTHON_EXECUTABLE + "' '" + EXAMPLE_DIR +
                              "/make_sample_dicom.py' '" + samples + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const ProcessResult result = RunProcess(sandbox_.Options({samples}));
  ExpectRunEnd(result,
               "DICOM 경로: " + samples +
                   "\ncase01.dcm: patient Doe Jane, CT image 3x4\n"
                   "case02.dcm: patient Roe Richard, MR image 8x8\n"
                   "case03.dcm: patient Kim Minji, CT image 5x2\n"
                   "3 DICOM file(s) in " +
                   samples + "\nErrorCode: 0\n",
               0, "");
}

TEST_F(Example, FolderWithoutDicomFilesGivesItsOwnCode) {
  const ProcessResult result = RunProcess(sandbox_.Options({sandbox_.Folder()}));
  ExpectRunEnd(result,
               "DICOM 경로: " + sandbox_.Folder() + "\n0 DICOM file(s) in " + sandbox_.Folder() +
                   "\nErrorCode: 2\n",
               2, "");
}

TEST_F(Example, MissingFolderGivesItsOwnCode) {
  const ProcessResult result = RunProcess(sandbox_.Options({"/no/such/folder"}));
  ExpectRunEnd(result, "DICOM 경로: /no/such/folder\nnot a folder: /no/such/folder\nErrorCode: 3\n",
               3, "");
}

}  // namespace
