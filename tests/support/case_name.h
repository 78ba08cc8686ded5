// Names parameterised GoogleTest cases after their `name` field, so that a failing case says
// which row of its table it is.
#pragma once

#include <gtest/gtest.h>

#include <string>

struct CaseName {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
    return info.param.name;
  }
};
