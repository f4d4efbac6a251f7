#pragma once
// The tests of the one-copy rule: a scratch folder, with folders of a given
// mode made in it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "testutil.h"

namespace tavolin::testing {

class InstanceFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  std::string Folder(const std::string& name, mode_t mode) {
    const std::string path = dir_ + "/" + name;
    EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
    EXPECT_EQ(chmod(path.c_str(), mode), 0);
    return path;
  }

  TempFolder folder_{"tavolin-instance"};
  const std::string dir_ = folder_.Path();
};

}  // namespace tavolin::testing
